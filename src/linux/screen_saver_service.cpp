// org.freedesktop.ScreenSaver, owned where nobody else does, through sd-bus.
#include "linux/screen_saver_service.h"

#include <time.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kName[] = "org.freedesktop.ScreenSaver";
constexpr const char* kPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};
constexpr char kLimitsExceeded[] = "org.freedesktop.DBus.Error.LimitsExceeded";
// A caller's application and reason are kept this long at most.
constexpr size_t kLongestText = 128;

struct Inhibit {
    uint32_t cookie;
    std::string caller;  // its unique name
    std::string application, reason;
};

}  // namespace

struct ScreenSaverService {
    BusLink* link;
    uint32_t source;
    std::string self;   // our unique name, once the bus has answered
    std::string owner;  // the name's owner, as far as we know
    bool owned;
    bool besideKWin;  // KWin takes the name's owner for its screen locker: left alone
    bool active;
    std::vector<Inhibit> inhibits;
    uint32_t nextCookie;
    std::vector<sd_bus_vtable> vtable;
};

namespace {

ScreenSaverService& Of(void* userdata) { return *static_cast<ScreenSaverService*>(userdata); }
void Tell(ScreenSaverService& s, IdleEvent event) { s.link->events.heard(s.link->events.context, event); }

int NotOurs(sd_bus_message* call, ScreenSaverService& s)
{
    return s.link->sd->replyError(call, "org.freedesktop.DBus.Error.ServiceUnknown",
                                  "brimblet does not own org.freedesktop.ScreenSaver");
}

int MethodInhibit(sd_bus_message* call, void* userdata, sd_bus_error*)
{
    ScreenSaverService& s = Of(userdata);
    const SdBus& sd = *s.link->sd;
    if (!s.owned) return NotOurs(call, s);
    const char *application = nullptr, *reason = nullptr;
    const char* caller = sd.sender(call);
    if (sd.read(call, "ss", &application, &reason) < 0 || caller == nullptr)
        return sd.replyError(call, "org.freedesktop.DBus.Error.InvalidArgs",
                             "Inhibit takes an application and a reason");
    uint32_t held = 0;
    for (const Inhibit& i : s.inhibits) held += i.caller == caller;
    if (held >= kMostInhibitsPerCaller)
        return sd.replyError(call, kLimitsExceeded, "a caller holds at most %u inhibits", kMostInhibitsPerCaller);
    if (s.inhibits.size() >= kMostInhibits)
        return sd.replyError(call, kLimitsExceeded, "%u inhibits are held already", kMostInhibits);
    // A cookie in use is never given again; 0 is none.
    auto inUse = [&s](uint32_t cookie) {
        for (const Inhibit& i : s.inhibits)
            if (i.cookie == cookie) return true;
        return cookie == 0;
    };
    while (inUse(s.nextCookie)) ++s.nextCookie;
    const uint32_t cookie = s.nextCookie++;
    s.inhibits.push_back({cookie, caller, std::string(application).substr(0, kLongestText),
                          std::string(reason).substr(0, kLongestText)});
    const int replied = sd.reply(call, "u", cookie);
    Tell(s, IdleEvent::InhibitorsMayChange);
    return replied;
}

// Ends the caller's inhibits that `ends` picks; whether there were any.
template <typename Picks>
bool EndInhibits(ScreenSaverService& s, Picks ends)
{
    const size_t before = s.inhibits.size();
    std::vector<Inhibit> kept;
    for (Inhibit& i : s.inhibits)
        if (!ends(i)) kept.push_back(std::move(i));
    s.inhibits.swap(kept);
    return s.inhibits.size() != before;
}

int MethodUnInhibit(sd_bus_message* call, void* userdata, sd_bus_error*)
{
    ScreenSaverService& s = Of(userdata);
    const SdBus& sd = *s.link->sd;
    if (!s.owned) return NotOurs(call, s);
    uint32_t cookie = 0;
    const char* caller = sd.sender(call);
    if (sd.read(call, "u", &cookie) < 0 || caller == nullptr ||
        !EndInhibits(s, [&](const Inhibit& i) { return i.cookie == cookie && i.caller == caller; }))
        return sd.replyError(call, "org.freedesktop.DBus.Error.InvalidArgs",
                             "no inhibit of this caller has the cookie %u", cookie);
    const int replied = sd.reply(call, "");
    Tell(s, IdleEvent::InhibitorsMayChange);
    return replied;
}

int MethodGetActive(sd_bus_message* call, void* userdata, sd_bus_error*)
{
    ScreenSaverService& s = Of(userdata);
    if (!s.owned) return NotOurs(call, s);
    return s.link->sd->reply(call, "b", static_cast<int>(s.active));
}

int MethodSetActive(sd_bus_message* call, void* userdata, sd_bus_error*)
{
    ScreenSaverService& s = Of(userdata);
    const SdBus& sd = *s.link->sd;
    if (!s.owned) return NotOurs(call, s);
    int active = 0;
    if (sd.read(call, "b", &active) < 0)
        return sd.replyError(call, "org.freedesktop.DBus.Error.InvalidArgs", "SetActive takes a boolean");
    const int replied = sd.reply(call, "b", 1);
    Tell(s, active != 0 ? IdleEvent::ShowAsked : IdleEvent::ShowDismissed);
    return replied;
}

// The object's members; its vtable starts with an entry naming the loaded library's format.
const sd_bus_vtable kMembers[] = {
    SD_BUS_METHOD("Inhibit", "ss", "u", MethodInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", MethodUnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetActive", "", "b", MethodGetActive, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetActive", "b", "b", MethodSetActive, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ActiveChanged", "b", 0),
    SD_BUS_VTABLE_END,
};

int OwnerAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    ScreenSaverService& s = Of(userdata);
    const char* owner = nullptr;
    if (!s.link->sd->isMethodError(reply, nullptr) && s.link->sd->read(reply, "s", &owner) >= 0) s.owner = owner;
    return 0;
}

void AskForTheName(ScreenSaverService& s);
void AskForTheOwner(ScreenSaverService& s);

// RequestName's answer: 1 the primary owner, 3 another owns it, 4 ours already.
int NameAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    ScreenSaverService& s = Of(userdata);
    const SdBus& sd = *s.link->sd;
    uint32_t result = 0;
    if (sd.isMethodError(reply, nullptr) || sd.read(reply, "u", &result) < 0) return 0;
    const char* self = nullptr;
    if (sd.uniqueName(s.link->bus, &self) >= 0) s.self = self;
    if (result == 1 || result == 4) {
        s.owned = true;
        s.owner = s.self;
    } else {
        AskForTheOwner(s);
    }
    return 0;
}

void AskForTheOwner(ScreenSaverService& s)
{
    CallBus(*s.link, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
            OwnerAnswered, &s, 0, "s", kName);
}

void AskForTheName(ScreenSaverService& s)
{
    if (s.besideKWin) {
        AskForTheOwner(s);
        return;
    }
    constexpr uint32_t kAllowReplacement = 1, kDoNotQueue = 4;
    CallBus(*s.link, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            NameAnswered, &s, 0, "su", kName, kAllowReplacement | kDoNotQueue);
}

// KWin, where it runs, is asked first: it takes whoever owns org.freedesktop.ScreenSaver
// for its screen locker (its own, in a Plasma session) and, while that says it is active,
// holds the session as locked (its screenshots stop, for one).
int KWinAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    ScreenSaverService& s = Of(userdata);
    int kwin = 0;
    if (!s.link->sd->isMethodError(reply, nullptr) && s.link->sd->read(reply, "b", &kwin) >= 0)
        s.besideKWin = kwin != 0;
    AskForTheName(s);
    return 0;
}

// The name taken over by a desktop (its inhibits are the desktop's now), or left by one (then
// ours again); a caller leaving the bus ends its inhibits.
int OwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*)
{
    ScreenSaverService& s = Of(userdata);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (s.link->sd->read(signal, "sss", &name, &before, &after) < 0) return 0;
    if (std::strcmp(name, kName) == 0) {
        s.owner = after;
        if (s.owned && s.owner != s.self) {
            s.owned = false;
            s.inhibits.clear();
            Tell(s, IdleEvent::InhibitorsMayChange);
        }
        if (!s.owned && s.owner.empty()) AskForTheName(s);
    } else if (name[0] == ':' && after[0] == '\0' &&
               EndInhibits(s, [name](const Inhibit& i) { return i.caller == name; })) {
        Tell(s, IdleEvent::InhibitorsMayChange);
    }
    return 0;
}

// The desktop's own saver, where it owns the name, says it is active: its locker is up.
int ActiveChanged(sd_bus_message* signal, void* userdata, sd_bus_error*)
{
    ScreenSaverService& s = Of(userdata);
    const char* sender = s.link->sd->sender(signal);
    int active = 0;
    if (s.owned || sender == nullptr || s.owner != sender || s.link->sd->read(signal, "b", &active) < 0) return 0;
    if (active != 0) Tell(s, IdleEvent::SessionLocked);
    return 0;
}

}  // namespace

ScreenSaverService* StartScreenSaverService(BusLink& session, uint32_t source)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Cookies start somewhere else in each run, so that one kept from an earlier run is not taken.
    ScreenSaverService* s = new ScreenSaverService{};
    s->link = &session;
    s->source = source;
    s->nextCookie = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec);
    if (session.bus == nullptr) return s;
    // Unused parts of an entry's union must be zero.
    s->vtable.resize(1 + sizeof kMembers / sizeof kMembers[0]);
    std::memset(s->vtable.data(), 0, s->vtable.size() * sizeof(sd_bus_vtable));
    s->vtable[0].type = _SD_BUS_VTABLE_START;
    s->vtable[0].x.start.element_size = sizeof(sd_bus_vtable);
    s->vtable[0].x.start.features = _SD_BUS_VTABLE_PARAM_NAMES;
    s->vtable[0].x.start.vtable_format_reference = session.sd->vtableFormat;
    std::memcpy(&s->vtable[1], kMembers, sizeof kMembers);
    for (const char* path : kPaths) session.sd->addObjectVtable(session.bus, nullptr, path, kName, s->vtable.data(), s);
    MatchBus(session, kNameOwnerChangedRule, OwnerChanged, s);
    MatchBus(session, "type='signal',interface='org.freedesktop.ScreenSaver',member='ActiveChanged'", ActiveChanged, s);
    if (!CallBus(session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                 KWinAnswered, s, 0, "s", "org.kde.KWin"))
        AskForTheName(*s);
    return s;
}

void EndScreenSaverService(ScreenSaverService* s) { delete s; }

void AskScreenSaverInhibits(ScreenSaverService& s, uint32_t round)
{
    InhibitorAnswer answer = {s.source, round, false, "", ""};
    if (s.owned && !s.inhibits.empty())
        answer = {s.source, round, true, s.inhibits.front().application, s.inhibits.front().reason};
    s.link->events.answered(s.link->events.context, answer);
}

void TellScreenSaverActive(ScreenSaverService& s, bool active)
{
    if (s.active == active) return;
    s.active = active;
    if (!s.owned) return;
    for (const char* path : kPaths)
        s.link->sd->emitSignal(s.link->bus, path, kName, "ActiveChanged", "b", static_cast<int>(active));
}
