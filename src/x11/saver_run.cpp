// The run and its event loop.
#include "x11/saver_run.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "linux/run_support.h"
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

void HandlePendingEvents(DisplayConnection& c, Screens& screens)
{
    while (AllRunning(screens) && c.x->pending(c.display) > 0) {
        XEvent event;
        c.x->nextEvent(c.display, &event);
        HandleXEvent(ScreenOf(screens, event), event);
    }
    if (c.goneWindow == None) return;
    for (SaverScreen& s : screens)
        if (s.window.id == c.goneWindow) NoticeWindowGone(s);
}

// Until a session quits (it is closed or its window goes) and with it the others, or a
// signal ends them, or the frames asked for are drawn (then `told`).
int RunEventLoop(DisplayConnection& c, Screens& screens, const ProgramOptions& options, bool& told)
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
    pollfd waitFor[2] = {{x.connectionNumber(c.display), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    for (;;) {
        HandlePendingEvents(c, screens);
        const std::string error = TakeUnexpectedError(c);
        if (!error.empty()) {
            EndAll(screens);
            return FailRun(error);
        }
        if (TakeEndSignal() || (options.frameLimited && screens.front().session.framesDrawn >= options.frameLimit)) {
            told = true;
            EndAll(screens);
        }
        if (!AllRunning(screens)) {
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
        poll(waitFor, 2, wait);
    }
}

// Full screen covers every screen of the display, the default one first (it holds the
// grabs); every other mode draws on the default screen alone.
size_t ScreensCovered(const DisplayConnection& c, const ProgramOptions& options)
{
    return options.mode == ProgramMode::FullScreen ? static_cast<size_t>(c.x->screenCount(c.display)) : 1;
}

// `screens` holds ScreensCovered of them, fresh.
int RunOn(DisplayConnection& c, Screens& screens, const ProgramOptions& options, bool& told)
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
    return RunEventLoop(c, screens, options, told);
}

// --- --idle ----------------------------------------------------------------------------------

// Where --idle's idle time comes from on X11, and the cycle it drives. The source is chosen in
// one place, StartIdleSource: the X server's own screen-saver timer. (Under GNOME, whose
// settings daemon manages that timer itself, the session's idle monitor is to take its place
// there, leaving the server's settings alone.)
struct IdleSource {
    ServerSaverTimer serverSaver;
    IdleCycle cycle;
};

bool StartIdleSource(IdleSource& idle, DisplayConnection& c, const ProgramOptions& options, std::string& failure)
{
    idle.cycle = StartIdleCycle(false);
    return TakeServerSaverTimer(idle.serverSaver, c, options.idleSeconds, failure);
}

// Every way the run ends passes here: the server's settings are put back.
void EndIdleSource(IdleSource& idle) { GiveServerSaverTimerBack(idle.serverSaver); }

// What the source heard in an event of the connection, through the cycle; Nothing for an
// event that is not the source's.
IdleAction HearIdleSource(IdleSource& idle, const XEvent& event)
{
    IdleEvent heard;
    return HearServerSaver(idle.serverSaver, event, heard) ? AdvanceIdleCycle(idle.cycle, heard) : IdleAction::Nothing;
}

// The idle time reached before the start counts as reached now.
IdleAction HearIdleSourceAtStart(IdleSource& idle)
{
    return ServerSaverOn(idle.serverSaver) ? AdvanceIdleCycle(idle.cycle, IdleEvent::Idle) : IdleAction::Nothing;
}

// Full screen on every screen until input ends it; `told` when a signal or the frames asked
// for end the run instead.
int ShowOnEveryScreen(DisplayConnection& c, IdleSource& idle, const ProgramOptions& show, bool& told)
{
    Screens screens(ScreensCovered(c, show));
    const int status = RunOn(c, screens, show, told);
    bool gone = false;
    for (SaverScreen& s : screens) {
        gone = gone || s.windowGone;
        CloseSaverScreen(s);
    }
    // At once: the input that ended the show began a new stretch.
    if (status == 0 && !told) AdvanceIdleCycle(idle.cycle, gone ? IdleEvent::ShowTakenAway : IdleEvent::ShowEnded);
    return status;
}

// Between shows: the connection's events to the source until it asks for a show, then the
// wait, with no timeout, for the connection or a signal.
int WatchIdleTime(DisplayConnection& c, IdleSource& idle, const ProgramOptions& options)
{
    const XCalls& x = *c.x;
    ProgramOptions show = options;
    show.mode = ProgramMode::FullScreen;
    IdleAction action = HearIdleSourceAtStart(idle);
    for (;;) {
        const std::string error = TakeUnexpectedError(c);
        if (!error.empty()) return FailRun(error);
        if (TakeEndSignal()) return 0;
        TakeSignal(SignalRequest::NewFlight);  // no flight on show: nothing to start again
        while (action != IdleAction::Show && x.pending(c.display) > 0) {
            XEvent event;
            x.nextEvent(c.display, &event);
            action = HearIdleSource(idle, event);
        }
        if (action == IdleAction::Show) {
            action = IdleAction::Nothing;
            bool told = false;
            const int status = ShowOnEveryScreen(c, idle, show, told);
            if (status != 0 || told) return status;
            continue;
        }
        pollfd waitFor[2] = {{x.connectionNumber(c.display), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
        x.waitForEvents(waitFor, 2, -1);
    }
}

// --idle: the show whenever the idle source says the session has been idle long enough, until
// input ends it, then the wait again; until a signal ends the run.
int RunIdle(DisplayConnection& c, const ProgramOptions& options)
{
    IdleSource idle;
    std::string failure;
    if (!StartIdleSource(idle, c, options, failure)) return FailRun(failure);
    const int status = WatchIdleTime(c, idle, options);
    EndIdleSource(idle);
    return status;
}

}  // namespace

int RunSaver(const ProgramOptions& options, const XCalls& x)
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
        options.mode == ProgramMode::Idle ? RunIdle(connection, options) : RunOn(connection, screens, options, told);
    CloseConnection(connection);
    return status;
}
