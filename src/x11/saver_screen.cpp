// X events into session events, and the session's calls carried out on X.
#include "x11/saver_screen.h"

#include <X11/keysym.h>

#include <cstdio>

namespace {

SaverScreen& Of(void* context) { return *static_cast<SaverScreen*>(context); }

void Deliver(SaverScreen& s, SessionEventKind kind, Time time = 0)
{
    Dispatch(s.session, MakeSessionEvent(kind, static_cast<uint32_t>(time)));
}

// An approved close: a window of our own goes, one that is not ours stays with its owner;
// either way the saver's run is over. With --idle the run decides.
void CloseWindow(void* context)
{
    SaverScreen& s = Of(context);
    if (s.handsCloseOver) {
        s.closeApproved = true;
        return;
    }
    DestroyOwnWindow(s.window);
    Deliver(s, SessionEventKind::End);
}

SessionCalls SessionCallsOf(SaverScreen& s)
{
    SessionCalls calls = {};
    calls.context = &s;
    calls.hideCursor = [](void* c) { HideSaverCursor(Of(c).window); };
    calls.coverScreen = [](void* c) { CoverScreen(Of(c).window); };
    calls.closeWindow = CloseWindow;
    calls.quit = [](void* c) { Of(c).running = false; };
    return calls;
}

void HandleKey(SaverScreen& s, const XKeyEvent& key)
{
    // The window mode takes no input but the keys that close it; KeySym index 0, so
    // Shift-q counts too.
    const KeySym symbol = s.window.connection->x->lookupKeysym(const_cast<XKeyEvent*>(&key), 0);
    const bool closes = s.mode == ProgramMode::Window && (symbol == XK_q || symbol == XK_Escape);
    Deliver(s, closes ? SessionEventKind::CloseRequested : SessionEventKind::Key, key.time);
}

void HandleMotion(SaverScreen& s, const XMotionEvent& motion)
{
    SessionEvent event = MakeSessionEvent(SessionEventKind::Pointer, static_cast<uint32_t>(motion.time));
    event.cursor = {motion.x_root, motion.y_root};
    Dispatch(s.session, event);
}

// Our window's configure is a resize (the session tells a real change from a move); the
// root's, full screen, a change of the screen.
void HandleConfigure(SaverScreen& s, const XConfigureEvent& configure)
{
    if (configure.window != s.window.id) {
        if (configure.window == s.window.root) Deliver(s, SessionEventKind::DisplayChanged);
        return;
    }
    SessionEvent event = MakeSessionEvent(SessionEventKind::Resized);
    event.width = configure.width;
    event.height = configure.height;
    Dispatch(s.session, event);
}

// Full screen, our window stays mapped, on top and grabbed until the session closes it.
bool KeepsTheScreen(const SaverScreen& s, Window window)
{
    return s.mode == ProgramMode::FullScreen && window == s.window.id && !SessionClosing(s.session);
}

}  // namespace

bool OpenSaverScreen(SaverScreen& s, DisplayConnection& connection, const ProgramOptions& options, int screen,
                     bool grabsInput, std::string& failure)
{
    s.mode = options.mode;
    return OpenSaverWindow(s.window, connection, options, screen, grabsInput, failure) &&
           PrepareDrawing(s.drawing, s.window, options.settings, failure);
}

bool StartSaverScreen(SaverScreen& s, const ProgramOptions& options)
{
    SessionSetup setup = {};
    setup.isPreview = options.mode != ProgramMode::FullScreen;
    setup.settings = options.settings;
    setup.seeded = options.seeded;
    setup.seed = options.seed;
    InitSession(s.session, setup, SessionCallsOf(s), DrawingCallsOf(s.drawing));
    s.running = true;
    SessionEvent start = MakeSessionEvent(SessionEventKind::Start);
    start.cursor = PointerNow(s.window);
    start.width = s.window.width;
    start.height = s.window.height;
    Dispatch(s.session, start);
    if (SessionStarted(s.session)) return true;
    EndSaverScreen(s);
    return false;
}

void HandleXEvent(SaverScreen& s, const XEvent& event)
{
    if (!s.running) return;
    switch (event.type) {
    case KeyPress: HandleKey(s, event.xkey); return;
    case ButtonPress: Deliver(s, SessionEventKind::Button, event.xbutton.time); return;
    case MotionNotify: HandleMotion(s, event.xmotion); return;
    case Expose:
        if (event.xexpose.window == s.window.id)
            ClearArea(s.drawing, event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
        return;
    case ConfigureNotify: HandleConfigure(s, event.xconfigure); return;
    case ClientMessage:
        if (IsCloseBox(s.window, event.xclient)) Deliver(s, SessionEventKind::CloseRequested);
        return;
    case DestroyNotify:
        if (event.xdestroywindow.window == s.window.id) NoticeWindowGone(s);
        return;
    case UnmapNotify:
        if (KeepsTheScreen(s, event.xunmap.window)) Remap(s.window);
        return;
    case MapNotify:
        if (KeepsTheScreen(s, event.xmap.window)) TakeScreenAgain(s.window);
        return;
    case VisibilityNotify:
        if (KeepsTheScreen(s, event.xvisibility.window) && event.xvisibility.state != VisibilityUnobscured)
            Raise(s.window);
        return;
    default: return;
    }
}

void DeliverFrame(SaverScreen& s) { Deliver(s, SessionEventKind::FrameDue); }

void StartNewFlight(SaverScreen& s)
{
    if (s.running) Deliver(s, SessionEventKind::NewFlight);
}

void NoticeWindowGone(SaverScreen& s)
{
    if (!s.running) return;
    s.windowGone = true;
    std::fprintf(stderr, "brimblet: the window 0x%lx was destroyed\n", s.window.id);
    Deliver(s, SessionEventKind::End);
}

void EndSaverScreen(SaverScreen& s) { Deliver(s, SessionEventKind::End); }

void CloseSaverScreen(SaverScreen& s)
{
    if (s.windowGone) s.window.id = None;  // nothing of it is left to destroy
    ReleaseSaverWindow(s.window);
}
