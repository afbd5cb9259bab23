// Locking the session through logind, through sd-bus.
#include "linux/session_lock.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Finds this program's logind session and locks it through logind, with replies and signals on the
// two buses driving the steps. StartSessionLock begins the looking, and LookFurther and Answered
// take turns, one call at a time, until it ends in Found or NotFound. A lock asked for in the
// meantime is remembered in lockWanted and carried out or failed at that point. That logind
// accepted Lock does not prove the session locked, so SessionLocked is told only from LockedHint
// or a locker's signal. The lockers are looked up apart from this, for DescribeSessionLock.
constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
// A call unanswered by then comes back as an error, which moves the looking on.
constexpr uint64_t kAnswerMicroseconds = 3 * 1000 * 1000;
// The names of desktops' lockers that say when they are active.
constexpr const char* kLockers[] = {"org.gnome.ScreenSaver", "org.freedesktop.ScreenSaver"};

// The looking goes by process first, then by XDG_SESSION_ID if it is set, then by user;
// UsersDisplay is the second half of ByUser, reading the session out of the user's object. Found
// is set only once the Id call has ended, so path may be filled while the looking still goes on.
enum class Looking { ByPid, BySessionId, ByUser, UsersDisplay, Found, NotFound };

}  // namespace

struct SessionLock {
    BusLink* system;
    BusLink* session;
    Looking looking;
    std::string path;                  // the session's object, once found
    std::string id;                    // its Id, for the lines
    std::string notFound;              // why none was found: the first answer's error
    bool lockWanted;                   // asked for before the session was found
    std::string rule;                  // the match of its PropertiesChanged
    std::vector<std::string> lockers;  // --settings: those on the session bus
    BusAsks lockerAsks;                // and the answers still to come
};

namespace {

SessionLock& Of(void* userdata) { return *static_cast<SessionLock*>(userdata); }

// SessionLocked goes out through the system link's events even when a session bus signal brought
// it, and may come more than once for one lock.
void Locked(SessionLock& l) { l.system->events.heard(l.system->events.context, IdleEvent::SessionLocked); }
void Failed(SessionLock& l, const std::string& why) { l.system->events.lockFailed(l.system->events.context, why); }

void LookFurther(SessionLock& l);

void NotFound(SessionLock& l)
{
    l.looking = Looking::NotFound;
    if (l.lockWanted) Failed(l, "no logind session for this program (" + l.notFound + ")");
}

// a{sv} of PropertiesChanged or GetAll: whether LockedHint is there and true.
bool LockedHintIn(const SdBus& sd, sd_bus_message* m)
{
    bool locked = false;
    if (sd.enter(m, SD_BUS_TYPE_ARRAY, "{sv}") <= 0) return false;
    while (sd.enter(m, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* name = nullptr;
        int value = 0;
        if (sd.read(m, "s", &name) < 0) return locked;
        // A LockedHint that does not read as a boolean falls to the skip, since the variant must
        // be consumed before the entry can be left.
        if (std::strcmp(name, "LockedHint") == 0 && sd.read(m, "v", "b", &value) >= 0)
            locked = locked || value != 0;
        else if (sd.skip(m, "v") < 0)
            return locked;
        sd.exit(m);
    }
    return locked;
}

int PropertiesChanged(sd_bus_message* signal, void* userdata, sd_bus_error*)
{
    SessionLock& l = Of(userdata);
    const char* interface = nullptr;
    if (l.system->sd->read(signal, "s", &interface) >= 0 && LockedHintIn(*l.system->sd, signal)) Locked(l);
    return 0;
}

int HintAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    SessionLock& l = Of(userdata);
    int locked = 0;
    if (!l.system->sd->isMethodError(reply, nullptr) && l.system->sd->read(reply, "v", "b", &locked) >= 0 &&
        locked != 0)
        Locked(l);
    return 0;
}

int LockAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    SessionLock& l = Of(userdata);
    if (const char* error = BusErrorOf(*l.system, reply)) {
        Failed(l, "logind did not lock session " + l.id + ": " + error);
        return 0;
    }
    // Locked already (by the desktop, meanwhile), or the locker answers later.
    CallBus(*l.system, kLogind, l.path.c_str(), kProperties, "Get", HintAnswered, &l, kAnswerMicroseconds, "ss",
            "org.freedesktop.login1.Session", "LockedHint");
    return 0;
}

void Lock(SessionLock& l)
{
    // Cleared first, so that one remembered request leads to one Lock call.
    l.lockWanted = false;
    if (!CallBus(*l.system, kLogind, l.path.c_str(), "org.freedesktop.login1.Session", "Lock", LockAnswered, &l,
                 kAnswerMicroseconds, nullptr))
        Failed(l, "lost the system bus");
}

int IdAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    SessionLock& l = Of(userdata);
    const char* id = nullptr;
    // Found passes a null reply when the Id call could not be sent; the id then stays the object
    // path, and the session still counts as found.
    if (reply != nullptr && !l.system->sd->isMethodError(reply, nullptr) &&
        l.system->sd->read(reply, "v", "s", &id) >= 0)
        l.id = id;
    l.looking = Looking::Found;
    if (l.lockWanted) Lock(l);
    return 0;
}

void Found(SessionLock& l, const char* path)
{
    l.path = path;
    l.id = path;
    l.rule =
        "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path='" + l.path + "'";
    // Listening starts before the session counts as found, so a LockedHint change brought about by
    // our own Lock call is not missed.
    MatchBus(*l.system, l.rule.c_str(), PropertiesChanged, &l);
    if (!CallBus(*l.system, kLogind, path, kProperties, "Get", IdAnswered, &l, kAnswerMicroseconds, "ss",
                 "org.freedesktop.login1.Session", "Id"))
        IdAnswered(nullptr, &l, nullptr);
}

// An answer of the looking: the session's path (or the user's), or the next way to look.
int Answered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    SessionLock& l = Of(userdata);
    const SdBus& sd = *l.system->sd;
    if (const char* error = BusErrorOf(*l.system, reply)) {
        if (l.notFound.empty()) l.notFound = error;
        if (l.looking == Looking::ByUser || l.looking == Looking::UsersDisplay) {
            NotFound(l);
            return 0;
        }
        // LookFurther passes XDG_SESSION_ID on as a string argument, so BySessionId is chosen only
        // when the variable is set. A failure by session id is no longer ByPid, so it goes on to
        // ByUser and cannot loop.
        l.looking = l.looking == Looking::ByPid && std::getenv("XDG_SESSION_ID") != nullptr ? Looking::BySessionId
                                                                                            : Looking::ByUser;
        LookFurther(l);
        return 0;
    }
    const char* path = nullptr;
    if (l.looking == Looking::UsersDisplay) {
        const char* id = nullptr;
        // logind gives the path "/" when the user has no display session.
        if (sd.read(reply, "v", "(so)", &id, &path) >= 0 && std::strcmp(path, "/") != 0) {
            Found(l, path);
        } else {
            if (l.notFound.empty()) l.notFound = "the user has no graphical session";
            NotFound(l);
        }
    } else if (sd.read(reply, "o", &path) >= 0) {
        // GetSessionByPID and GetSession answer with the session's own path; GetUser answers with
        // the user's, which needs one more call for Display.
        if (l.looking != Looking::ByUser) {
            Found(l, path);
            return 0;
        }
        l.looking = Looking::UsersDisplay;
        if (!CallBus(*l.system, kLogind, path, kProperties, "Get", Answered, &l, kAnswerMicroseconds, "ss",
                     "org.freedesktop.login1.User", "Display"))
            NotFound(l);
    }
    return 0;
}

void LookFurther(SessionLock& l)
{
    bool asked = false;
    switch (l.looking) {
    case Looking::ByPid:
        asked = CallBus(*l.system, kLogind, kManagerPath, kManager, "GetSessionByPID", Answered, &l,
                        kAnswerMicroseconds, "u", static_cast<uint32_t>(getpid()));
        break;
    case Looking::BySessionId:
        asked = CallBus(*l.system, kLogind, kManagerPath, kManager, "GetSession", Answered, &l, kAnswerMicroseconds,
                        "s", std::getenv("XDG_SESSION_ID"));
        break;
    case Looking::ByUser:
        asked = CallBus(*l.system, kLogind, kManagerPath, kManager, "GetUser", Answered, &l, kAnswerMicroseconds, "u",
                        static_cast<uint32_t>(getuid()));
        break;
    default: break;
    }
    // Past this point no call is under way and no reply would end the looking, so it ends here.
    if (asked) return;
    if (l.notFound.empty()) l.notFound = "no system bus";
    NotFound(l);
}

int GnomeActiveChanged(sd_bus_message* signal, void* userdata, sd_bus_error*)
{
    SessionLock& l = Of(userdata);
    int active = 0;
    if (l.session->sd->read(signal, "b", &active) >= 0 && active != 0) Locked(l);
    return 0;
}

// A locker's name has an owner, that is not a brimblet --idle standing in for one.
int OwnerAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    BusAsk* ask = static_cast<BusAsk*>(userdata);
    SessionLock& l = *static_cast<SessionLock*>(ask->source);
    const uint32_t which = l.lockerAsks.Done(ask);
    uint32_t pid = 0;
    if (l.session->sd->isMethodError(reply, nullptr) || l.session->sd->read(reply, "u", &pid) < 0) return 0;
    char command[32] = "";
    if (FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
        if (std::fgets(command, sizeof command, comm) == nullptr) command[0] = '\0';
        std::fclose(comm);
    }
    // comm ends in a newline, so the comparison includes one. A process whose comm cannot be read
    // leaves command empty and counts as a locker.
    if (std::strcmp(command, "brimblet\n") != 0) l.lockers.push_back(kLockers[which]);
    return 0;
}

}  // namespace

SessionLock* StartSessionLock(BusLink& system, BusLink& session)
{
    SessionLock* l = new SessionLock{&system, &session, Looking::ByPid, {}, {}, {}, false, {}, {}, {}};
    MatchBus(session, "type='signal',interface='org.gnome.ScreenSaver',member='ActiveChanged'", GnomeActiveChanged, l);
    // Without a system bus this ends in NotFound before returning; a lock asked for later then
    // fails in LockTheSession.
    LookFurther(*l);
    return l;
}

void EndSessionLock(SessionLock* l) { delete l; }

void LockTheSession(SessionLock& l)
{
    switch (l.looking) {
    case Looking::Found: Lock(l); break;
    case Looking::NotFound: Failed(l, "no logind session for this program (" + l.notFound + ")"); break;
    // Still looking: IdAnswered locks later, or NotFound reports the failure.
    default: l.lockWanted = true; break;
    }
}

bool SessionLockLookedUp(const SessionLock& l) { return l.looking == Looking::Found || l.looking == Looking::NotFound; }

void AskForLockers(SessionLock& l)
{
    // i is both the index into kLockers and the number Done hands back in OwnerAnswered. A call
    // that cannot be sent is taken off at once, or LockersAnswered would stay false.
    for (uint32_t i = 0; i < 2; ++i) {
        BusAsk* ask = l.lockerAsks.Add(&l, i);
        if (!CallBus(*l.session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", OwnerAnswered, ask, kAnswerMicroseconds, "s", kLockers[i]))
            l.lockerAsks.Done(ask);
    }
}

// Also true before AskForLockers has been called, so it means something only after that.
bool LockersAnswered(const SessionLock& l) { return l.lockerAsks.onTheirWay.empty(); }

std::string DescribeSessionLock(const SessionLock& l)
{
    if (l.looking != Looking::Found)
        return "no logind session for this program (" + (l.notFound.empty() ? "logind did not answer" : l.notFound) +
               "): lock = yes cannot lock";
    std::string line = "the logind session " + l.id + "; ";
    if (l.lockers.empty())
        return line +
               "no locker known to answer on the session bus (one that only listens to logind's Lock, as "
               "swayidle's lock command does, is not seen)";
    line += "a locker answers there: " + l.lockers.front();
    // Lockers are listed in the order their answers came, which need not be that of kLockers.
    for (size_t i = 1; i < l.lockers.size(); ++i) line += ", " + l.lockers[i];
    return line;
}
