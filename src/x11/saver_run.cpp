// The run and its event loop.
#include "x11/saver_run.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "linux/run_support.h"
#include "linux/signal_pipe.h"
#include "saver/frame_clock.h"
#include "saver/idle_cycle.h"
#include "x11/saver_screen.h"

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

// Waits for the connection (whose events are dropped: none are selected but errors) or a
// signal, for up to `milliseconds`.
void WaitIdle(DisplayConnection& c, uint32_t milliseconds)
{
    const XCalls& x = *c.x;
    while (x.pending(c.display) > 0) {
        XEvent dropped;
        x.nextEvent(c.display, &dropped);
    }
    pollfd waitFor[2] = {{x.connectionNumber(c.display), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    poll(waitFor, 2, static_cast<int>(std::min<uint32_t>(milliseconds, INT_MAX)));
}

// --idle: the server's idle time (MIT-SCREEN-SAVER), read when it could first have reached
// the threshold, and never in between; once there, the full screen until input ends it, then
// the wait again. A client that resets the idle time (XResetScreenSaver) holds the show off.
int RunIdle(DisplayConnection& c, const ProgramOptions& options)
{
    const XCalls& x = *c.x;
    int eventBase, errorBase;
    if (!x.screenSaverQueryExtension(c.display, &eventBase, &errorBase))
        return FailRun("the X server has no MIT-SCREEN-SAVER extension, which --idle needs on X11");
    ProgramOptions show = options;
    show.mode = ProgramMode::FullScreen;
    IdleCycle cycle = StartIdleCycle(false);
    IdleTimeWatch watch = StartIdleTimeWatch(options.idleSeconds * 1000);
    const Window root = x.rootWindow(c.display, x.defaultScreen(c.display));
    for (;;) {
        const std::string error = TakeUnexpectedError(c);
        if (!error.empty()) return FailRun(error);
        if (TakeEndSignal()) return 0;
        XScreenSaverInfo info = {};
        if (x.screenSaverQueryInfo(c.display, root, &info) == 0) return FailRun("the X server tells no idle time");
        const uint32_t idle = static_cast<uint32_t>(std::min<unsigned long>(info.idle, UINT32_MAX));
        const IdleTimeReading reading = ReadIdleTime(watch, MonotonicNow() / 1000000, idle);
        if (reading.active) AdvanceIdleCycle(cycle, IdleEvent::Active);
        if (reading.idle && AdvanceIdleCycle(cycle, IdleEvent::Idle) == IdleAction::Show) {
            Screens screens(ScreensCovered(c, show));
            bool told = false;
            const int status = RunOn(c, screens, show, told);
            bool gone = false;
            for (SaverScreen& s : screens) {
                gone = gone || s.windowGone;
                CloseSaverScreen(s);
            }
            if (status != 0 || told) return status;
            // At once: the input that ended the show began a new stretch.
            AdvanceIdleCycle(cycle, gone ? IdleEvent::ShowTakenAway : IdleEvent::ShowEnded);
            continue;
        }
        WaitIdle(c, reading.waitMilliseconds);
    }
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
