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
// signal ends them, or the frames asked for are drawn.
int RunEventLoop(DisplayConnection& c, Screens& screens, const ProgramOptions& options)
{
    const XCalls& x = *c.x;
    // Unpaced, the next frame waits until the server has taken the last one, so that it is
    // never flooded; otherwise the interval paces the frames.
    const bool syncEachFrame = options.unpaced;
    FrameClock clock = options.unpaced ? StartUnpacedFrameClock(MonotonicNow())
                                       : StartFrameClock(options.settings.speed, MonotonicNow());
    FpsMeter meter = StartFpsMeter(MonotonicNow());
    pollfd waitFor[2] = {{x.connectionNumber(c.display), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    for (;;) {
        HandlePendingEvents(c, screens);
        const std::string error = TakeUnexpectedError(c);
        if (!error.empty()) {
            EndAll(screens);
            return FailRun(error);
        }
        if (TakeEndSignal() || (options.frameLimited && screens.front().session.framesDrawn >= options.frameLimit))
            EndAll(screens);
        if (!AllRunning(screens)) {
            EndAll(screens);
            return 0;
        }

        const int64_t now = MonotonicNow();
        // A report that cannot be written (stderr closed or full) is dropped.
        if (options.showFps && now >= FpsReportDue(meter))
            std::fprintf(stderr, "brimblet: %.1f frames/s\n", TakeFpsReport(meter, now));
        if (FrameDue(clock, now)) {
            for (SaverScreen& s : screens) DeliverFrame(s);
            CountFrame(meter);
            AdvanceFrameClock(clock, now);
            if (syncEachFrame)
                x.sync(c.display, False);
            else
                x.flush(c.display);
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
int RunOn(DisplayConnection& c, const ProgramOptions& options)
{
    const int all = c.x->screenCount(c.display);
    const int count = options.mode == ProgramMode::FullScreen ? all : 1;
    const int first = c.x->defaultScreen(c.display);
    Screens screens(static_cast<size_t>(count));
    std::string failure;
    for (int i = 0; i < count; ++i)
        if (!OpenSaverScreen(screens[static_cast<size_t>(i)], c, options, (first + i) % all, i == 0, failure))
            return FailRun(failure);
    for (SaverScreen& s : screens) {
        if (StartSaverScreen(s, options)) continue;
        EndAll(screens);
        return FailRun("cannot make a flock of " + std::to_string(options.settings.BeeCount) + " bees");
    }
    return RunEventLoop(c, screens, options);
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
    const int status = RunOn(connection, options);
    CloseConnection(connection);
    return status;
}
