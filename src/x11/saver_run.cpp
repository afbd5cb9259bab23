// The run and its event loop.
#include "x11/saver_run.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linux/run_support.h"
#include "linux/session_services.h"
#include "linux/settings_file_watch.h"
#include "linux/signal_pipe.h"
#include "saver/frame_clock.h"
#include "saver/idle_cycle.h"
#include "x11/saver_screen.h"
#include "x11/server_saver.h"

namespace {

using Screens = std::vector<SaverScreen>;

// The screen whose window or root the event is about; input grabbed for the first screen
// may come for another window of the display, and is the first screen's.
SaverScreen& ScreenOf(Screens& screens, const XEvent& event)
{
    for (SaverScreen& s : screens)
        if (event.xany.window == s.window.id || event.xany.window == s.window.root) return s;
    return screens.front();
}

bool AllRunning(const Screens& screens)
{
    for (const SaverScreen& s : screens)
        if (!s.running) return false;
    return true;
}

void EndAll(Screens& screens)
{
    for (SaverScreen& s : screens)
        if (s.running) EndSaverScreen(s);
}

// --- --idle's source ---------------------------------------------------------------------------

// Where --idle's idle time comes from on X11, and the session's services with the cycle that
// it drives. The source is chosen in one place, StartIdleSource: the X server's own
// screen-saver timer; or under GNOME, whose settings daemon manages that timer itself,
// GNOME's idle monitor on the session bus, and the server's settings are left alone. The
// cycle's show and its end come as the services' calls, carried out by the loops.
struct IdleSource {
    ServerSaverTimer serverSaver;  // taken unless GNOME's idle monitor tells the idle time
    SessionServices* services = nullptr;
    bool showAsked = false;  // between shows: a show is to begin
    bool endAsked = false;   // during a show: it is to end
};

// GNOME is among the desktops that XDG_CURRENT_DESKTOP names ("ubuntu:GNOME").
bool UnderGnome()
{
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktops == nullptr) return false;
    for (const char* at = desktops;; ++at) {
        const char* end = std::strchr(at, ':');
        const size_t length = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
        if (length == 5 && std::strncmp(at, "GNOME", 5) == 0) return true;
        if (end == nullptr) return false;
        at = end;
    }
}

IdleSource& SourceOf(void* context) { return *static_cast<IdleSource*>(context); }

bool StartIdleSource(IdleSource& idle, DisplayConnection& c, const ProgramOptions& options, std::string& failure)
{
    const SessionServicesSetup setup = {
        options.lockSession, UnderGnome() ? GnomeIdleUse::WhereThere : GnomeIdleUse::Never, options.idleSeconds * 1000,
        "GNOME's idle monitor org.gnome.Mutter.IdleMonitor gives no idle watch"};
    const SessionServicesCalls calls = {&idle, [](void* i) { SourceOf(i).showAsked = true; },
                                        [](void* i) { SourceOf(i).endAsked = true; }};
    idle.services = StartSessionServices(setup, calls, failure);
    if (idle.services == nullptr) return false;
    if (WatchesGnomeIdle(*idle.services) || TakeServerSaverTimer(idle.serverSaver, c, options.idleSeconds, failure))
        return true;
    EndSessionServices(idle.services);
    idle.services = nullptr;
    return false;
}

// Every way the run ends passes here: the server's settings are put back.
void EndIdleSource(IdleSource& idle)
{
    GiveServerSaverTimerBack(idle.serverSaver);
    EndSessionServices(idle.services);
}

void HearIdle(IdleSource& idle, IdleEvent event) { HearIdle(*idle.services, event); }

// An event of the connection that is the server's saver turning on or off, heard by the cycle;
// false for every other event.
bool HearIdleSource(IdleSource& idle, const XEvent& event)
{
    IdleEvent heard;
    if (!idle.serverSaver.taken || !HearServerSaver(idle.serverSaver, event, heard)) return false;
    HearIdle(idle, heard);
    return true;
}

// The idle time reached before the start counts as reached now.
void HearIdleSourceAtStart(IdleSource& idle)
{
    if (idle.serverSaver.taken && ServerSaverOn(idle.serverSaver)) HearIdle(idle, IdleEvent::Idle);
}

// The session's services' part in a wait: their buses' fd, and `wait` shortened to theirs.
pollfd SessionServicesWait(IdleSource& idle, int& wait)
{
    int theirs;
    const pollfd fd = SessionServicesPollFd(*idle.services, theirs);
    if (theirs >= 0 && (wait < 0 || theirs < wait)) wait = theirs;
    return fd;
}

// Input ended the show (a screen's session approved its close): the cycle ends it, or keeps
// it up until the session is locked, flying on, with the keyboard and the pointer still
// grabbed and input doing nothing.
void HearShowEnded(IdleSource& idle, Screens& screens)
{
    bool ended = false;
    for (SaverScreen& s : screens) {
        ended = ended || s.closeApproved;
        s.closeApproved = false;
    }
    if (!ended) return;
    HearIdle(idle, IdleEvent::ShowEnded);
    if (idle.endAsked) return;
    for (SaverScreen& s : screens) WatchInputAfresh(s.session, false);
}

// The connection's events to the screens, or to --idle's source where they are its own.
void HandlePendingEvents(DisplayConnection& c, Screens& screens, IdleSource* idle)
{
    while (AllRunning(screens) && c.x->pending(c.display) > 0) {
        XEvent event;
        c.x->nextEvent(c.display, &event);
        if (idle == nullptr || !HearIdleSource(*idle, event)) HandleXEvent(ScreenOf(screens, event), event);
    }
    if (c.goneWindow == None) return;
    for (SaverScreen& s : screens)
        if (s.window.id == c.goneWindow) NoticeWindowGone(s);
}

// Until a session quits (it is closed or its window goes) and with it the others, or a
// signal ends them, or the frames asked for are drawn (then `told`); with --idle's `idle`,
// until the cycle ends the show, with the session's services in the wait.
int RunEventLoop(DisplayConnection& c, Screens& screens, const ProgramOptions& options, bool& told, IdleSource* idle)
{
    const XCalls& x = *c.x;
    // Unpaced, a frame waits until the server has drawn the last one, so that it is never
    // flooded, but only once it is stepped (see DisplayConnection::frameInFlight): the
    // server draws one frame while the next is stepped. Otherwise the interval paces them.
    const bool oneFrameInFlight = options.unpaced;
    auto startClock = [&options] {
        return options.unpaced ? StartUnpacedFrameClock(MonotonicNow())
                               : StartFrameClock(options.settings.speed, MonotonicNow());
    };
    FrameClock clock = startClock();
    FpsMeter meter = StartFpsMeter(MonotonicNow());
    pollfd waitFor[3] = {{x.connectionNumber(c.display), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}, {-1, POLLIN, 0}};
    for (;;) {
        HandlePendingEvents(c, screens, idle);
        const std::string error = TakeUnexpectedError(c);
        if (!error.empty()) {
            EndAll(screens);
            return FailRun(error);
        }
        if (idle != nullptr) {
            // Every time round, as unpaced frames come without a wait.
            std::string failure;
            if (!ProcessSessionServices(*idle->services, failure)) {
                EndAll(screens);
                return FailRun(failure);
            }
            HearShowEnded(*idle, screens);
        }
        if (TakeEndSignal() || (options.frameLimited && screens.front().session.framesDrawn >= options.frameLimit)) {
            told = true;
            EndAll(screens);
        }
        if (!AllRunning(screens) || (idle != nullptr && idle->endAsked)) {
            EndAll(screens);
            return 0;
        }
        if (TakeSignal(SignalRequest::NewFlight)) {
            for (SaverScreen& s : screens) StartNewFlight(s);
            clock = startClock();  // its first frame at once, as at the start
        }

        const int64_t now = MonotonicNow();
        // A report that cannot be written (stderr closed or full) is dropped.
        if (options.showFps && now >= FpsReportDue(meter))
            std::fprintf(stderr, "brimblet: %.1f frames/s\n", TakeFpsReport(meter, now));
        if (FrameDue(clock, now)) {
            for (SaverScreen& s : screens) DeliverFrame(s);
            CountFrame(meter);
            AdvanceFrameClock(clock, now);
            x.flush(c.display);
            c.frameInFlight = oneFrameInFlight;
            continue;
        }
        if (x.eventsQueued(c.display, QueuedAfterFlush) > 0) continue;
        int wait = WaitMilliseconds(clock.deadline, now);
        if (options.showFps) wait = std::min(wait, WaitMilliseconds(FpsReportDue(meter), now));
        if (idle != nullptr) waitFor[2] = SessionServicesWait(*idle, wait);
        poll(waitFor, 3, wait);
    }
}

// Full screen covers every screen of the display, the default one first (it holds the
// grabs); every other mode draws on the default screen alone.
size_t ScreensCovered(const DisplayConnection& c, const ProgramOptions& options)
{
    return options.mode == ProgramMode::FullScreen ? static_cast<size_t>(c.x->screenCount(c.display)) : 1;
}

// `screens` holds ScreensCovered of them, fresh; `idle` for --idle's show.
int RunOn(DisplayConnection& c, Screens& screens, const ProgramOptions& options, bool& told, IdleSource* idle = nullptr)
{
    const int all = c.x->screenCount(c.display);
    const int count = static_cast<int>(screens.size());
    const int first = c.x->defaultScreen(c.display);
    std::string failure;
    for (int i = 0; i < count; ++i)
        if (!OpenSaverScreen(screens[static_cast<size_t>(i)], c, options, (first + i) % all, i == 0, failure))
            return FailRun(failure);
    for (SaverScreen& s : screens) {
        if (StartSaverScreen(s, options)) continue;
        EndAll(screens);
        return FailRun("cannot make a flock of " + std::to_string(options.settings.BeeCount) + " bees");
    }
    return RunEventLoop(c, screens, options, told, idle);
}

// --- --idle ----------------------------------------------------------------------------------

// Full screen on every screen until the cycle ends it; `told` when a signal or the frames
// asked for end the run instead.
int ShowOnEveryScreen(DisplayConnection& c, IdleSource& idle, const ProgramOptions& show, bool& told)
{
    Screens screens(ScreensCovered(c, show));
    for (SaverScreen& s : screens) s.handsCloseOver = true;
    idle.endAsked = false;
    const int status = RunOn(c, screens, show, told, &idle);
    for (SaverScreen& s : screens) CloseSaverScreen(s);
    // Ended from outside (a window destroyed), not by the cycle.
    if (status == 0 && !told && !idle.endAsked) HearIdle(idle, IdleEvent::ShowTakenAway);
    return status;
}

// The settings file read again, between shows: the idle source waits for the new idle time
// (where the server's timer takes it), the cycle locks or not, and the next show takes the
// flight's settings from `current`.
void TakeNewSettings(IdleSource& idle, SettingsFileWatch& settingsFile, ProgramOptions& current)
{
    const uint32_t before = current.idleSeconds;
    const uint32_t changes = TakeSettingsFileChanges(settingsFile, current);
    if (changes & kLockChanged) ChangeSessionLocking(*idle.services, current.lockSession);
    if (!(changes & kIdleTimeChanged)) return;
    if (WatchesGnomeIdle(*idle.services)) {
        ChangeSessionIdleTime(*idle.services, current.idleSeconds * 1000);
    } else if (!RetimeServerSaverTimer(idle.serverSaver, current.idleSeconds)) {
        std::fprintf(stderr,
                     "brimblet: an idle time of %u seconds is beyond the X server's screen-saver timer (at most %u): "
                     "the idle time stays %u seconds\n",
                     current.idleSeconds, kLongestServerSaverSeconds, before);
        current.idleSeconds = before;
    }
}

// Between shows: the connection's events to the source and the session's services' to the
// cycle until it asks for a show, then the wait for the connection, a signal, the buses or
// the settings file's folder, with no timeout unless the services have one.
int WatchIdleTime(DisplayConnection& c, IdleSource& idle, const ProgramOptions& options,
                  SettingsFileWatch& settingsFile)
{
    const XCalls& x = *c.x;
    ProgramOptions current = options;
    HearIdleSourceAtStart(idle);
    for (;;) {
        const std::string error = TakeUnexpectedError(c);
        if (!error.empty()) return FailRun(error);
        if (TakeEndSignal()) return 0;
        TakeSignal(SignalRequest::NewFlight);  // no flight on show: nothing to start again
        TakeNewSettings(idle, settingsFile, current);
        while (!idle.showAsked && x.pending(c.display) > 0) {
            XEvent event;
            x.nextEvent(c.display, &event);
            HearIdleSource(idle, event);
        }
        if (idle.showAsked) {
            idle.showAsked = false;
            ProgramOptions show = current;
            show.mode = ProgramMode::FullScreen;
            bool told = false;
            const int status = ShowOnEveryScreen(c, idle, show, told);
            if (status != 0 || told) return status;
            continue;
        }
        int wait = -1;
        pollfd waitFor[4] = {{x.connectionNumber(c.display), POLLIN, 0},
                             {EndSignalFd(), POLLIN, 0},
                             {},
                             {SettingsFileWatchFd(settingsFile), POLLIN, 0}};
        waitFor[2] = SessionServicesWait(idle, wait);
        x.waitForEvents(waitFor, 4, wait);
        std::string failure;
        if (!ProcessSessionServices(*idle.services, failure)) return FailRun(failure);
    }
}

// --idle: the show whenever the idle source says the session has been idle long enough, until
// input ends it, then the wait again, with the settings file read again whenever it changes;
// until a signal ends the run.
int RunIdle(DisplayConnection& c, const ProgramOptions& options, const SettingsFileSource& settingsFile)
{
    IdleSource idle;
    std::string failure;
    if (!StartIdleSource(idle, c, options, failure)) return FailRun(failure);
    SettingsFileWatch* watch = WatchSettingsFile(settingsFile);
    const int status = WatchIdleTime(c, idle, options, *watch);
    EndSettingsFileWatch(watch);
    EndIdleSource(idle);
    return status;
}

}  // namespace

int RunSaver(const ProgramOptions& options, const XCalls& x, const SettingsFileSource* settingsFile)
{
    if (!CatchEndSignals()) return FailRun("cannot make the signal pipe");
    DisplayConnection connection;
    if (!OpenConnection(connection, x)) {
        const std::string name = x.displayName(nullptr);
        return FailRun(name.empty() ? "cannot open display: DISPLAY is not set"
                                    : "cannot open display " + EchoedArgument(name.c_str()));
    }
    Screens screens(ScreensCovered(connection, options));
    bool told = false;
    const int status =
        options.mode == ProgramMode::Idle
            ? RunIdle(connection, options, settingsFile != nullptr ? *settingsFile : SettingsFileSource{})
            : RunOn(connection, screens, options, told);
    CloseConnection(connection);
    return status;
}
