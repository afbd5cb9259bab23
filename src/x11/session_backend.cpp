// X events into session events, replies into calls.
#include "x11/session_backend.h"

#include <X11/keysym.h>

#include <cstdio>

#include "x11/saver_drawing.h"
#include "x11/saver_window.h"

namespace {

ProgramMode mode;
bool quitRequested;
bool flightFailed;
int queuedCloses;
uint32_t framesDrawn;

// The drawing's own work on an event that the host stage passed on.
void DrawingWork(const SessionEvent& event, const XEvent* cause)
{
    switch (event.kind) {
    case SessionEventKind::Create:
        flightFailed = !SetUpFlight();
        break;
    case SessionEventKind::Frame:
        DrawFrame();
        ++framesDrawn;
        break;
    case SessionEventKind::Paint:
        ClearArea(cause->xexpose.x, cause->xexpose.y, cause->xexpose.width, cause->xexpose.height);
        break;
    case SessionEventKind::Destroy:
        ReleaseDrawing();
        break;
    default:
        break;
    }
}

void Deliver(const SessionEvent& event, const XEvent* cause = nullptr);

void CarryOut(const SessionReply& reply, const SessionEvent& event, const XEvent* cause, bool hostStage)
{
    const uint32_t actions = reply.actions;
    if (actions & kHideCursor) HideSaverCursor();
    // kYield: the frames wait in poll, nothing to give up. kForwardToParent and
    // kDropPendingFrames: there is no preview parent and no password verifier here.
    if (actions & kRequestClose) ++queuedCloses;
    if (actions & kCoverScreen) CoverScreen();
    if (actions & kQuit) quitRequested = true;

    switch (reply.outcome) {
    case SessionOutcome::PassOn:
        DrawingWork(event, cause);
        if (hostStage) CarryOut(WatchStage(shellState, event), event, cause, false);
        break;
    case SessionOutcome::Default:
        // An approved close ends the run: the window of our own goes, and with it the loop.
        if (event.kind == SessionEventKind::Close) {
            CloseSaverWindow();
            Deliver(MakeSessionEvent(SessionEventKind::Destroy));
        }
        break;
    case SessionOutcome::Value:
    case SessionOutcome::AskVerifier:      // without a verifier the session never asks
    case SessionOutcome::RunVerification:
        break;
    }
}

void Deliver(const SessionEvent& event, const XEvent* cause)
{
    CarryOut(HostStage(shellState, event), event, cause, true);
}

SessionEvent PointerEvent(SessionEventKind kind, CursorPoint where)
{
    SessionEvent event = MakeSessionEvent(kind);
    event.cursor = where;
    return event;
}

void HandleKey(const XKeyEvent& key)
{
    // The window mode takes no input but the keys that close it; KeySym index 0, so
    // Shift-q counts too.
    const KeySym symbol = XLookupKeysym(const_cast<XKeyEvent*>(&key), 0);
    if (mode == ProgramMode::Window && (symbol == XK_q || symbol == XK_Escape)) {
        Deliver(MakeSessionEvent(SessionEventKind::Close));
        return;
    }
    Deliver(MakeSessionEvent(SessionEventKind::Key));
}

}  // namespace

bool StartSession(const ProgramOptions& options)
{
    mode = options.mode;
    shellState = InitialShellState();
    shellState.isPreview = mode != ProgramMode::FullScreen;
    Deliver(PointerEvent(SessionEventKind::Create, PointerNow()));
    return !flightFailed;
}

void HandleXEvent(const XEvent& event)
{
    const Window window = SaverWindow();
    switch (event.type) {
    case KeyPress:
        HandleKey(event.xkey);
        break;
    case ButtonPress:
        Deliver(MakeSessionEvent(SessionEventKind::Button));
        break;
    case MotionNotify:
        Deliver(PointerEvent(SessionEventKind::Pointer, {event.xmotion.x_root, event.xmotion.y_root}));
        break;
    case Expose:
        if (event.xexpose.window == window) Deliver(MakeSessionEvent(SessionEventKind::Paint), &event);
        break;
    case ConfigureNotify:
        if (event.xconfigure.window != window) {
            Deliver(MakeSessionEvent(SessionEventKind::DisplayChanged));  // the root window of a full screen
        } else if (TakeSizeChange(event.xconfigure) && !SetUpFlight()) {
            std::fputs("brimblet: cannot set the flight up for the new size\n", stderr);
            quitRequested = true;
        }
        break;
    case ClientMessage:
        if (IsCloseBox(event.xclient)) Deliver(MakeSessionEvent(SessionEventKind::Close));
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == window) DeliverWindowGone();
        break;
    default:
        break;
    }
}

void DeliverFrame() { Deliver(MakeSessionEvent(SessionEventKind::Frame)); }

void DeliverQueuedCloses()
{
    for (; queuedCloses > 0 && !quitRequested; --queuedCloses) {
        SessionEvent close = MakeSessionEvent(SessionEventKind::Close);
        close.cursor = PointerNow();
        Deliver(close);
    }
    queuedCloses = 0;
}

void DeliverWindowGone()
{
    std::fprintf(stderr, "brimblet: the window 0x%lx was destroyed\n", SaverWindow());
    Deliver(MakeSessionEvent(SessionEventKind::Destroy));
}

bool QuitRequested() { return quitRequested; }
uint32_t FramesDrawn() { return framesDrawn; }
