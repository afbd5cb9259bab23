// The run and its event loop.
#include "x11/saver_run.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "saver/frame_clock.h"
#include "x11/saver_screen.h"
#include "x11/signal_pipe.h"

namespace {

int64_t MonotonicNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int Fail(const std::string& reason)
{
    std::fprintf(stderr, "brimblet: %s\n", reason.c_str());
    return 1;
}

void HandlePendingEvents(DisplayConnection& c, SaverScreen& screen)
{
    while (screen.running && c.x->pending(c.display) > 0) {
        XEvent event;
        c.x->nextEvent(c.display, &event);
        HandleXEvent(screen, event);
    }
    if (screen.running && c.watchedWindowGone) NoticeWindowGone(screen);
}

// Until the session quits: it is closed, its window goes, a signal ends it, or the frames
// asked for are drawn.
int RunEventLoop(DisplayConnection& c, SaverScreen& screen, const ProgramOptions& options)
{
    const XCalls& x = *c.x;
    // At speed 0 the next frame waits until the server has taken the last one, so that
    // it is never flooded; otherwise the interval paces the frames.
    const bool syncEachFrame = options.settings.speed == 0;
    FrameClock clock = StartFrameClock(options.settings.speed, MonotonicNow());
    FpsMeter meter = StartFpsMeter(MonotonicNow());
    pollfd waitFor[2] = {{x.connectionNumber(c.display), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    for (;;) {
        HandlePendingEvents(c, screen);
        const std::string error = TakeUnexpectedError(c);
        if (!error.empty()) {
            EndSaverScreen(screen);
            return Fail(error);
        }
        if (screen.running && (TakeEndSignal() ||
                               (options.frameLimited && screen.session.framesDrawn >= options.frameLimit)))
            EndSaverScreen(screen);
        if (!screen.running) return 0;

        const int64_t now = MonotonicNow();
        if (options.showFps && now >= FpsReportDue(meter))
            std::fprintf(stderr, "brimblet: %.1f frames/s\n", TakeFpsReport(meter, now));
        if (FrameDue(clock, now)) {
            DeliverFrame(screen);
            CountFrame(meter);
            AdvanceFrameClock(clock, now);
            if (syncEachFrame) x.sync(c.display, False);
            else x.flush(c.display);
            continue;
        }
        if (x.eventsQueued(c.display, QueuedAfterFlush) > 0) continue;
        int wait = WaitMilliseconds(clock.deadline, now);
        if (options.showFps) wait = std::min(wait, WaitMilliseconds(FpsReportDue(meter), now));
        poll(waitFor, 2, wait);
    }
}

int RunOn(DisplayConnection& c, const ProgramOptions& options)
{
    SaverScreen screen;
    std::string failure;
    if (!OpenSaverScreen(screen, c, options, failure)) return Fail(failure);
    if (!StartSaverScreen(screen, options))
        return Fail("cannot make a flock of " + std::to_string(options.settings.BeeCount) + " bees");
    return RunEventLoop(c, screen, options);
}

}  // namespace

int RunSaver(const ProgramOptions& options, const XCalls& x)
{
    if (!CatchEndSignals()) return Fail("cannot make the signal pipe");
    DisplayConnection connection;
    if (!OpenConnection(connection, x)) {
        const std::string name = x.displayName(nullptr);
        return Fail(name.empty() ? "cannot open display: DISPLAY is not set" : "cannot open display '" + name + "'");
    }
    const int status = RunOn(connection, options);
    CloseConnection(connection);
    return status;
}
