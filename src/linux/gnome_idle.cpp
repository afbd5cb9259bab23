// GNOME's idle monitor and session manager on the session bus, through sd-bus. libsystemd
// (and what it brings: libgcrypt, the compression libraries) is loaded only when a run
// watches GNOME's idle time, so that every other run leaves it out of its memory.
#include "linux/gnome_idle.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <climits>
#include <cstring>

#include "linux/loaded_library.h"

namespace {

constexpr char kMonitorName[] = "org.gnome.Mutter.IdleMonitor";
constexpr char kMonitorPath[] = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr char kManagerName[] = "org.gnome.SessionManager";
constexpr char kManagerPath[] = "/org/gnome/SessionManager";
constexpr uint32_t kIdleInhibitFlag = 8;  // GsmInhibitorFlag's "idle"
// A session manager that has not answered by then is taken as saying no: the show goes on.
constexpr uint64_t kInhibitAnswerMicroseconds = 2 * 1000 * 1000;

// sd-bus's entry points that the watching uses, looked up in one place.
struct SdBus {
    LoadedLibrary library;
    decltype(&sd_bus_open_user) openUser;
    decltype(&sd_bus_close_unref) closeUnref;
    decltype(&sd_bus_add_match_async) addMatchAsync;
    decltype(&sd_bus_call_async) callAsync;
    decltype(&sd_bus_get_fd) getFd;
    decltype(&sd_bus_get_events) getEvents;
    decltype(&sd_bus_get_timeout) getTimeout;
    decltype(&sd_bus_process) process;
    decltype(&sd_bus_is_open) isOpen;
    decltype(&sd_bus_message_new_method_call) newMethodCall;
    decltype(&sd_bus_message_set_auto_start) setAutoStart;
    decltype(&sd_bus_message_append) append;
    decltype(&sd_bus_message_read) read;
    decltype(&sd_bus_message_get_sender) sender;
    decltype(&sd_bus_message_is_method_error) isMethodError;
    decltype(&sd_bus_message_unref) unref;
};

// False, with the reason, when libsystemd.so.0 is not there or lacks an entry point.
bool LoadSdBus(SdBus& lib, std::string& failure)
{
    lib = {};
    if (!OpenLibrary(lib.library, "libsystemd.so.0", failure)) {
        failure = "cannot load libsystemd.so.0 for the session bus: " + failure;
        return false;
    }
    LookUp(lib.library, lib.openUser, "sd_bus_open_user");
    LookUp(lib.library, lib.closeUnref, "sd_bus_close_unref");
    LookUp(lib.library, lib.addMatchAsync, "sd_bus_add_match_async");
    LookUp(lib.library, lib.callAsync, "sd_bus_call_async");
    LookUp(lib.library, lib.getFd, "sd_bus_get_fd");
    LookUp(lib.library, lib.getEvents, "sd_bus_get_events");
    LookUp(lib.library, lib.getTimeout, "sd_bus_get_timeout");
    LookUp(lib.library, lib.process, "sd_bus_process");
    LookUp(lib.library, lib.isOpen, "sd_bus_is_open");
    LookUp(lib.library, lib.newMethodCall, "sd_bus_message_new_method_call");
    LookUp(lib.library, lib.setAutoStart, "sd_bus_message_set_auto_start");
    LookUp(lib.library, lib.append, "sd_bus_message_append");
    LookUp(lib.library, lib.read, "sd_bus_message_read");
    LookUp(lib.library, lib.sender, "sd_bus_message_get_sender");
    LookUp(lib.library, lib.isMethodError, "sd_bus_message_is_method_error");
    LookUp(lib.library, lib.unref, "sd_bus_message_unref");
    return FoundAll(lib.library, failure);
}

}  // namespace

struct GnomeIdle {
    SdBus sd;
    sd_bus* bus;
    GnomeIdleCalls calls;
    std::string monitor;    // the idle monitor's unique name, from its first answer
    uint32_t idleWatch;     // its id for our idle watch; 0 until it answered
    uint32_t activeWatch;   // our user-active watch's id; 0 when none is set
    bool activeWatchAsked;  // one is asked for or set
    std::string failure;    // what ended the watching, from inside a callback
};

namespace {

GnomeIdle& Of(void* userdata) { return *static_cast<GnomeIdle*>(userdata); }
void Tell(GnomeIdle& g, IdleEvent event) { g.calls.heard(g.calls.context, event); }

const char kNoIdleTime[] =
    "the Wayland compositor tells no idle time (no ext-idle-notify-v1, org_kde_kwin_idle or "
    "org.gnome.Mutter.IdleMonitor on the session bus)";

int IdleWatchAdded(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    GnomeIdle& g = Of(userdata);
    uint32_t id = 0;
    if (g.sd.isMethodError(reply, nullptr) || g.sd.read(reply, "u", &id) < 0 || id == 0) {
        g.failure = kNoIdleTime;
        return 0;
    }
    g.idleWatch = id;
    const char* sender = g.sd.sender(reply);
    g.monitor = sender != nullptr ? sender : "";
    return 0;
}

int ActiveWatchAdded(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    GnomeIdle& g = Of(userdata);
    uint32_t id = 0;
    if (g.sd.isMethodError(reply, nullptr) || g.sd.read(reply, "u", &id) < 0) {
        g.activeWatchAsked = false;  // asked again when activity is next wanted
        return 0;
    }
    g.activeWatch = id;
    return 0;
}

// Only the idle monitor's own signals about our own watches count.
int WatchFired(sd_bus_message* signal, void* userdata, sd_bus_error*)
{
    GnomeIdle& g = Of(userdata);
    const char* sender = g.sd.sender(signal);
    uint32_t id = 0;
    if (g.monitor.empty() || sender == nullptr || g.monitor != sender || g.sd.read(signal, "u", &id) < 0 || id == 0)
        return 0;
    if (id == g.idleWatch) {
        Tell(g, IdleEvent::Idle);
    } else if (id == g.activeWatch) {  // one-shot: the monitor has dropped it
        g.activeWatch = 0;
        g.activeWatchAsked = false;
        Tell(g, IdleEvent::Active);
    }
    return 0;
}

int OwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*)
{
    GnomeIdle& g = Of(userdata);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (g.sd.read(signal, "sss", &name, &before, &after) < 0) return 0;
    if (std::strcmp(name, kMonitorName) == 0 && !g.monitor.empty() && g.monitor == before)
        g.failure = "the idle monitor org.gnome.Mutter.IdleMonitor left the session bus";
    else if (std::strcmp(name, kManagerName) == 0)
        Tell(g, IdleEvent::InhibitorsMayChange);
    return 0;
}

int InhibitorsChanged(sd_bus_message*, void* userdata, sd_bus_error*)
{
    Tell(Of(userdata), IdleEvent::InhibitorsMayChange);
    return 0;
}

int InhibitAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    GnomeIdle& g = Of(userdata);
    int inhibited = 0;
    if (g.sd.isMethodError(reply, nullptr) || g.sd.read(reply, "b", &inhibited) < 0) inhibited = 0;
    Tell(g, inhibited != 0 ? IdleEvent::Inhibited : IdleEvent::NotInhibited);
    return 0;
}

// A call that starts no service: a session without the service gets its error at once.
bool CallAsync(GnomeIdle& g, const char* destination, const char* path, const char* member,
               sd_bus_message_handler_t answered, uint64_t timeoutMicroseconds, const char* types = nullptr,
               uint32_t argument = 0)
{
    sd_bus_message* call = nullptr;
    if (g.sd.newMethodCall(g.bus, &call, destination, path, destination, member) < 0) return false;
    bool sent = g.sd.setAutoStart(call, 0) >= 0 && (types == nullptr || g.sd.append(call, types, argument) >= 0) &&
                g.sd.callAsync(g.bus, nullptr, call, answered, &g, timeoutMicroseconds) >= 0;
    g.sd.unref(call);
    return sent;
}

bool AddMatch(GnomeIdle& g, const char* rule, sd_bus_message_handler_t handler)
{
    return g.sd.addMatchAsync(g.bus, nullptr, rule, handler, nullptr, &g) >= 0;
}

}  // namespace

GnomeIdle* WatchGnomeIdle(uint32_t milliseconds, const GnomeIdleCalls& calls, std::string& failure)
{
    GnomeIdle* g = new GnomeIdle{{}, nullptr, calls, {}, 0, 0, false, {}};
    if (!LoadSdBus(g->sd, failure)) {
        delete g;
        return nullptr;
    }
    if (g->sd.openUser(&g->bus) < 0) {
        EndGnomeIdle(g);
        failure = kNoIdleTime;
        return nullptr;
    }
    const uint64_t interval = milliseconds;
    sd_bus_message* call = nullptr;
    const bool asked =
        AddMatch(*g,
                 "type='signal',interface='org.gnome.Mutter.IdleMonitor',member='WatchFired',"
                 "path='/org/gnome/Mutter/IdleMonitor/Core'",
                 WatchFired) &&
        AddMatch(*g,
                 "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                 "member='NameOwnerChanged'",
                 OwnerChanged) &&
        AddMatch(*g, "type='signal',interface='org.gnome.SessionManager',member='InhibitorAdded'", InhibitorsChanged) &&
        AddMatch(*g, "type='signal',interface='org.gnome.SessionManager',member='InhibitorRemoved'",
                 InhibitorsChanged) &&
        g->sd.newMethodCall(g->bus, &call, kMonitorName, kMonitorPath, kMonitorName, "AddIdleWatch") >= 0 &&
        g->sd.setAutoStart(call, 0) >= 0 && g->sd.append(call, "t", interval) >= 0 &&
        g->sd.callAsync(g->bus, nullptr, call, IdleWatchAdded, g, 0) >= 0;
    g->sd.unref(call);
    if (!asked) {
        EndGnomeIdle(g);
        failure = "cannot ask the session bus for the idle time";
        return nullptr;
    }
    return g;
}

void EndGnomeIdle(GnomeIdle* g)
{
    if (g == nullptr) return;
    // Without a flush, which would wait for a bus that does not read: the bus drops our
    // watches with the connection.
    if (g->bus != nullptr) g->sd.closeUnref(g->bus);
    dlclose(g->sd.library.handle);
    delete g;
}

void AskGnomeInhibitors(GnomeIdle& g)
{
    if (!CallAsync(g, kManagerName, kManagerPath, "IsInhibited", InhibitAnswered, kInhibitAnswerMicroseconds, "u",
                   kIdleInhibitFlag))
        Tell(g, IdleEvent::NotInhibited);
}

void WatchGnomeActivity(GnomeIdle& g)
{
    if (g.activeWatchAsked) return;
    g.activeWatchAsked = CallAsync(g, kMonitorName, kMonitorPath, "AddUserActiveWatch", ActiveWatchAdded, 0);
}

int GnomeIdleFd(GnomeIdle& g) { return g.sd.getFd(g.bus); }

short GnomeIdlePollEvents(GnomeIdle& g)
{
    const int events = g.sd.getEvents(g.bus);
    return static_cast<short>(events > 0 ? events : POLLIN);
}

int GnomeIdleWaitMilliseconds(GnomeIdle& g)
{
    uint64_t due = 0;
    if (g.sd.getTimeout(g.bus, &due) < 0 || due == UINT64_MAX) return -1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowMicroseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
    if (due <= nowMicroseconds) return 0;
    const uint64_t wait = (due - nowMicroseconds + 999) / 1000;
    return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

bool ProcessGnomeIdle(GnomeIdle& g, std::string& failure)
{
    int processed;
    while ((processed = g.sd.process(g.bus, nullptr)) > 0 && g.failure.empty()) {}
    if (g.failure.empty() && (processed < 0 || g.sd.isOpen(g.bus) <= 0)) g.failure = "lost the session bus";
    failure = g.failure;
    return failure.empty();
}
