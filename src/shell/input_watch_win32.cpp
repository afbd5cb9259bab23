// The last stage of the saver window's message chain: in full screen, user input becomes
// a close request, and a close goes through only when VerifyClose approves it.
#include "shell/close_policy.h"
#include "shell/shell_state_win32.h"
#include "shell/system_calls_win32.h"

namespace {

void RequestClose(HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); }

void TestMouseTravel(HWND window)
{
    POINT now;
    systemCalls.getCursorPos(&now);
    const POINT& base = shellState.lastCursor;
    if (MouseTravelWakes(now.x, now.y, base.x, base.y, shellState.wakeThreshold)) {
        RequestClose(window);
        shellState.lastCursor = now;
    }
}

}  // namespace

BOOL VerifyClose(HWND window)
{
    ShellState& s = shellState;
    if (s.checkingPassword) return 0;  // a request that arrived while the verifier runs
    if (s.verifyPassword == nullptr) {
        s.closeAllowed = 1;
        return 1;
    }
    if (PasswordCheckedRecently(s.lastPasswordCheck, systemCalls.getTickCount())) return 0;

    s.checkingPassword = 1;
    // Frames that piled up while the request travelled are dropped, not drawn at once.
    MSG pending;
    PeekMessageA(&pending, window, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD);
    PeekMessageA(&pending, window, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD);
    // Through the whole chain, so the verifier runs from the window's own procedure.
    s.closeAllowed = static_cast<int32_t>(SendMessageA(window, WM_APP, 0, 0));
    s.checkingPassword = 0;
    if (!s.closeAllowed) HideCursor();
    s.lastPasswordCheck = systemCalls.getTickCount();
    return s.closeAllowed;
}

LRESULT DefaultSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const ShellState& s = shellState;
    switch (RouteDefaultMessage(message, static_cast<uint32_t>(wParam), s.isPreview != 0, s.closeAllowed != 0,
                                s.checkingPassword != 0, s.verifyPassword != nullptr)) {
    case DefaultRoute::VerifyClose:
        if (VerifyClose(window)) break;
        // Stay; movement made before the refusal or while the verifier ran does not count.
        systemCalls.getCursorPos(&shellState.lastCursor);
        return 0;
    case DefaultRoute::AskVerifier:
        return s.verifyPassword(window);
    case DefaultRoute::ApproveWithoutVerifier:
        return 1;
    case DefaultRoute::HideCursorThenDefault:
        HideCursor();
        break;
    case DefaultRoute::HideCursorReturnTrue:
        HideCursor();
        return TRUE;
    case DefaultRoute::RequestCloseThenDefault:
        RequestClose(window);
        break;
    case DefaultRoute::MouseTestThenDefault:
        TestMouseTravel(window);
        break;
    case DefaultRoute::Default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
