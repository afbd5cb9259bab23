// Messages into session events, and the session's calls into Win32 calls.
#include "win32/session_backend.h"

#include "win32/gdi_drawing.h"
#include "win32/password.h"
#include "win32/saver_window.h"
#include "win32/system_calls.h"
#include "win32/window_guard.h"

namespace {

Session session;
HWND sessionWindow;
bool previewMode;

CursorPoint CursorNow()
{
    POINT cursor = {};
    systemCalls.getCursorPos(&cursor);
    return {cursor.x, cursor.y};
}

SessionEvent EventNow(SessionEventKind kind)
{
    SessionEvent event = MakeSessionEvent(kind, systemCalls.getTickCount());
    event.cursor = CursorNow();
    return event;
}

// The verifier is asked through the window's own procedures, so that it runs from inside
// them; frames that piled up while the request travelled are dropped, not drawn at once.
void AskVerifier(void*)
{
    MSG pending;
    for (int i = 0; i < 2; ++i) PeekMessageA(&pending, sessionWindow, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD);
    const LRESULT answer = SendMessageA(sessionWindow, WM_APP, 0, 0);
    SessionEvent answered = EventNow(SessionEventKind::VerifierAnswered);  // read after it ended
    answered.answer = answer != 0;
    Dispatch(session, answered);
}

SessionCalls WindowCalls()
{
    SessionCalls calls = {};
    calls.hideCursor = [](void*) { HideCursor(); };
    calls.coverScreen = [](void*) { CoverScreen(sessionWindow); };
    calls.postClose = [](void*) { PostMessageA(sessionWindow, WM_CLOSE, 0, 0); };
    calls.verifierPresent = [](void*) { return VerifierLoaded(); };
    calls.askVerifier = AskVerifier;
    // The system's default handling of a close request destroys the window, whose
    // WM_DESTROY ends the session.
    calls.closeWindow = [](void*) { CloseSaverWindow(sessionWindow); };
    calls.quit = [](void*) { PostQuitMessage(0); };
    return calls;
}

// Start and Resized carry the client area's size.
void DeliverWithClientSize(SessionEventKind kind, HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    SessionEvent event = EventNow(kind);
    event.width = client.right;
    event.height = client.bottom;
    Dispatch(session, event);
}

SessionSetup SetupFor(const SaverSettings& settings) { return {previewMode, settings, false, 0}; }

// The verifier's private request: answered by the verifier, by 1 without one, and by
// default handling where closing is not watched.
LRESULT AnswerVerifierRequest(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (session.record.isPreview || SessionClosing(session)) return DefWindowProcA(window, message, wParam, lParam);
    return VerifierLoaded() ? VerifyPassword(window) : 1;
}

}  // namespace

Session& SaverSession() { return session; }

void PrepareSaverSession(bool preview)
{
    previewMode = preview;
    InitSession(session, SetupFor(DefaultSettings()), {}, {});
}

bool StartSaverSession(HWND window, const SaverSettings& settings)
{
    sessionWindow = window;
    InitSession(session, SetupFor(settings), WindowCalls(), GdiDrawingCalls(window, settings.BeeCount));
    DeliverWithClientSize(SessionEventKind::Start, window);
    return SessionStarted(session);
}

void DeliverToSession(SessionEventKind kind) { Dispatch(session, EventNow(kind)); }

void DeliverClientSize(HWND window) { DeliverWithClientSize(SessionEventKind::Resized, window); }

LRESULT DefaultSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: DeliverToSession(SessionEventKind::Key); break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: DeliverToSession(SessionEventKind::Button); break;
    case WM_MOUSEMOVE:  // where the pointer is, not where the message says
        DeliverToSession(SessionEventKind::Pointer);
        break;
    case WM_CLOSE:
        // An approved request has had its default handling: the window is gone.
        DeliverToSession(SessionEventKind::CloseRequested);
        return 0;
    case WM_APP: return AnswerVerifierRequest(window, message, wParam, lParam);
    case WM_SHOWWINDOW:
        if (wParam != 0 && SessionHidesCursor(session)) HideCursor();
        break;
    case WM_SETCURSOR:
        if (!SessionHidesCursor(session)) break;
        HideCursor();
        return TRUE;
    case WM_DISPLAYCHANGE: DeliverToSession(SessionEventKind::DisplayChanged); break;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
