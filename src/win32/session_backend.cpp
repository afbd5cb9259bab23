// Messages into session events, replies into calls.
#include "win32/session_backend.h"

#include "win32/password.h"
#include "win32/saver_window.h"
#include "win32/system_calls.h"

namespace {

SessionEventKind KindOf(UINT message)
{
    switch (message) {
    case WM_CREATE: return SessionEventKind::Create;
    case WM_DESTROY: return SessionEventKind::Destroy;
    case WM_SETTEXT: return SessionEventKind::TitleChange;
    case WM_PAINT: return SessionEventKind::Paint;
    case WM_HELP:
    case WM_CONTEXTMENU: return SessionEventKind::Help;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return SessionEventKind::Key;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: return SessionEventKind::Button;
    case WM_MOUSEMOVE: return SessionEventKind::Pointer;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP: return SessionEventKind::ActivationChanged;
    case WM_SYSCOMMAND: return SessionEventKind::SystemCommand;
    case WM_TIMER: return SessionEventKind::Frame;  // whatever the timer id
    case WM_CLOSE: return SessionEventKind::Close;
    case WM_APP: return SessionEventKind::AskVerifier;
    case WM_SHOWWINDOW: return SessionEventKind::Shown;
    case WM_SETCURSOR: return SessionEventKind::CursorShape;
    case WM_DISPLAYCHANGE: return SessionEventKind::DisplayChanged;
    default: return SessionEventKind::Other;
    }
}

// Whole values: a command with its low bits set is some other command.
SystemCommand CommandOf(WPARAM wParam)
{
    switch (wParam) {
    case SC_SCREENSAVE: return SystemCommand::ScreenSave;
    case SC_NEXTWINDOW:
    case SC_PREVWINDOW: return SystemCommand::SwitchWindow;
    default: return SystemCommand::Other;
    }
}

CursorPoint CursorNow()
{
    POINT cursor = {};
    systemCalls.getCursorPos(&cursor);
    return {cursor.x, cursor.y};
}

void ForwardToParent(HWND window, UINT message, LPARAM lParam)
{
    HWND parent = GetParent(window);
    if (parent != nullptr && IsWindow(parent))
        PostMessageA(parent, message, reinterpret_cast<WPARAM>(parent), lParam);
}

// Asks the verifier through the window's own procedures, so that it runs from inside them,
// and reports the answer.
LRESULT RunVerification(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT answer = SendMessageA(window, WM_APP, 0, 0);
    SessionEvent ended = MakeSessionEvent(SessionEventKind::VerificationEnded, systemCalls.getTickCount());
    ended.value = static_cast<int32_t>(answer);
    ended.cursor = CursorNow();
    return CarryOutReply(WatchStage(shellState, ended), window, message, wParam, lParam, nullptr);
}

}  // namespace

SessionEvent ReadSessionEvent(UINT message, WPARAM wParam)
{
    SessionEvent event = MakeSessionEvent(KindOf(message), systemCalls.getTickCount());
    switch (event.kind) {
    case SessionEventKind::Create:
    case SessionEventKind::Pointer:  // where the pointer is, not where the message says
        event.cursor = CursorNow();
        break;
    case SessionEventKind::Close:
        event.cursor = CursorNow();
        event.verifierLoaded = VerifierLoaded();
        break;
    case SessionEventKind::AskVerifier:
        event.verifierLoaded = VerifierLoaded();
        break;
    case SessionEventKind::SystemCommand:
        event.command = CommandOf(wParam);
        break;
    case SessionEventKind::Shown:
        event.value = wParam != 0;
        break;
    case SessionEventKind::ActivationChanged:
        event.value = message == WM_ACTIVATE ? LOWORD(wParam) != WA_INACTIVE : wParam != 0;
        break;
    default:
        break;
    }
    return event;
}

LRESULT CarryOutReply(const SessionReply& reply, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                      WindowProcedure next)
{
    const uint32_t actions = reply.actions;
    if (actions & kHideCursor) HideCursor();
    if (actions & kYield) Sleep(0);  // let other ready threads run before the frame is drawn
    if (actions & kForwardToParent) ForwardToParent(window, message, lParam);
    if (actions & kRequestClose) PostMessageA(window, WM_CLOSE, 0, 0);
    if (actions & kDropPendingFrames) {
        MSG pending;
        for (int i = 0; i < 2; ++i) PeekMessageA(&pending, window, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD);
    }
    // A monitor that came while the saver runs must not show the desktop.
    if (actions & kCoverScreen) CoverScreen(window);
    if (actions & kQuit) PostQuitMessage(0);

    switch (reply.outcome) {
    case SessionOutcome::PassOn: return next(window, message, wParam, lParam);
    case SessionOutcome::Value: return reply.value;
    case SessionOutcome::AskVerifier: return VerifyPassword(window);
    case SessionOutcome::RunVerification: return RunVerification(window, message, wParam, lParam);
    case SessionOutcome::Default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT DefaultSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CarryOutReply(WatchStage(shellState, ReadSessionEvent(message, wParam)), window, message, wParam, lParam,
                         nullptr);
}
