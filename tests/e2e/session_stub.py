#!/usr/bin/python3
"""Stand-ins for the session's D-Bus services in the end-to-end tests of --idle, each on a
private bus (python3-dbus), driven by lines on stdin, saying what happened on stdout.

  session_stub.py logind [--no-session] [--locker SECONDS]
      org.freedesktop.login1 on the system bus (DBUS_SYSTEM_BUS_ADDRESS): sessions c7 and c9,
      GetSessionByPID (c7, unless --no-session), GetSession, GetUser (its Display: c7),
      ListInhibitors, and each session's Lock, Id and LockedHint. With --locker, a locker
      that sets LockedHint SECONDS after Lock.
      stdin:  inhibit WHO WHY | delay-inhibit WHO WHY | uninhibit | quit
      stdout: ready | pid PID (GetSessionByPID) | session ID (GetSession; self and auto are c7)
              | lock SESSION (and its Lock signal) | locked SESSION | listed
  session_stub.py client
      a program that calls org.freedesktop.ScreenSaver on the session bus.
      stdin:  inhibit APP REASON... | inhibit-at PATH APP REASON... | uninhibit COOKIE | flood N | active | set-active true|false
              | owner | quit (leaves the bus)
      stdout: ready | cookie N | uninhibited | error NAME | held N refused M [NAME]
              | active true|false | set true|false | owner PID | changed true|false (ActiveChanged)
  session_stub.py desktop
      a desktop's own screen saver: owns org.freedesktop.ScreenSaver and
      org.freedesktop.PowerManagement.Inhibit (HasInhibit) on the session bus.
      stdin:  inhibit | uninhibit | active true|false (ActiveChanged) | quit
      stdout: ready | asked has-inhibit
"""
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
LOGIND = "org.freedesktop.login1"
SAVER = "org.freedesktop.ScreenSaver"
PROPERTIES = "org.freedesktop.DBus.Properties"


def say(line):
    print(line, flush=True)


class LogindSession(dbus.service.Object):
    def __init__(self, bus, sid, locker):
        self.sid, self.locker, self.locked = sid, locker, False
        super().__init__(bus, "/org/freedesktop/login1/session/" + sid)

    def properties(self):
        return {"Id": self.sid, "LockedHint": dbus.Boolean(self.locked)}

    @dbus.service.method(LOGIND + ".Session")
    def Lock(self):
        say("lock " + self.sid)
        # The signal of the same name, which lockers (KWin's among them) listen to.
        self.connection.send_message(dbus.lowlevel.SignalMessage(self.__dbus_object_path__, LOGIND + ".Session", "Lock"))
        if self.locker is not None:
            GLib.timeout_add(int(self.locker * 1000), self.lock_now)

    def lock_now(self):
        self.locked = True
        say("locked " + self.sid)
        self.PropertiesChanged(LOGIND + ".Session", {"LockedHint": dbus.Boolean(True)}, [])
        return False

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class LogindUser(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1/user/_%d" % 0)

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return dbus.Struct(("c7", dbus.ObjectPath("/org/freedesktop/login1/session/c7")), signature="so")


class Logind(dbus.service.Object):
    def __init__(self, bus, with_session, locker):
        super().__init__(bus, "/org/freedesktop/login1")
        self.with_session = with_session
        self.sessions = {sid: LogindSession(bus, sid, locker) for sid in ("c7", "c9")}
        self.user = LogindUser(bus)
        self.inhibitors = []

    @dbus.service.method(LOGIND + ".Manager", in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        say("pid %d" % pid)
        if not self.with_session:
            raise dbus.DBusException("PID %d does not belong to any known session" % pid,
                                     name=LOGIND + ".NoSessionForPID")
        return dbus.ObjectPath("/org/freedesktop/login1/session/c7")

    @dbus.service.method(LOGIND + ".Manager", in_signature="s", out_signature="o")
    def GetSession(self, sid):
        say("session " + sid)
        sid = "c7" if sid in ("self", "auto") else sid
        if sid not in self.sessions:
            raise dbus.DBusException("No session '%s' known" % sid, name=LOGIND + ".NoSuchSession")
        return dbus.ObjectPath("/org/freedesktop/login1/session/" + sid)

    @dbus.service.method(LOGIND + ".Manager", in_signature="u", out_signature="o")
    def GetUser(self, uid):
        if not self.with_session:
            raise dbus.DBusException("User %d is not logged in" % uid, name=LOGIND + ".NoSuchUser")
        return dbus.ObjectPath("/org/freedesktop/login1/user/_0")

    @dbus.service.method(LOGIND + ".Manager", out_signature="a(ssssuu)")
    def ListInhibitors(self):
        say("listed")
        return dbus.Array(self.inhibitors, signature="(ssssuu)")

    def command(self, words):
        if words[0] in ("inhibit", "delay-inhibit"):
            mode = "block" if words[0] == "inhibit" else "delay"
            self.inhibitors.append(("sleep:idle", words[1], " ".join(words[2:]), mode, 0, 1))
        elif words[0] == "uninhibit":
            self.inhibitors.clear()


class Client:
    def __init__(self, bus):
        self.bus = bus
        bus.add_signal_receiver(lambda active: say("changed %s" % ("true" if active else "false")),
                                signal_name="ActiveChanged", dbus_interface=SAVER)

    def saver(self, path="/org/freedesktop/ScreenSaver"):
        return dbus.Interface(self.bus.get_object(SAVER, path, introspect=False), SAVER)

    def command(self, words):
        try:
            if words[0] == "inhibit":
                say("cookie %d" % self.saver().Inhibit(words[1], " ".join(words[2:])))
            elif words[0] == "inhibit-at":
                say("cookie %d" % self.saver(words[1]).Inhibit(words[2], " ".join(words[3:])))
            elif words[0] == "uninhibit":
                self.saver().UnInhibit(dbus.UInt32(int(words[1])))
                say("uninhibited")
            elif words[0] == "flood":
                held, refused, error = 0, 0, ""
                for i in range(int(words[1])):
                    try:
                        self.saver().Inhibit("flood", "x" * 5000)
                        held += 1
                    except dbus.DBusException as e:
                        refused, error = refused + 1, e.get_dbus_name()
                say("held %d refused %d %s" % (held, refused, error))
            elif words[0] == "active":
                say("active %s" % ("true" if self.saver().GetActive() else "false"))
            elif words[0] == "set-active":
                say("set %s" % ("true" if self.saver().SetActive(words[1] == "true") else "false"))
            elif words[0] == "owner":
                bus = dbus.Interface(self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                     "org.freedesktop.DBus")
                say("owner %d" % bus.GetConnectionUnixProcessID(SAVER))
        except dbus.DBusException as e:
            say("error " + e.get_dbus_name())


class DesktopSaver(dbus.service.Object):
    @dbus.service.method(SAVER, in_signature="ss", out_signature="u")
    def Inhibit(self, application, reason):
        return 1

    @dbus.service.signal(SAVER, signature="b")
    def ActiveChanged(self, active):
        pass


class PowerManagement(dbus.service.Object):
    inhibited = False

    @dbus.service.method("org.freedesktop.PowerManagement.Inhibit", out_signature="b")
    def HasInhibit(self):
        say("asked has-inhibit")
        return self.inhibited

    @dbus.service.signal("org.freedesktop.PowerManagement.Inhibit", signature="b")
    def HasInhibitChanged(self, inhibited):
        pass


class Desktop:
    def __init__(self, bus):
        self.names = [dbus.service.BusName(SAVER, bus), dbus.service.BusName("org.freedesktop.PowerManagement.Inhibit", bus)]
        self.saver = DesktopSaver(bus, "/ScreenSaver")
        self.power = PowerManagement(bus, "/org/freedesktop/PowerManagement/Inhibit")

    def command(self, words):
        if words[0] in ("inhibit", "uninhibit"):
            self.power.inhibited = words[0] == "inhibit"
            self.power.HasInhibitChanged(self.power.inhibited)
        elif words[0] == "active":
            self.saver.ActiveChanged(words[1] == "true")


def main():
    role, options = sys.argv[1], sys.argv[2:]
    if role == "logind":
        bus = dbus.SystemBus()
        locker = float(options[options.index("--locker") + 1]) if "--locker" in options else None
        handler = Logind(bus, "--no-session" not in options, locker)
        name = dbus.service.BusName(LOGIND, bus)
    elif role == "client":
        handler = Client(dbus.SessionBus())
    else:
        handler = Desktop(dbus.SessionBus())
    loop = GLib.MainLoop()

    def read(source, condition):
        line = sys.stdin.readline()
        words = line.split()
        if not line or words[:1] == ["quit"]:
            loop.quit()
            return False
        if words:
            handler.command(words)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, read)
    say("ready")
    loop.run()


if __name__ == "__main__":
    main()
