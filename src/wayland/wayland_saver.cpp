// The Wayland backend: each surface on show has a session of its own, which owns its
// flight and decides what input, frames and sizes do; the loop waits in poll() on the
// compositor's connection and the signal pipe until the next frame is due, turns the
// compositor's events into the sessions' events, and carries out their calls: frames drawn
// by the canvas into the surface's picture and committed as the compositor takes them.
#include "wayland/wayland_saver.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "flight/canvas.h"
#include "linux/run_support.h"
#include "linux/session_services.h"
#include "linux/settings_file_watch.h"
#include "linux/signal_pipe.h"
#include "saver/frame_clock.h"
#include "saver/session.h"
#include "wayland/saver_surface.h"
#include "wayland/wayland_client.h"

namespace {

// One surface on show and its session, which owns its flight.
struct ShownSurface {
    struct WaylandSaver* saver;
    SaverSurface* surface;
    Session session;
    uint32_t framesTakenReported;  // the surface's framesTaken at the last --fps report
};

struct WaylandSaver {
    ProgramOptions* options;  // in effect: --idle takes the settings file's changes between shows
    WaylandClient client;
    std::vector<ShownSurface*> shown;
    bool fullScreen;  // the mode covers the outputs (FullScreen, and Idle while it shows)
    bool showing;
    bool showEnds;  // a session approved its close: the show ends after this event
    bool quit;
    bool failed;  // a surface could not be shown (a window, or an output left uncovered)
    bool startFailed;
    bool pointerSeen;     // where the pointer was first seen is known
    CursorPoint pointer;  // where it was last seen, on the layout
    CanvasColours colours;
    uint32_t framesDrawn;
    SessionServices* services;        // Idle: the idle cycle, its inhibitor sources and the lock
    SettingsFileWatch* settingsFile;  // Idle: the settings file read again as it changes
    ext_idle_notification_v1* idleNotification;
    org_kde_kwin_idle_timeout* kdeIdleTimeout;
    std::string idleFailure;  // the idle mechanism cannot go on: the run ends with it
};

// --- the session's calls and the drawing's ---------------------------------------------

ShownSurface& Of(void* context) { return *static_cast<ShownSurface*>(context); }

// The area's size is the surface's picture, made for it already: with Cls it starts black.
bool SetUpDrawing(void* context, int32_t, int32_t)
{
    ShownSurface& s = Of(context);
    if (s.surface->failed) return false;
    if (s.saver->options->settings.Cls != 0) FillSaverSurface(*s.surface, s.saver->colours.black);
    return true;
}

void DrawPlan(void* context, const FramePlan& plan)
{
    ShownSurface& s = Of(context);
    DrawFrameOnSurface(*s.surface, plan, s.saver->colours);
}

// The cursor goes as the pointer enters a surface of ours (Wayland hides it per surface).
void HideCursor(void*) {}

void CloseApproved(void* context) { Of(context).saver->showEnds = true; }

void Dispatch(ShownSurface& s, SessionEventKind kind)
{
    SessionEvent event = MakeSessionEvent(kind);
    event.cursor = s.saver->pointer;
    Dispatch(s.session, event);
}

void DispatchToAll(WaylandSaver& w, SessionEventKind kind)
{
    for (ShownSurface* s : w.shown) Dispatch(*s, kind);
}

ShownSurface* Show(WaylandSaver& w, SaverSurface* surface)
{
    if (surface == nullptr) return nullptr;
    ShownSurface* s = new ShownSurface{&w, surface, {}, 0};
    surface->user = s;
    const ProgramOptions& o = *w.options;
    SessionSetup setup = {};
    setup.isPreview = o.mode == ProgramMode::Window;
    setup.settings = o.settings;
    setup.seeded = o.seeded;
    setup.seed = o.seed;
    SessionCalls calls = {};
    calls.context = s;
    calls.hideCursor = HideCursor;
    calls.closeWindow = CloseApproved;
    DrawingCalls drawing = {s, SetUpDrawing, DrawPlan, nullptr};
    InitSession(s->session, setup, calls, drawing);
    w.shown.push_back(s);
    return s;
}

void Unshow(WaylandSaver& w, ShownSurface* s)
{
    Dispatch(*s, SessionEventKind::End);
    if (s->surface->output != nullptr) s->surface->output->user = nullptr;
    w.shown.erase(std::remove(w.shown.begin(), w.shown.end(), s), w.shown.end());
    DestroySaverSurface(s->surface);
    delete s;
}

// --- the modes -------------------------------------------------------------------------------

void CoverOutput(WaylandSaver& w, WaylandOutput& output)
{
    if (output.user != nullptr) return;
    const SurfaceRole role = w.client.layerShell != nullptr ? SurfaceRole::Overlay : SurfaceRole::FullScreenWindow;
    if (ShownSurface* s = Show(w, CreateSaverSurface(w.client, role, &output))) output.user = s;
}

void ShowFullScreen(WaylandSaver& w)
{
    w.showing = true;
    for (WaylandOutput* output : w.client.outputs)
        if (output->ready) CoverOutput(w, *output);
}

void EndShow(WaylandSaver& w)
{
    w.showing = false;
    w.showEnds = false;
    while (!w.shown.empty()) Unshow(w, w.shown.back());
}

// --- what the client tells -----------------------------------------------------------------

ShownSurface* ShownOf(WaylandSaver& w, wl_surface* surface)
{
    for (ShownSurface* s : w.shown)
        if (s->surface->surface == surface) return s;
    return nullptr;
}

void OutputReady(void* context, WaylandOutput& output)
{
    WaylandSaver& w = *static_cast<WaylandSaver*>(context);
    for (ShownSurface* s : w.shown) FollowOutputScale(*s->surface, output);
    if (output.user != nullptr)
        RescaleSaverSurface(*static_cast<ShownSurface*>(output.user)->surface);
    else if (w.fullScreen && w.showing)
        CoverOutput(w, output);
}

void OutputGone(void* context, WaylandOutput& output)
{
    WaylandSaver& w = *static_cast<WaylandSaver*>(context);
    if (output.user != nullptr) Unshow(w, static_cast<ShownSurface*>(output.user));
    for (ShownSurface* s : w.shown) ForgetOutput(*s->surface, output.output);
}

void Key(void* context, xkb_keysym_t symbol)
{
    WaylandSaver& w = *static_cast<WaylandSaver*>(context);
    // The window takes no input but the keys that close it.
    const bool closes = w.options->mode == ProgramMode::Window && (symbol == XKB_KEY_q || symbol == XKB_KEY_Escape);
    DispatchToAll(w, closes ? SessionEventKind::CloseRequested : SessionEventKind::Key);
}

void Button(void* context) { DispatchToAll(*static_cast<WaylandSaver*>(context), SessionEventKind::Button); }

void PointerEnter(void* context, wl_surface* surface, uint32_t serial)
{
    WaylandSaver& w = *static_cast<WaylandSaver*>(context);
    if (w.fullScreen && ShownOf(w, surface) != nullptr) wl_pointer_set_cursor(w.client.pointer, serial, nullptr, 0, 0);
}

// Travel is measured on the layout, so that it adds up across the outputs. A compositor
// tells no client where the pointer is until it comes over one of its surfaces: sessions
// started before that have no baseline, and take the first place it is seen as theirs.
void PointerAt(void* context, wl_surface* surface, double x, double y)
{
    WaylandSaver& w = *static_cast<WaylandSaver*>(context);
    ShownSurface* s = ShownOf(w, surface);
    if (s == nullptr) return;
    const WaylandOutput* output = s->surface->output;
    w.pointer = {(output != nullptr ? output->x : 0) + static_cast<int32_t>(x),
                 (output != nullptr ? output->y : 0) + static_cast<int32_t>(y)};
    w.pointerSeen = true;
    DispatchToAll(w, SessionEventKind::Pointer);
}

// --- idle ----------------------------------------------------------------------------------------

// What the idle mechanism heard, through the cycle, which decides.
void HearIdle(WaylandSaver& w, IdleEvent event)
{
    if (w.services != nullptr) HearIdle(*w.services, event);
}
WaylandSaver& SaverOf(void* data) { return *static_cast<WaylandSaver*>(data); }

// The cycle's show and its end.
void ShowForIdle(void* data)
{
    WaylandSaver& w = SaverOf(data);
    w.pointerSeen = false;
    ShowFullScreen(w);
}
void EndShowForIdle(void* data) { EndShow(SaverOf(data)); }
void ExtIdled(void* data, ext_idle_notification_v1*) { HearIdle(SaverOf(data), IdleEvent::Idle); }
void ExtResumed(void* data, ext_idle_notification_v1*) { HearIdle(SaverOf(data), IdleEvent::Active); }
const ext_idle_notification_v1_listener kExtIdleListener = {ExtIdled, ExtResumed};
void KdeIdle(void* data, org_kde_kwin_idle_timeout*) { HearIdle(SaverOf(data), IdleEvent::Idle); }
void KdeResumed(void* data, org_kde_kwin_idle_timeout*) { HearIdle(SaverOf(data), IdleEvent::Active); }
const org_kde_kwin_idle_timeout_listener kKdeIdleListener = {KdeIdle, KdeResumed};

// The compositor's idle notification for the idle time in effect, made anew where there was
// one; false where the compositor offers no idle protocol.
bool MakeIdleNotification(WaylandSaver& w)
{
    WaylandClient& c = w.client;
    const uint32_t ms = w.options->idleSeconds * 1000;
    if (w.idleNotification != nullptr) ext_idle_notification_v1_destroy(w.idleNotification);
    if (w.kdeIdleTimeout != nullptr) org_kde_kwin_idle_timeout_release(w.kdeIdleTimeout);
    w.idleNotification = nullptr;
    w.kdeIdleTimeout = nullptr;
    if (c.seat != nullptr && c.idleNotifier != nullptr) {
        w.idleNotification = ext_idle_notifier_v1_get_idle_notification(c.idleNotifier, ms, c.seat);
        ext_idle_notification_v1_add_listener(w.idleNotification, &kExtIdleListener, &w);
    } else if (c.seat != nullptr && c.kdeIdle != nullptr) {
        w.kdeIdleTimeout = org_kde_kwin_idle_get_idle_timeout(c.kdeIdle, c.seat, ms);
        org_kde_kwin_idle_timeout_add_listener(w.kdeIdleTimeout, &kKdeIdleListener, &w);
    }
    return w.idleNotification != nullptr || w.kdeIdleTimeout != nullptr;
}

// The compositor's idle protocol where it offers one (it honours idle-inhibit surfaces
// itself), else GNOME's idle monitor; the session's inhibitor sources are asked on either.
bool WatchIdleTime(WaylandSaver& w, const SettingsFileSource& settingsFile, std::string& failure)
{
    const uint32_t ms = w.options->idleSeconds * 1000;
    SessionServicesSetup setup = {w.options->lockSession, GnomeIdleUse::Never, ms, {}};
    if (!MakeIdleNotification(w)) {
        setup.gnomeIdle = GnomeIdleUse::Needed;
#ifdef BRIMBLET_SD_BUS
        setup.noIdleTime =
            "the Wayland compositor tells no idle time (no ext-idle-notify-v1, org_kde_kwin_idle or "
            "org.gnome.Mutter.IdleMonitor on the session bus)";
#else
        setup.noIdleTime = "the Wayland compositor tells no idle time (no ext-idle-notify-v1 or org_kde_kwin_idle)";
#endif
    }
    w.services = StartSessionServices(setup, {&w, ShowForIdle, EndShowForIdle}, failure);
    if (w.services == nullptr) return false;
    w.settingsFile = WatchSettingsFile(settingsFile);
    return true;
}

// The settings file read again, between shows: the idle notification or GNOME's idle watch
// made anew for the new idle time, the cycle locking or not; true where the flight's settings
// changed, which the next show takes.
bool TakeNewSettings(WaylandSaver& w)
{
    if (w.settingsFile == nullptr || w.showing) return false;
    const uint32_t changes = TakeSettingsFileChanges(*w.settingsFile, *w.options);
    if (changes & kLockChanged) ChangeSessionLocking(*w.services, w.options->lockSession);
    if (changes & kIdleTimeChanged) {
        // A new notification counts the idle time from now and tells no resume of an idle time
        // it did not tell: the cycle waits afresh, also where a show was held off.
        if (MakeIdleNotification(w))
            HearIdle(w, IdleEvent::Active);
        else
            ChangeSessionIdleTime(*w.services, w.options->idleSeconds * 1000);
    }
    return (changes & kFlightChanged) != 0;
}

// --- the loop ------------------------------------------------------------------------------------

// After the events: each surface's first size (the session's start) or a new one, a
// window's close request, an overlay's loss; and the show's end once a close went through.
void TendSurfaces(WaylandSaver& w)
{
    bool lost = false;  // the compositor took a surface away, or its buffers failed
    for (size_t i = 0; i < w.shown.size();) {
        ShownSurface* s = w.shown[i];
        SaverSurface& surface = *s->surface;
        if (surface.failed) {
            std::fprintf(stderr, "brimblet: %s\n", surface.failure.c_str());
            w.failed = true;
        }
        if (surface.closed || surface.failed) {
            lost = true;
            Unshow(w, s);
            continue;
        }
        if (surface.closeRequested) {
            surface.closeRequested = false;
            Dispatch(*s, SessionEventKind::CloseRequested);
        }
        if (surface.resized) {
            surface.resized = false;
            SessionEvent event =
                MakeSessionEvent(SessionStarted(s->session) ? SessionEventKind::Resized : SessionEventKind::Start);
            event.cursor = w.pointer;
            event.cursorUnknown = !w.pointerSeen;
            event.width = surface.width;
            event.height = surface.height;
            Dispatch(s->session, event);
            if (!SessionStarted(s->session)) w.startFailed = true;
        }
        ++i;
    }
    // A show with nothing left on show is over: taken away, where input would have ended
    // it; outputs that go take their surfaces without this (a show waits for outputs to come).
    const bool takenAway = lost && w.shown.empty();
    if (!takenAway && !w.showEnds) return;
    w.showEnds = false;
    if (w.options->mode != ProgramMode::Idle) {
        EndShow(w);
        w.quit = true;
    } else if (takenAway) {
        EndShow(w);
        HearIdle(w, IdleEvent::ShowTakenAway);
    } else {
        HearIdle(w, IdleEvent::ShowEnded);
        // Still up: until the session is locked it flies on and keeps the keyboard and the
        // pointer, and input does nothing.
        for (ShownSurface* s : w.shown) WatchInputAfresh(s->session, false);
    }
}

// A surface whose buffers the compositor holds both steps on once it gives one back.
bool AnyCanDraw(const WaylandSaver& w)
{
    return std::any_of(w.shown.begin(), w.shown.end(),
                       [](const ShownSurface* s) { return SurfaceCanDraw(*s->surface); });
}

// How much sooner than its time the next step is taken, now that the loop is awake: while
// the compositor waits for a picture, a step due before its next frame would be shown with
// that frame either way, and taken now it needs no wake-up of its own. At most one interval,
// so that the steps keep their rate.
int64_t EarlyStepLead(const WaylandSaver& w, const FrameClock& clock, int64_t now)
{
    int64_t lead = 0;
    for (const ShownSurface* s : w.shown) lead = std::max(lead, EarlyStepAllowance(*s->surface, now));
    return std::min(lead, clock.interval);
}

void StepFrame(WaylandSaver& w)
{
    bool drawn = false;
    for (ShownSurface* s : w.shown) {
        if (!SurfaceCanDraw(*s->surface)) continue;
        const uint32_t before = s->session.framesDrawn;
        Dispatch(*s, SessionEventKind::FrameDue);
        drawn = drawn || s->session.framesDrawn != before;
    }
    if (drawn) ++w.framesDrawn;
}

// Waits for the compositor or a signal for up to `wait` ms; false when the connection is lost.
// The compositor's connection is always in the wait, so that input is read as it comes. A
// frame callback then takes the next step with it where that is due before the compositor's
// next frame (EarlyStepLead), so that the step costs no wake-up of its own; the release of
// the buffer that a commit replaced, which the compositor may send as soon as it takes the
// commit, is one wake-up more a frame.
bool WaitForEvents(WaylandSaver& w, int wait)
{
    // Where --idle uses them: the session's services' buses, and between shows the settings
    // file's folder.
    pollfd also[2] = {{-1, 0, 0}, {-1, 0, 0}};
    pollfd& bus = also[0];
    if (w.services != nullptr) {
        int busWait;
        bus = SessionServicesPollFd(*w.services, busWait);
        if (busWait >= 0 && (wait < 0 || busWait < wait)) wait = busWait;
    }
    if (w.settingsFile != nullptr && !w.showing) also[1] = {SettingsFileWatchFd(*w.settingsFile), POLLIN, 0};
    const bool connected = WaitForCompositor(w.client.display, wait, also, 2);
    if (w.services != nullptr) ProcessSessionServices(*w.services, w.idleFailure);
    return connected;
}

// The frames the compositor took in the period (on the output that took the most), and the
// flight's steps beside them where the two differ: a compositor that stopped taking frames
// shows as 0 frames/s while the steps go on.
void ReportFps(WaylandSaver& w, FpsMeter& meter, int64_t now)
{
    const double seconds = static_cast<double>(now - meter.periodStart) / 1e9;
    const double steps = TakeFpsReport(meter, now);
    uint32_t taken = 0;
    for (ShownSurface* s : w.shown) {
        taken = std::max(taken, s->surface->framesTaken - s->framesTakenReported);
        s->framesTakenReported = s->surface->framesTaken;
    }
    char frameRate[32], stepRate[32];
    std::snprintf(frameRate, sizeof frameRate, "%.1f", seconds > 0 ? taken / seconds : 0.0);
    std::snprintf(stepRate, sizeof stepRate, "%.1f", steps);
    if (std::strcmp(frameRate, stepRate) == 0)
        std::fprintf(stderr, "brimblet: %s frames/s\n", frameRate);
    else
        std::fprintf(stderr, "brimblet: %s frames/s (%s steps/s)\n", frameRate, stepRate);
}

// 1 after a surface failed, but with --idle, where the next show tries again.
int EndStatus(const WaylandSaver& w) { return w.failed && w.options->mode != ProgramMode::Idle ? 1 : 0; }

int RunLoop(WaylandSaver& w)
{
    const ProgramOptions& o = *w.options;
    auto startClock = [&o] {
        return o.unpaced ? StartUnpacedFrameClock(MonotonicNow()) : StartFrameClock(o.settings.speed, MonotonicNow());
    };
    FrameClock clock = startClock();
    FpsMeter meter = StartFpsMeter(MonotonicNow());
    for (;;) {
        if (wl_display_dispatch_pending(w.client.display) < 0) break;
        TendSurfaces(w);
        if (TakeNewSettings(w)) clock = startClock();  // the next show's speed
        if (w.startFailed) return FailRun("cannot make a flock of " + std::to_string(o.settings.BeeCount) + " bees");
        if (w.quit || TakeEndSignal()) return EndStatus(w);
        if (!w.idleFailure.empty()) return FailRun(w.idleFailure);
        if (o.frameLimited && w.framesDrawn >= o.frameLimit) return 0;
        if (!w.fullScreen && w.shown.empty()) return EndStatus(w);

        int64_t now = MonotonicNow();
        if (o.showFps && now >= FpsReportDue(meter)) ReportFps(w, meter, now);
        int wait = -1;
        if (!w.shown.empty()) {
            const bool canDraw = AnyCanDraw(w);
            if (canDraw && FrameDue(clock, now + EarlyStepLead(w, clock, now))) {
                StepFrame(w);
                CountFrame(meter);
                AdvanceFrameClock(clock, now);
            }
            for (ShownSurface* s : w.shown) CommitWhenReady(*s->surface);
            wait = WaitMilliseconds(clock.deadline, now);
            // A frame due with every buffer held waits for a release; one still to come
            // waits for its time, and a release meanwhile is read with it.
            if (wait == 0 && !AnyCanDraw(w)) wait = -1;
        }
        if (o.showFps)
            wait = wait < 0 ? WaitMilliseconds(FpsReportDue(meter), now)
                            : std::min(wait, WaitMilliseconds(FpsReportDue(meter), now));
        if (!WaitForEvents(w, wait)) break;
    }
    const int error = wl_display_get_error(w.client.display);
    return FailRun(std::string("lost the Wayland compositor") +
                   (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

}  // namespace

int RunWaylandSaver(const ProgramOptions& options, const char* x11Display, const SettingsFileSource* settingsFile)
{
    if (!CatchEndSignals()) return FailRun("cannot make the signal pipe");
    WaylandSaver w = {};
    ProgramOptions inEffect = options;
    w.options = &inEffect;
    w.fullScreen = options.mode == ProgramMode::FullScreen || options.mode == ProgramMode::Idle;
    FillXrgbColours(w.colours);
    const WaylandClientCalls calls = {&w, OutputReady, OutputGone, Key, Button, PointerEnter, PointerAt};
    std::string failure;
    const WaylandConnection connection = ConnectWaylandClient(w.client, calls, failure);
    if (connection != WaylandConnection::Connected) {
        DisconnectWaylandClient(w.client);
        if (connection == WaylandConnection::Unreachable && x11Display != nullptr) {
            std::fprintf(stderr, "brimblet: %s: using X11 (DISPLAY %s) instead\n", failure.c_str(),
                         EchoedArgument(x11Display).c_str());
            return kWaylandGaveWayToX11;
        }
        return connection == WaylandConnection::Signalled ? 0 : FailRun(failure);
    }
    int status;
    if (w.client.wmBase == nullptr && (!w.fullScreen || w.client.layerShell == nullptr)) {
        status = FailRun("the Wayland compositor offers no xdg_wm_base");
    } else if (options.mode == ProgramMode::Idle &&
               !WatchIdleTime(w, settingsFile != nullptr ? *settingsFile : SettingsFileSource{}, failure)) {
        status = FailRun(failure);
    } else {
        if (options.mode == ProgramMode::FullScreen) ShowFullScreen(w);
        if (options.mode == ProgramMode::Window) Show(w, CreateSaverSurface(w.client, SurfaceRole::Window, nullptr));
        status = RunLoop(w);
    }
    EndShow(w);
    if (w.idleNotification != nullptr) ext_idle_notification_v1_destroy(w.idleNotification);
    if (w.kdeIdleTimeout != nullptr) org_kde_kwin_idle_timeout_release(w.kdeIdleTimeout);
    EndSettingsFileWatch(w.settingsFile);
    EndSessionServices(w.services);
    DisconnectWaylandClient(w.client);
    return status;
}
