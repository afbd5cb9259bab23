// The session's services for --idle: the idle cycle between the backend and the buses.
#include "linux/session_services.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "linux/run_support.h"

#ifdef BRIMBLET_SD_BUS
#include "linux/dbus_link.h"
#include "linux/desktop_inhibitors.h"
#include "linux/gnome_idle.h"
#include "linux/logind_inhibitors.h"
#include "linux/screen_saver_service.h"
#include "linux/session_lock.h"
#endif

// Carries the idle cycle between the backend's show calls and the D-Bus sources. Events reach
// HearIdle from the backend, a bus callback or a deadline that has passed; the cycle turns each
// into an action and Carry performs it, and the answers to what it asks come back through the bus
// callbacks into Carry again. The caller's loop takes SessionServicesPollFd before each poll() and
// runs ProcessSessionServices after it, which drives both buses and the two deadlines. The bus
// callbacks hold this object's address, so it must outlive the buses.
struct SessionServices {
    SessionServicesCalls calls;
    IdleCycle cycle;
    int64_t lockDeadline;  // milliseconds on the monotonic clock; 0: none
    // Same clock, 0 for none: when InhibitorsMayChange is next raised without an outside event.
    int64_t recheckDue;
    std::string noLock;  // why a lock cannot even be asked for
#ifdef BRIMBLET_SD_BUS
    // Both links reach libsystemd's functions through this table, so it is unloaded only after
    // they are closed.
    SdBus sd;
    BusLink session, system;
    int epoll;
    short watchedEvents[2];  // what the epoll waits for on each bus, to change only when it changes
    GnomeIdle* gnomeIdle;
    DesktopInhibitors* gnomeManager;
    DesktopInhibitors* powerManagement;
    ScreenSaverService* screenSaver;
    LogindInhibitors* logind;
    SessionLock* lock;
#endif
};

namespace {

int64_t NowMilliseconds() { return MonotonicNow() / 1000000; }

// The four sources are used unchecked, so the cycle may ask only once StartSessionServices has
// made them. The round is passed by value: each source gets the same number here even if an answer
// moves the cycle on meanwhile.
void AskEverySource(SessionServices& s, uint32_t round)
{
#ifdef BRIMBLET_SD_BUS
    AskDesktopInhibitors(*s.gnomeManager, round);
    AskScreenSaverInhibits(*s.screenSaver, round);
    AskDesktopInhibitors(*s.powerManagement, round);
    AskLogindInhibitors(*s.logind, round);
#else
    (void)s;
    (void)round;
#endif
}

void Carry(SessionServices& s, IdleAction action);

void StartLock(SessionServices& s)
{
    // Set before the lock is asked for: a failure goes into a nested Carry, whose EndShow clears
    // the deadline. Set afterwards, it would be left running with no show to end.
    s.lockDeadline = NowMilliseconds() + kLockConfirmMilliseconds;
#ifdef BRIMBLET_SD_BUS
    if (s.lock != nullptr) {
        LockTheSession(*s.lock);
        return;
    }
#endif
    Carry(s, LockFailed(s.cycle, s.noLock));
}

void TellActive(SessionServices& s, bool active)
{
#ifdef BRIMBLET_SD_BUS
    // Null where libsystemd could not be loaded, and while StartSessionServices has not yet come
    // to it.
    if (s.screenSaver != nullptr) TellScreenSaverActive(*s.screenSaver, active);
#else
    (void)s;
    (void)active;
#endif
}

// Carries the cycle's action out, says what it has to say, and keeps the watches and the
// timers that the phase needs.
void Carry(SessionServices& s, IdleAction action)
{
    switch (action) {
    case IdleAction::Nothing: break;
    case IdleAction::Show: s.calls.show(s.calls.context); break;
    case IdleAction::EndShow:
        s.lockDeadline = 0;
        s.calls.endShow(s.calls.context);
        break;
    case IdleAction::AskInhibitors: AskEverySource(s, s.cycle.askRound); break;
    case IdleAction::LockSession: StartLock(s); break;
    }
    // Also a show taken away, which the backend ended itself.
    TellActive(s, IdleCycleShowing(s.cycle));
    // StartLock may have run a nested Carry by now, so what follows reads the cycle afresh instead
    // of relying on the action passed in.
    const std::string report = TakeIdleReport(s.cycle);
    if (!report.empty()) std::fputs(report.c_str(), stderr);
    // A recheck already running keeps its time. Carry runs on every event, and a new time at each
    // would put the recheck off for as long as events keep coming.
    if (!IdleCycleRechecks(s.cycle))
        s.recheckDue = 0;
    else if (s.recheckDue == 0)
        s.recheckDue = NowMilliseconds() + kInhibitorRecheckMilliseconds;
#ifdef BRIMBLET_SD_BUS
    if (s.gnomeIdle != nullptr && IdleCycleWantsActivity(s.cycle)) WatchGnomeActivity(*s.gnomeIdle);
#endif
}

#ifdef BRIMBLET_SD_BUS
SessionServices& Of(void* context) { return *static_cast<SessionServices*>(context); }

// The null is the context: StartSessionServices copies this table and puts its own object there,
// which Of turns back into SessionServices.
const BusEvents kEvents = {
    nullptr,
    [](void* context, IdleEvent event) { HearIdle(Of(context), event); },
    [](void* context, const InhibitorAnswer& answer) {
        SessionServices& s = Of(context);
        Carry(s, AnswerInhibitorAsk(s.cycle, answer));
    },
    [](void* context, const std::string& why) {
        SessionServices& s = Of(context);
        Carry(s, LockFailed(s.cycle, why));
    },
};

// Each bus's fd in the one that the caller polls, with the events it waits for now.
void WatchBusFd(SessionServices& s, BusLink& link, bool adding)
{
    if (link.bus == nullptr) return;
    // Slot 0 is the session bus, slot 1 the system bus. Being a reference, it also records the new
    // events for the next comparison, which spares an epoll_ctl call when nothing changed.
    short& was = s.watchedEvents[&link == &s.session ? 0 : 1];
    const short events = BusPollEvents(link);
    if (!adding && events == was) return;
    was = events;
    epoll_event watched = {};
    // The poll() bits can be handed on as they are, since Linux gives POLLIN and EPOLLIN, and
    // POLLOUT and EPOLLOUT, the same values.
    watched.events = static_cast<uint32_t>(events);
    watched.data.ptr = &link;
    epoll_ctl(s.epoll, adding ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, link.sd->getFd(link.bus), &watched);
}

// A lost bus is given up; the asks on their way there will not be answered, so every source
// is asked again (those there answer no at once).
void GiveUpBus(SessionServices& s, BusLink& link)
{
    // Before the close, because the fd is asked of the bus that is about to go.
    epoll_ctl(s.epoll, EPOLL_CTL_DEL, link.sd->getFd(link.bus), nullptr);
    CloseBusLink(link);
    HearIdle(s, IdleEvent::InhibitorsMayChange);
}
#endif

}  // namespace

SessionServices* StartSessionServices(const SessionServicesSetup& setup, const SessionServicesCalls& calls,
                                      std::string& failure)
{
    // The empty braces make every pointer null and both deadlines 0, which the null checks and
    // EndSessionServices rely on.
    SessionServices* s = new SessionServices{};
    s->calls = calls;
    s->cycle = StartIdleCycle(setup.locksSession);
#ifndef BRIMBLET_SD_BUS
    s->noLock = "this brimblet was built without libsystemd, which locking needs";
    if (setup.gnomeIdle == GnomeIdleUse::Needed) {
        failure = setup.noIdleTime;
        delete s;
        return nullptr;
    }
    return s;
#else
    // Not left at 0, which is a valid fd; ChangeSessionLocking also reads -1 as no libsystemd.
    s->epoll = -1;
    std::string unloaded;
    if (!LoadSdBus(s->sd, unloaded)) {
        s->noLock = unloaded;
        if (setup.gnomeIdle != GnomeIdleUse::Needed) return s;  // nothing to ask, as without libsystemd at build
        failure = unloaded;
        delete s;
        return nullptr;
    }
    BusEvents events = kEvents;
    events.context = s;
    const bool sessionBus = OpenBusLink(s->session, s->sd, false, events);
    OpenBusLink(s->system, s->sd, true, events);
    // Only the session bus can fail the start, and only where the idle time must come from it. The
    // system bus may have been opened by now, so EndSessionServices cleans up here, not a bare
    // delete.
    if (setup.gnomeIdle == GnomeIdleUse::Needed && !sessionBus) {
        failure = setup.noIdleTime;
        EndSessionServices(s);
        return nullptr;
    }
    if (setup.gnomeIdle == GnomeIdleUse::Needed ||
        (setup.gnomeIdle == GnomeIdleUse::WhereThere && GnomeIdleMonitorThere(s->session)))
        s->gnomeIdle = WatchGnomeIdle(s->session, setup.idleMilliseconds, setup.noIdleTime);
    IdleCycle& c = s->cycle;
    s->gnomeManager = WatchDesktopInhibitors(s->session, kGnomeSessionManager,
                                             AddInhibitorSource(c, kGnomeSessionManager.sourceName, true));
    s->screenSaver =
        StartScreenSaverService(s->session, AddInhibitorSource(c, "an org.freedesktop.ScreenSaver inhibit", true));
    s->powerManagement = WatchDesktopInhibitors(s->session, kPowerManagementInhibit,
                                                AddInhibitorSource(c, kPowerManagementInhibit.sourceName, true));
    s->logind = WatchLogindInhibitors(s->system, AddInhibitorSource(c, "logind's idle inhibitor", false));
    if (setup.locksSession) s->lock = StartSessionLock(s->system, s->session);
    // Comes after the early returns, so a value of 0 or more also means that the sources above
    // have been made.
    s->epoll = epoll_create1(EPOLL_CLOEXEC);
    WatchBusFd(*s, s->session, true);
    WatchBusFd(*s, s->system, true);
    return s;
#endif
}

void EndSessionServices(SessionServices* s)
{
    if (s == nullptr) return;
#ifdef BRIMBLET_SD_BUS
    // The buses first: their slots point into what follows.
    CloseBusLink(s->session);
    CloseBusLink(s->system);
    if (s->epoll >= 0) close(s->epoll);
    EndGnomeIdle(s->gnomeIdle);
    EndDesktopInhibitors(s->gnomeManager);
    EndDesktopInhibitors(s->powerManagement);
    EndScreenSaverService(s->screenSaver);
    EndLogindInhibitors(s->logind);
    EndSessionLock(s->lock);
    UnloadSdBus(s->sd);
#endif
    delete s;
}

bool WatchesGnomeIdle(const SessionServices& s)
{
#ifdef BRIMBLET_SD_BUS
    return s.gnomeIdle != nullptr;
#else
    (void)s;
    return false;
#endif
}

void ChangeSessionIdleTime(SessionServices& s, uint32_t idleMilliseconds)
{
#ifdef BRIMBLET_SD_BUS
    if (s.gnomeIdle != nullptr) ChangeGnomeIdleTime(*s.gnomeIdle, idleMilliseconds);
#else
    (void)s;
    (void)idleMilliseconds;
#endif
}

// Without libsystemd no lock is made, and StartLock goes on failing with noLock.
void ChangeSessionLocking(SessionServices& s, bool locksSession)
{
    s.cycle.locksSession = locksSession;
#ifdef BRIMBLET_SD_BUS
    // Once made, the lock stays (its matches on the buses point to it) and is only not asked.
    if (locksSession && s.lock == nullptr && s.epoll >= 0) s.lock = StartSessionLock(s.system, s.session);
#endif
}

void HearIdle(SessionServices& s, IdleEvent event) { Carry(s, AdvanceIdleCycle(s.cycle, event)); }

// The wait is the shortest of both deadlines and what the buses ask for. With now at 1000, a lock
// deadline of 1500, no recheck and a bus wait of 200, it goes from -1 to 500 and then to 200.
pollfd SessionServicesPollFd(SessionServices& s, int& waitMilliseconds)
{
    const int64_t now = NowMilliseconds();
    waitMilliseconds = -1;
    for (const int64_t due : {s.lockDeadline, s.recheckDue}) {
        if (due == 0) continue;
        // A passed deadline gives 0, so poll() returns at once. The cap, about 12 days, keeps the
        // value within an int; waking early does no harm, as ProcessSessionServices compares the
        // clock again.
        const int left = due <= now ? 0 : static_cast<int>(std::min<int64_t>(due - now, 1 << 30));
        if (waitMilliseconds < 0 || left < waitMilliseconds) waitMilliseconds = left;
    }
    pollfd fd = {-1, POLLIN, 0};
#ifdef BRIMBLET_SD_BUS
    for (BusLink* link : {&s.session, &s.system}) {
        if (link->bus == nullptr) continue;
        WatchBusFd(s, *link, false);
        const int busWait = BusWaitMilliseconds(*link);
        if (busWait >= 0 && (waitMilliseconds < 0 || busWait < waitMilliseconds)) waitMilliseconds = busWait;
        // An epoll fd turns readable when anything it watches is ready, so POLLIN is enough even
        // while a bus waits to write.
        fd.fd = s.epoll;
    }
#endif
    return fd;
}

bool ProcessSessionServices(SessionServices& s, std::string& failure)
{
#ifdef BRIMBLET_SD_BUS
    if (s.session.bus != nullptr && !ProcessBusLink(s.session)) {
        // Without GNOME's monitor the backend still tells the idle time, so the loss costs only
        // this bus's services.
        if (s.gnomeIdle != nullptr) {
            failure = "lost the session bus";
            return false;
        }
        GiveUpBus(s, s.session);
    }
    if (s.system.bus != nullptr && !ProcessBusLink(s.system)) GiveUpBus(s, s.system);
    if (s.gnomeIdle != nullptr && !GnomeIdleFailure(*s.gnomeIdle).empty()) {
        failure = GnomeIdleFailure(*s.gnomeIdle);
        return false;
    }
#else
    (void)failure;
#endif
    // Read after the buses, so a lock confirmed in this same call is heard before its timeout is
    // judged.
    const int64_t now = NowMilliseconds();
    if (s.lockDeadline != 0 && now >= s.lockDeadline) {
        // Cleared before the event is heard, since carrying it out may set a new deadline that a
        // later clearing would wipe.
        s.lockDeadline = 0;
        HearIdle(s, IdleEvent::LockTimedOut);
    }
    if (s.recheckDue != 0 && now >= s.recheckDue) {
        // Carry starts a new recheck only from 0; a passed time left here would make every later
        // poll() return at once.
        s.recheckDue = 0;
        HearIdle(s, IdleEvent::InhibitorsMayChange);
    }
    return true;
}

// Opens buses of its own and runs a small loop until both lookups are over or ten seconds have
// passed, so it needs no running SessionServices.
std::string DescribeLockReadiness()
{
#ifndef BRIMBLET_SD_BUS
    return "this brimblet was built without libsystemd: lock = yes cannot lock";
#else
    SdBus sd;
    std::string failure;
    if (!LoadSdBus(sd, failure)) return failure + ": lock = yes cannot lock";
    const BusEvents quiet = {nullptr, [](void*, IdleEvent) {}, [](void*, const InhibitorAnswer&) {},
                             [](void*, const std::string&) {}};
    BusLink session, system;
    OpenBusLink(session, sd, false, quiet);
    OpenBusLink(system, sd, true, quiet);
    SessionLock* lock = StartSessionLock(system, session);
    AskForLockers(*lock);
    // Every answer comes within the calls' own timeouts; this is for a bus that never reads.
    const int64_t giveUp = NowMilliseconds() + 10000;
    while (!(SessionLockLookedUp(*lock) && LockersAnswered(*lock)) && NowMilliseconds() < giveUp) {
        pollfd fds[2];
        nfds_t count = 0;
        // At most 100 ms a turn, so the time limit is looked at even when the buses stay silent.
        // With no bus open, count is 0 and poll() merely sleeps.
        int wait = 100;
        for (BusLink* link : {&session, &system}) {
            if (link->bus == nullptr) continue;
            fds[count++] = {sd.getFd(link->bus), BusPollEvents(*link), 0};
            const int busWait = BusWaitMilliseconds(*link);
            if (busWait >= 0 && busWait < wait) wait = busWait;
        }
        poll(fds, count, wait);
        for (BusLink* link : {&session, &system})
            if (!ProcessBusLink(*link)) CloseBusLink(*link);
    }
    const std::string line = DescribeSessionLock(*lock);
    // Same order as in EndSessionServices: buses, then the lock they point to, then the library.
    CloseBusLink(session);
    CloseBusLink(system);
    EndSessionLock(lock);
    UnloadSdBus(sd);
    return line;
#endif
}
