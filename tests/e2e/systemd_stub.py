#!/usr/bin/python3
# A stand-in for systemd's user manager on a private session bus, for the settings
# window's idle switch (tests/e2e/settings_window.sh): org.freedesktop.systemd1's Manager
# with the calls the window makes, and the units brimblet-idle.service and
# graphical-session.target with their ActiveState. The unit's state (enabled, active) is
# kept in a file, so that a window opened again finds it as the last one left it.
#   usage: systemd_stub.py STATE-FILE [--no-graphical-session] [--not-installed]
# Prints "ready" once it owns the name, then "call METHOD ARGS" for every call, on stdout.
import json
import os
import sys

from gi.repository import Gio, GLib

UNIT = "brimblet-idle.service"
TARGET = "graphical-session.target"
MANAGER_PATH = "/org/freedesktop/systemd1"

INTERFACES = """
<node>
  <interface name="org.freedesktop.systemd1.Manager">
    <method name="GetUnitFileState"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
    <method name="LoadUnit"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="EnableUnitFiles">
      <arg type="as" direction="in"/><arg type="b" direction="in"/><arg type="b" direction="in"/>
      <arg type="b" direction="out"/><arg type="a(sss)" direction="out"/>
    </method>
    <method name="DisableUnitFiles">
      <arg type="as" direction="in"/><arg type="b" direction="in"/><arg type="a(sss)" direction="out"/>
    </method>
    <method name="Reload"/>
    <method name="StartUnit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="StopUnit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.systemd1.Unit">
    <property name="ActiveState" type="s" access="read"/>
  </interface>
</node>
"""

state_file = sys.argv[1]
graphical_session = "--no-graphical-session" not in sys.argv
installed = "--not-installed" not in sys.argv


def load():
    try:
        with open(state_file) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {"enabled": False, "active": False}


def store(state):
    with open(state_file + ".new", "w") as f:
        json.dump(state, f)
    os.replace(state_file + ".new", state_file)


def unit_path(name):
    return MANAGER_PATH + "/unit/" + "".join(c if c.isalnum() else "_%02x" % ord(c) for c in name)


def say(line):
    print(line, flush=True)


def manager_call(connection, sender, path, interface, method, parameters, invocation):
    arguments = parameters.unpack()
    say("call %s %s" % (method, " ".join(",".join(a) if isinstance(a, list) else str(a) for a in arguments)))
    state = load()
    if method == "GetUnitFileState":
        if arguments[0] != UNIT or not installed:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.FileNotFound", "No such file or directory")
            return
        invocation.return_value(GLib.Variant("(s)", ("enabled" if state["enabled"] else "disabled",)))
    elif method == "LoadUnit":
        invocation.return_value(GLib.Variant("(o)", (unit_path(arguments[0]),)))
    elif method == "EnableUnitFiles":
        state["enabled"] = True
        store(state)
        link = "/home/user/.config/systemd/user/graphical-session.target.wants/" + UNIT
        invocation.return_value(GLib.Variant("(ba(sss))", (True, [("symlink", link, "/usr/lib/systemd/user/" + UNIT)])))
    elif method == "DisableUnitFiles":
        state["enabled"] = False
        store(state)
        invocation.return_value(GLib.Variant("(a(sss))", ([],)))
    elif method == "Reload":
        invocation.return_value(None)
    elif method in ("StartUnit", "StopUnit"):
        state["active"] = method == "StartUnit"
        store(state)
        invocation.return_value(GLib.Variant("(o)", (MANAGER_PATH + "/job/1",)))


def unit_property(connection, sender, path, interface, name):
    if path == unit_path(TARGET):
        return GLib.Variant("s", "active" if graphical_session else "inactive")
    return GLib.Variant("s", "active" if load()["active"] else "inactive")


def acquired(connection, name):
    say("ready")


def main():
    nodes = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object(MANAGER_PATH, nodes.interfaces[0], manager_call, None, None)
    for name in (UNIT, TARGET):
        bus.register_object(unit_path(name), nodes.interfaces[1], None, unit_property, None)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.systemd1", Gio.BusNameOwnerFlags.NONE, acquired, None)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
