// GNOME's idle monitor on the session bus, through sd-bus.
#include "linux/gnome_idle.h"

#include <cstring>

namespace {

constexpr char kMonitorName[] = "org.gnome.Mutter.IdleMonitor";
constexpr char kMonitorPath[] = "/org/gnome/Mutter/IdleMonitor/Core";

}  // namespace

struct GnomeIdle {
    BusLink* link;
    std::string noIdleTime;  // the failure when there is no idle monitor
    std::string monitor;     // the idle monitor's unique name, from its first answer
    uint32_t idleWatch;      // its id for our idle watch; 0 until it answered
    uint32_t idleAsks;       // AddIdleWatch calls not answered yet: only the last answer's watch is ours
    uint32_t activeWatch;    // our user-active watch's id; 0 when none is set
    bool activeWatchAsked;   // one is asked for or set
    std::string failure;
};

namespace {

GnomeIdle& Of(void* userdata) { return *static_cast<GnomeIdle*>(userdata); }
void Tell(GnomeIdle& g, IdleEvent event) { g.link->events.heard(g.link->events.context, event); }

void RemoveWatch(GnomeIdle& g, uint32_t id)
{
    CallBus(*g.link, kMonitorName, kMonitorPath, kMonitorName, "RemoveWatch", nullptr, nullptr, 0, "u", id);
}

int IdleWatchAdded(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    GnomeIdle& g = Of(userdata);
    const SdBus& sd = *g.link->sd;
    uint32_t id = 0;
    --g.idleAsks;
    if (sd.isMethodError(reply, nullptr) || sd.read(reply, "u", &id) < 0 || id == 0) {
        g.failure = g.noIdleTime;
        return 0;
    }
    if (g.idleAsks > 0) {  // a watch of an idle time given up since
        RemoveWatch(g, id);
        return 0;
    }
    g.idleWatch = id;
    const char* sender = sd.sender(reply);
    g.monitor = sender != nullptr ? sender : "";
    return 0;
}

bool AskForIdleWatch(GnomeIdle& g, uint32_t milliseconds)
{
    const uint64_t interval = milliseconds;
    if (!CallBus(*g.link, kMonitorName, kMonitorPath, kMonitorName, "AddIdleWatch", IdleWatchAdded, &g, 0, "t",
                 interval))
        return false;
    ++g.idleAsks;
    return true;
}

int ActiveWatchAdded(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    GnomeIdle& g = Of(userdata);
    uint32_t id = 0;
    if (g.link->sd->isMethodError(reply, nullptr) || g.link->sd->read(reply, "u", &id) < 0) {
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
    const char* sender = g.link->sd->sender(signal);
    uint32_t id = 0;
    if (g.monitor.empty() || sender == nullptr || g.monitor != sender || g.link->sd->read(signal, "u", &id) < 0 ||
        id == 0)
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
    if (g.link->sd->read(signal, "sss", &name, &before, &after) < 0) return 0;
    if (std::strcmp(name, kMonitorName) == 0 && !g.monitor.empty() && g.monitor == before)
        g.failure = "the idle monitor org.gnome.Mutter.IdleMonitor left the session bus";
    return 0;
}

}  // namespace

bool GnomeIdleMonitorThere(BusLink& session) { return BusNameOwned(session, kMonitorName); }

GnomeIdle* WatchGnomeIdle(BusLink& session, uint32_t milliseconds, const std::string& noIdleTime)
{
    GnomeIdle* g = new GnomeIdle{&session, noIdleTime, {}, 0, 0, 0, false, {}};
    const bool asked = MatchBus(session,
                                "type='signal',interface='org.gnome.Mutter.IdleMonitor',member='WatchFired',"
                                "path='/org/gnome/Mutter/IdleMonitor/Core'",
                                WatchFired, g) &&
                       MatchBus(session, kNameOwnerChangedRule, OwnerChanged, g) && AskForIdleWatch(*g, milliseconds);
    if (!asked) g->failure = "cannot ask the session bus for the idle time";
    return g;
}

void EndGnomeIdle(GnomeIdle* g) { delete g; }

void ChangeGnomeIdleTime(GnomeIdle& g, uint32_t milliseconds)
{
    if (g.idleWatch != 0) RemoveWatch(g, g.idleWatch);
    g.idleWatch = 0;
    if (!AskForIdleWatch(g, milliseconds)) g.failure = "cannot ask the session bus for the idle time";
}

void WatchGnomeActivity(GnomeIdle& g)
{
    if (g.activeWatchAsked) return;
    g.activeWatchAsked = CallBus(*g.link, kMonitorName, kMonitorPath, kMonitorName, "AddUserActiveWatch",
                                 ActiveWatchAdded, &g, 0, nullptr);
}

const std::string& GnomeIdleFailure(const GnomeIdle& g) { return g.failure; }
