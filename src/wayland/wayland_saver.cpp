// The Wayland backend's loop: it waits in poll() on the compositor's connection and the
// signal pipe until the next frame is due, turns input into the saver's decisions, steps
// each surface's flight on the speed clock and commits its pictures as the compositor
// takes them.
#include "wayland/wayland_saver.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "flight/canvas.h"
#include "flight/frame_plan.h"
#include "saver/frame_clock.h"
#include "saver/session.h"
#include "wayland/saver_surface.h"
#include "wayland/wayland_client.h"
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

struct WaylandSaver {
    const ProgramOptions* options;
    WaylandClient client;
    std::vector<SaverSurface*> surfaces;
    bool fullScreen;       // the mode covers the outputs (FullScreen, and Idle while it shows)
    bool showing;
    bool quit;
    bool pointerSeen;      // the baseline of the pointer's travel is known
    CursorPoint baseline;
    CanvasColours colours;
    FlightParameters parameters;
    SaverSurface* flightOwner;  // the surface the process's flight belongs to
    bool flightFailed;
    uint32_t framesDrawn;
    ext_idle_notification_v1* idleNotification;
    org_kde_kwin_idle_timeout* kdeIdleTimeout;
};

// --- each surface's flight ---------------------------------------------------------------

// A new drawing area: the flight set up for it, the picture cleared with Cls.
void SetUpFlightOn(WaylandSaver& w, SaverSurface& s)
{
    if (w.flightOwner != nullptr && w.flightOwner != &s) return;
    ReleaseFlight();
    const ProgramOptions& o = *w.options;
    const bool made = o.seeded ? InitFlightWithSeed(s.width, s.height, w.parameters, o.seed)
                               : InitFlight(s.width, s.height, w.parameters);
    if (!made) {
        w.flightFailed = true;
        return;
    }
    w.flightOwner = &s;
    if (o.settings.Cls != 0) FillSaverSurface(s, w.colours.black);
}

void DrawFrameOn(WaylandSaver& w, SaverSurface& s)
{
    if (w.flightOwner != &s) return;
    FramePlan plan;
    PlanFrame(plan, w.parameters);
    NoteDrawn(s, DrawFramePlan(s.canvas, plan, w.colours));
}

void ForgetSurface(WaylandSaver& w, SaverSurface* s)
{
    if (w.flightOwner == s) {
        ReleaseFlight();
        w.flightOwner = nullptr;
    }
    if (s->output != nullptr) s->output->user = nullptr;
    w.surfaces.erase(std::remove(w.surfaces.begin(), w.surfaces.end(), s), w.surfaces.end());
    DestroySaverSurface(s);
}

// --- the modes -------------------------------------------------------------------------------

void CoverOutput(WaylandSaver& w, WaylandOutput& output)
{
    if (output.user != nullptr) return;
    const SurfaceRole role = w.client.layerShell != nullptr ? SurfaceRole::Overlay : SurfaceRole::FullScreenWindow;
    SaverSurface* s = CreateSaverSurface(w.client, role, &output);
    if (s == nullptr) return;
    output.user = s;
    w.surfaces.push_back(s);
}

void ShowFullScreen(WaylandSaver& w)
{
    w.showing = true;
    w.pointerSeen = false;
    for (WaylandOutput* output : w.client.outputs)
        if (output->ready) CoverOutput(w, *output);
}

void HideFullScreen(WaylandSaver& w)
{
    w.showing = false;
    while (!w.surfaces.empty()) ForgetSurface(w, w.surfaces.back());
}

// Input that ends the show: the program in full screen, the show alone while idle.
void Wake(WaylandSaver& w)
{
    if (w.options->mode == ProgramMode::Idle) HideFullScreen(w);
    else w.quit = true;
}

// --- what the client tells -----------------------------------------------------------------

SaverSurface* SurfaceOf(WaylandSaver& w, wl_surface* surface)
{
    for (SaverSurface* s : w.surfaces)
        if (s->surface == surface) return s;
    return nullptr;
}

void OutputReady(void* context, WaylandOutput& output)
{
    WaylandSaver& w = *static_cast<WaylandSaver*>(context);
    if (output.user != nullptr) RescaleSaverSurface(*static_cast<SaverSurface*>(output.user));
    else if (w.fullScreen && w.showing) CoverOutput(w, output);
}

void OutputGone(void* context, WaylandOutput& output)
{
    WaylandSaver& w = *static_cast<WaylandSaver*>(context);
    for (SaverSurface* s : w.surfaces)
        if (s->output == &output) {
            ForgetSurface(w, s);
            break;
        }
}

void Key(void* context, xkb_keysym_t symbol)
{
    WaylandSaver& w = *static_cast<WaylandSaver*>(context);
    if (w.fullScreen) {
        if (w.showing) Wake(w);
    } else if (symbol == XKB_KEY_q || symbol == XKB_KEY_Escape) {
        w.quit = true;
    }
}

void Button(void* context)
{
    WaylandSaver& w = *static_cast<WaylandSaver*>(context);
    if (w.fullScreen && w.showing) Wake(w);
}

void PointerEnter(void* context, wl_surface* surface, uint32_t serial)
{
    WaylandSaver& w = *static_cast<WaylandSaver*>(context);
    if (w.fullScreen && SurfaceOf(w, surface) != nullptr) wl_pointer_set_cursor(w.client.pointer, serial, nullptr, 0, 0);
}

// Travel is measured on the layout, so that it adds up across the outputs.
void PointerAt(void* context, wl_surface* surface, double x, double y)
{
    WaylandSaver& w = *static_cast<WaylandSaver*>(context);
    SaverSurface* s = SurfaceOf(w, surface);
    if (!w.fullScreen || !w.showing || s == nullptr) return;
    const int32_t originX = s->output != nullptr ? s->output->x : 0, originY = s->output != nullptr ? s->output->y : 0;
    const CursorPoint at = {originX + static_cast<int32_t>(x), originY + static_cast<int32_t>(y)};
    if (!w.pointerSeen) {
        w.pointerSeen = true;
        w.baseline = at;
        return;
    }
    if (MouseTravelWakes(at, w.baseline, kWakeThreshold)) Wake(w);
}

// --- idle ----------------------------------------------------------------------------------------

void Idled(WaylandSaver& w)
{
    if (!w.showing) ShowFullScreen(w);
}
void ExtIdled(void* data, ext_idle_notification_v1*) { Idled(*static_cast<WaylandSaver*>(data)); }
void ExtResumed(void*, ext_idle_notification_v1*) {}
const ext_idle_notification_v1_listener kExtIdleListener = {ExtIdled, ExtResumed};
void KdeIdle(void* data, org_kde_kwin_idle_timeout*) { Idled(*static_cast<WaylandSaver*>(data)); }
void KdeResumed(void*, org_kde_kwin_idle_timeout*) {}
const org_kde_kwin_idle_timeout_listener kKdeIdleListener = {KdeIdle, KdeResumed};

bool WatchIdleTime(WaylandSaver& w, std::string& failure)
{
    WaylandClient& c = w.client;
    const uint32_t ms = w.options->idleSeconds * 1000;
    if (c.seat != nullptr && c.idleNotifier != nullptr) {
        w.idleNotification = ext_idle_notifier_v1_get_idle_notification(c.idleNotifier, ms, c.seat);
        ext_idle_notification_v1_add_listener(w.idleNotification, &kExtIdleListener, &w);
    } else if (c.seat != nullptr && c.kdeIdle != nullptr) {
        w.kdeIdleTimeout = org_kde_kwin_idle_get_idle_timeout(c.kdeIdle, c.seat, ms);
        org_kde_kwin_idle_timeout_add_listener(w.kdeIdleTimeout, &kKdeIdleListener, &w);
    } else {
        failure = "the Wayland compositor tells no idle time (no ext-idle-notify-v1 or org_kde_kwin_idle)";
        return false;
    }
    return true;
}

// --- the loop ------------------------------------------------------------------------------------

// After the events: each surface's new size, close request or loss.
void TendSurfaces(WaylandSaver& w)
{
    for (size_t i = 0; i < w.surfaces.size();) {
        SaverSurface* s = w.surfaces[i];
        if (s->closeRequested) w.quit = true;
        if (s->closed || s->failed) {
            if (s->failed) std::fputs("brimblet: no shared memory for a surface's buffers\n", stderr);
            ForgetSurface(w, s);
            continue;
        }
        if (s->resized) {
            s->resized = false;
            SetUpFlightOn(w, *s);
            CommitWhenReady(*s);
        }
        ++i;
    }
}

void StepFrame(WaylandSaver& w)
{
    for (SaverSurface* s : w.surfaces) {
        if (s->width == 0) continue;
        DrawFrameOn(w, *s);
        CommitWhenReady(*s);
    }
    ++w.framesDrawn;
}

// Waits for the compositor or a signal for up to `wait` ms; false when the connection is lost.
bool WaitForEvents(WaylandSaver& w, int wait)
{
    wl_display* d = w.client.display;
    while (wl_display_prepare_read(d) != 0)
        if (wl_display_dispatch_pending(d) < 0) return false;
    pollfd fds[2] = {{wl_display_get_fd(d), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    if (wl_display_flush(d) < 0 && errno == EAGAIN) fds[0].events |= POLLOUT;
    if (poll(fds, 2, wait) < 0 && errno != EINTR) {
        wl_display_cancel_read(d);
        return false;
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (wl_display_read_events(d) < 0) return false;
    } else {
        wl_display_cancel_read(d);
    }
    return wl_display_dispatch_pending(d) >= 0;
}

int RunLoop(WaylandSaver& w)
{
    const ProgramOptions& o = *w.options;
    FrameClock clock = StartFrameClock(o.unpaced ? 0 : o.settings.speed, MonotonicNow());
    FpsMeter meter = StartFpsMeter(MonotonicNow());
    for (;;) {
        if (wl_display_dispatch_pending(w.client.display) < 0) break;
        TendSurfaces(w);
        if (w.flightFailed) return Fail("cannot make a flock of " + std::to_string(o.settings.BeeCount) + " bees");
        if (w.quit || EndSignalArrived()) return 0;
        if (o.frameLimited && w.framesDrawn >= o.frameLimit) return 0;
        if (!w.fullScreen && w.surfaces.empty()) return 0;

        int64_t now = MonotonicNow();
        if (o.showFps && now >= FpsReportDue(meter))
            std::fprintf(stderr, "brimblet: %.1f frames/s\n", TakeFpsReport(meter, now));
        int wait = -1;
        if (!w.surfaces.empty()) {
            if (FrameDue(clock, now)) {
                StepFrame(w);
                CountFrame(meter);
                AdvanceFrameClock(clock, now);
            }
            wait = WaitMilliseconds(clock.deadline, now);
        }
        if (o.showFps) wait = wait < 0 ? WaitMilliseconds(FpsReportDue(meter), now)
                                       : std::min(wait, WaitMilliseconds(FpsReportDue(meter), now));
        if (!WaitForEvents(w, wait)) break;
    }
    const int error = wl_display_get_error(w.client.display);
    return Fail(std::string("lost the Wayland compositor") + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

}  // namespace

int RunWaylandSaver(const ProgramOptions& options)
{
    if (!CatchEndSignals()) return Fail("cannot make the signal pipe");
    WaylandSaver w = {};
    w.options = &options;
    w.fullScreen = options.mode == ProgramMode::FullScreen || options.mode == ProgramMode::Idle;
    w.parameters = FlightParametersOf(options.settings);
    FillXrgbColours(w.colours);
    const WaylandClientCalls calls = {&w, OutputReady, OutputGone, Key, Button, PointerEnter, PointerAt};
    std::string failure;
    if (!ConnectWaylandClient(w.client, calls, failure)) {
        DisconnectWaylandClient(w.client);
        return Fail(failure);
    }
    int status;
    if (w.client.wmBase == nullptr && (!w.fullScreen || w.client.layerShell == nullptr)) {
        status = Fail("the Wayland compositor offers no xdg_wm_base");
    } else if (options.mode == ProgramMode::Idle && !WatchIdleTime(w, failure)) {
        status = Fail(failure);
    } else {
        if (options.mode == ProgramMode::FullScreen) ShowFullScreen(w);
        if (options.mode == ProgramMode::Window) {
            SaverSurface* window = CreateSaverSurface(w.client, SurfaceRole::Window, nullptr);
            if (window != nullptr) w.surfaces.push_back(window);
        }
        status = RunLoop(w);
    }
    HideFullScreen(w);
    if (w.idleNotification != nullptr) ext_idle_notification_v1_destroy(w.idleNotification);
    if (w.kdeIdleTimeout != nullptr) org_kde_kwin_idle_timeout_release(w.kdeIdleTimeout);
    DisconnectWaylandClient(w.client);
    return status;
}
