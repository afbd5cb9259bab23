// The saver window host: the window class, the one saver window (a topmost popup over
// the screen, or a child filling the preview window), the message loop, and the class
// procedure that keeps the shell's concerns away from the drawing code.
#include "resource_ids.h"
#include "shell/close_policy.h"
#include "shell/shell_state_win32.h"
#include "shell/system_calls_win32.h"

namespace {

const char kClassName[] = "WindowsScreenSaverClass";
const char kFullScreenTitle[] = "Screen Saver";
const char kPreviewTitle[] = "Preview";
constexpr DWORD kPreviewStyle = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
constexpr DWORD kFullScreenStyle = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// A run whose window never came up ends with this instead of a quit message's parameter.
constexpr int32_t kNoSaverWindow = -1;

void AttachSaverWindow(HWND window)
{
    ShellState& s = shellState;
    // The input method is only detached when the process already uses it; it is never loaded.
    s.imeLibrary = systemCalls.getModuleHandle("IMM32.DLL");
    if (s.imeLibrary != nullptr)
        s.associateContext = reinterpret_cast<AssociateContextEntry>(
            reinterpret_cast<void*>(systemCalls.getProcAddress(s.imeLibrary, "ImmAssociateContext")));
    if (s.associateContext != nullptr) s.savedContext = s.associateContext(window, nullptr);
    systemCalls.getCursorPos(&s.lastCursor);
    if (!s.isPreview) HideCursor();
}

void DetachSaverWindow(HWND window)
{
    const ShellState& s = shellState;
    if (s.imeLibrary != nullptr && s.associateContext != nullptr && s.savedContext != nullptr)
        s.associateContext(window, s.savedContext);
    PostQuitMessage(0);
}

void ForwardToParent(HWND window, UINT message, LPARAM lParam)
{
    HWND parent = GetParent(window);
    if (parent != nullptr && IsWindow(parent))
        PostMessageA(parent, message, reinterpret_cast<WPARAM>(parent), lParam);
}

}  // namespace

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const ShellState& s = shellState;
    switch (RouteWindowMessage(message, static_cast<uint32_t>(wParam), s.isPreview != 0, s.closeAllowed != 0)) {
    case WindowRoute::Create:
        AttachSaverWindow(window);
        break;
    case WindowRoute::Destroy:
        DetachSaverWindow(window);
        break;
    case WindowRoute::ReturnZero:
        return 0;
    case WindowRoute::DefaultProcessing:
        return DefWindowProcA(window, message, wParam, lParam);
    case WindowRoute::HideCursorAndPassOn:
        HideCursor();
        break;
    case WindowRoute::ForwardToParent:
        ForwardToParent(window, message, lParam);
        return 1;
    case WindowRoute::YieldAndPassOn:
        Sleep(0);  // let other ready threads run before the frame is drawn
        break;
    case WindowRoute::PassOn:
        break;
    }
    return ScreenSaverProc(window, message, wParam, lParam);
}

int32_t RunSaverWindow(HWND parent)
{
    ShellState& s = shellState;
    WNDCLASSA windowClass = {};
    windowClass.style = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SaverWindowProc;
    windowClass.hInstance = s.instance;
    windowClass.hIcon = LoadIconA(s.instance, MAKEINTRESOURCEA(IDI_BRIMBLET));
    windowClass.hCursor = nullptr;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kClassName;

    int width, height;
    DWORD style, extendedStyle;
    const char* title;
    if (parent != nullptr) {
        RECT client;
        GetClientRect(parent, &client);
        width = client.right;
        height = client.bottom;
        style = kPreviewStyle;
        extendedStyle = 0;
        title = kPreviewTitle;
        s.isPreview = 1;
    } else {
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
        style = kFullScreenStyle;
        extendedStyle = WS_EX_TOPMOST;
        title = kFullScreenTitle;
        // One full-screen saver at a time: a second start brings the first to the front.
        HWND running = FindWindowA(kClassName, kFullScreenTitle);
        if (running != nullptr && IsWindow(running)) {
            SetForegroundWindow(running);
            return 0;
        }
        LoadPasswordVerifier();
    }

    if (RegisterClassA(&windowClass) != 0)
        s.window = CreateWindowExA(extendedStyle, kClassName, title, style, 0, 0, width, height, parent, nullptr,
                                   s.instance, nullptr);
    int32_t result = kNoSaverWindow;
    if (s.window != nullptr) {
        if (!s.isPreview) SetForegroundWindow(s.window);
        MSG message;
        BOOL got;
        while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // 0: the quit message, whose parameter is the result; -1: the loop itself failed.
        if (got == 0) result = static_cast<int32_t>(message.wParam);
    }
    UnloadPasswordVerifier();
    return result;
}
