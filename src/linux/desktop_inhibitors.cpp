// A desktop's yes-or-no inhibitor service, through sd-bus.
#include "linux/desktop_inhibitors.h"

#include <cstring>

// Asks a desktop service over sd-bus whether idle is inhibited, and passes the answer on with the
// round it was asked for. WatchDesktopInhibitors sets up the state and its matches;
// AskDesktopInhibitors then sends a call whose reply comes later to Answered, the BusAsk carrying
// the state and the round across. Signals take a separate path: they report InhibitorsMayChange
// without an answer, so a new round has to be asked to get one.
const DesktopInhibitorService kGnomeSessionManager = {
    "GNOME's session manager",
    "org.gnome.SessionManager",
    "/org/gnome/SessionManager",
    "org.gnome.SessionManager",
    "IsInhibited",
    true,
    {"type='signal',interface='org.gnome.SessionManager',member='InhibitorAdded'",
     "type='signal',interface='org.gnome.SessionManager',member='InhibitorRemoved'"},
};

// HasInhibit takes no argument, so idleFlag is false, and the one change signal leaves the second
// rule null, which WatchDesktopInhibitors skips.
const DesktopInhibitorService kPowerManagementInhibit = {
    "org.freedesktop.PowerManagement.Inhibit",
    "org.freedesktop.PowerManagement.Inhibit",
    "/org/freedesktop/PowerManagement/Inhibit",
    "org.freedesktop.PowerManagement.Inhibit",
    "HasInhibit",
    false,
    {"type='signal',interface='org.freedesktop.PowerManagement.Inhibit',member='HasInhibitChanged'", nullptr},
};

namespace {

constexpr uint32_t kIdleInhibitFlag = 8;  // GsmInhibitorFlag's "idle"
// A service that has not answered by then is taken as saying no: the show goes on.
constexpr uint64_t kAnswerMicroseconds = 2 * 1000 * 1000;

}  // namespace

struct DesktopInhibitors {
    BusLink* link;
    const DesktopInhibitorService* service;
    uint32_t source;
    BusAsks asks;
};

namespace {

void Answer(DesktopInhibitors& d, uint32_t round, bool inhibited)
{
    d.link->events.answered(d.link->events.context, {d.source, round, inhibited, "", ""});
}

int Answered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    BusAsk* ask = static_cast<BusAsk*>(userdata);
    DesktopInhibitors& d = *static_cast<DesktopInhibitors*>(ask->source);
    // sd-bus writes a D-Bus boolean into an int, so a bool here would be overrun.
    int inhibited = 0;
    if (d.link->sd->isMethodError(reply, nullptr) || d.link->sd->read(reply, "b", &inhibited) < 0) inhibited = 0;
    Answer(d, d.asks.Done(ask), inhibited != 0);
    return 0;
}

int Changed(sd_bus_message*, void* userdata, sd_bus_error*)
{
    DesktopInhibitors& d = *static_cast<DesktopInhibitors*>(userdata);
    d.link->events.heard(d.link->events.context, IdleEvent::InhibitorsMayChange);
    return 0;
}

int OwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*)
{
    DesktopInhibitors& d = *static_cast<DesktopInhibitors*>(userdata);
    const char* name = nullptr;
    // Of the signal's strings only the first, the name, is read: gaining and losing an owner both
    // count as a change.
    if (d.link->sd->read(signal, "s", &name) >= 0 && std::strcmp(name, d.service->name) == 0)
        Changed(signal, userdata, nullptr);
    return 0;
}

}  // namespace

DesktopInhibitors* WatchDesktopInhibitors(BusLink& session, const DesktopInhibitorService& service, uint32_t source)
{
    DesktopInhibitors* d = new DesktopInhibitors{&session, &service, source, {}};
    for (const char* rule : service.changeRules)
        if (rule != nullptr) MatchBus(session, rule, Changed, d);
    MatchBus(session, kNameOwnerChangedRule, OwnerChanged, d);
    return d;
}

// The matches hold d as their userdata, so the bus must dispatch no more signals to them once it
// is deleted.
void EndDesktopInhibitors(DesktopInhibitors* d) { delete d; }

void AskDesktopInhibitors(DesktopInhibitors& d, uint32_t round)
{
    const DesktopInhibitorService& s = *d.service;
    BusAsk* ask = d.asks.Add(&d, round);
    const bool sent = s.idleFlag ? CallBus(*d.link, s.name, s.path, s.interface, s.member, Answered, ask,
                                           kAnswerMicroseconds, "u", kIdleInhibitFlag)
                                 : CallBus(*d.link, s.name, s.path, s.interface, s.member, Answered, ask,
                                           kAnswerMicroseconds, nullptr);
    // An unsent call brings no reply, so the round is answered no here instead of being left
    // waiting.
    if (!sent) Answer(d, d.asks.Done(ask), false);
}
