// brimblet: the saver as a native X11 program. The command line picks the mode and the
// settings; the event loop waits in poll() on the X connection and the signal pipe until
// the next frame is due, and hands every event and frame to the session.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "saver/frame_clock.h"
#include "saver/program_options.h"
#include "settings/settings.h"
#include "x11/saver_drawing.h"
#include "x11/saver_window.h"
#include "x11/session_backend.h"
#include "x11/signal_pipe.h"
#include "x11/x_display.h"

#ifdef BRIMBLET_WAYLAND
#include "wayland/wayland_saver.h"
#endif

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

void HandlePendingEvents(Display* d)
{
    while (!QuitRequested() && XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        HandleXEvent(event);
        DeliverQueuedCloses();
    }
    if (!QuitRequested() && WatchedWindowGone()) DeliverWindowGone();
}

// Until the session quits, a signal ends the run, or the frames asked for are drawn.
int RunEventLoop(const ProgramOptions& options)
{
    Display* d = TheDisplay();
    // At speed 0 (or unpaced) the next frame waits until the server has taken the last
    // one, so that it is never flooded; otherwise the interval paces the frames.
    const bool syncEachFrame = saverSettings.speed == 0 || options.unpaced;
    FrameClock clock = StartFrameClock(options.unpaced ? 0 : saverSettings.speed, MonotonicNow());
    FpsMeter meter = StartFpsMeter(MonotonicNow());
    pollfd waitFor[2] = {{ConnectionNumber(d), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    for (;;) {
        HandlePendingEvents(d);
        const std::string error = TakeUnexpectedError();
        if (!error.empty()) return Fail(error);
        if (QuitRequested() || EndSignalArrived()) return 0;
        if (options.frameLimited && FramesDrawn() >= options.frameLimit) return 0;

        int64_t now = MonotonicNow();
        if (options.showFps && now >= FpsReportDue(meter))
            std::fprintf(stderr, "brimblet: %.1f frames/s\n", TakeFpsReport(meter, now));
        if (FrameDue(clock, now)) {
            DeliverFrame();
            DeliverQueuedCloses();
            CountFrame(meter);
            AdvanceFrameClock(clock, now);
            if (syncEachFrame) XSync(d, False);
            else XFlush(d);
            continue;
        }
        if (XEventsQueued(d, QueuedAfterFlush) > 0) continue;
        int wait = WaitMilliseconds(clock.deadline, now);
        if (options.showFps) wait = std::min(wait, WaitMilliseconds(FpsReportDue(meter), now));
        poll(waitFor, 2, wait);
    }
}

int Run(const ProgramOptions& options)
{
    saverSettings = options.settings;
    if (!CatchEndSignals()) return Fail("cannot make the signal pipe");
    if (OpenTheDisplay() == nullptr) {
        const std::string name = XDisplayName(nullptr);
        return Fail(name.empty() ? "cannot open display: DISPLAY is not set" : "cannot open display '" + name + "'");
    }
    std::string failure;
    if (!OpenSaverWindow(options, failure) || !PrepareDrawing(options, failure)) {
        CloseTheDisplay();
        return Fail(failure);
    }
    int status;
    if (!StartSession(options)) {
        status = Fail("cannot make a flock of " + std::to_string(saverSettings.BeeCount) + " bees");
    } else {
        status = RunEventLoop(options);
    }
    ReleaseDrawing();
    CloseTheDisplay();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const OptionsResult parsed = ParseProgramOptions(argc, argv);
    switch (parsed.verdict) {
    case OptionsVerdict::Help:
        std::fputs(ProgramUsage().c_str(), stdout);
        return 0;
    case OptionsVerdict::Version:
        std::puts("brimblet " BRIMBLET_VERSION);
        return 0;
    case OptionsVerdict::RefusedValue:
        std::fprintf(stderr, "brimblet: %s\n", parsed.message.c_str());
        return 2;
    case OptionsVerdict::UnknownOption:
        std::fprintf(stderr, "brimblet: %s\n%s", parsed.message.c_str(), ProgramUsage().c_str());
        return 2;
    case OptionsVerdict::Run:
        break;
    }
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    if (ChooseBackend(parsed.options, waylandDisplay != nullptr && *waylandDisplay != '\0') == ProgramBackend::Wayland) {
#ifdef BRIMBLET_WAYLAND
        return RunWaylandSaver(parsed.options);
#else
        // Chosen only from WAYLAND_DISPLAY, X11 serves as before; asked for, it is refused.
        if (parsed.options.backend == ProgramBackend::Wayland || parsed.options.mode == ProgramMode::Idle)
            return Fail("this brimblet was built without its Wayland backend");
#endif
    }
    return Run(parsed.options);
}
