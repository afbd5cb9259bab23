// The saver window host: a topmost popup over every monitor, or a child filling the preview
// window; a running full-screen saver is brought to the front instead of starting another.
#include "win32/saver_window.h"

#include "resource_ids.h"
#include "win32/password.h"
#include "win32/module_instance.h"
#include "win32/saver_proc.h"
#include "win32/session_backend.h"
#include "win32/system_calls.h"
#include "win32/window_guard.h"

namespace {

typedef HIMC(WINAPI* AssociateContextEntry)(HWND window, HIMC context);

const char kClassName[] = "WindowsScreenSaverClass";
const char kFullScreenTitle[] = "Screen Saver";
const char kPreviewTitle[] = "Preview";
constexpr DWORD kPreviewStyle = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
constexpr DWORD kFullScreenStyle = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// A run whose window never came up ends with this instead of a quit message's parameter.
constexpr int32_t kNoSaverWindow = -1;

HWND saverWindow;
// The input method, detached from the window while it lives, when the process uses one.
HMODULE imeLibrary;
AssociateContextEntry associateContext;
HIMC savedContext;

void DetachInputContext(HWND window)
{
    // Only when the process already has the library: it is never loaded for this.
    imeLibrary = systemCalls.getModuleHandle("IMM32.DLL");
    associateContext = nullptr;
    savedContext = nullptr;
    if (imeLibrary != nullptr)
        associateContext = reinterpret_cast<AssociateContextEntry>(
            reinterpret_cast<void*>(systemCalls.getProcAddress(imeLibrary, "ImmAssociateContext")));
    if (associateContext != nullptr) savedContext = associateContext(window, nullptr);
}

void GiveInputContextBack(HWND window)
{
    if (imeLibrary != nullptr && associateContext != nullptr && savedContext != nullptr)
        associateContext(window, savedContext);
}

}  // namespace

HWND SaverWindow() { return saverWindow; }

RECT FullScreenArea()
{
    const int width = systemCalls.getSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = systemCalls.getSystemMetrics(SM_CYVIRTUALSCREEN);
    // Systems of the Windows 95 generation have no virtual-screen metrics: they read 0.
    if (width == 0 || height == 0)
        return {0, 0, systemCalls.getSystemMetrics(SM_CXSCREEN), systemCalls.getSystemMetrics(SM_CYSCREEN)};
    const int left = systemCalls.getSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = systemCalls.getSystemMetrics(SM_YVIRTUALSCREEN);
    return {left, top, left + width, top + height};
}

void CoverScreen(HWND window)
{
    const RECT area = FullScreenArea();
    SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

LRESULT CALLBACK HostSaverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) DetachInputContext(window);
    if (message == WM_DESTROY) GiveInputContextBack(window);
    return CarryOutReply(HostStage(shellState, ReadSessionEvent(message, wParam)), window, message, wParam, lParam,
                         ScreenSaverProc);
}

}  // namespace

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return GuardSaverMessage(window, message, wParam, lParam, HostSaverMessage);
}

int32_t RunSaverWindow(HWND parent)
{
    saverWindow = nullptr;
    HINSTANCE instance = ModuleInstance();
    WNDCLASSA windowClass = {};
    windowClass.style = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SaverWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_BRIMBLET));
    windowClass.hCursor = nullptr;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kClassName;

    int left = 0, top = 0, width, height;
    DWORD style, extendedStyle;
    const char* title;
    HANDLE startLock = nullptr;
    if (parent != nullptr) {
        RECT client;
        GetClientRect(parent, &client);
        width = client.right;
        height = client.bottom;
        style = kPreviewStyle;
        extendedStyle = 0;
        title = kPreviewTitle;
        shellState.isPreview = 1;
    } else {
        const RECT area = FullScreenArea();
        left = area.left;
        top = area.top;
        width = area.right - area.left;
        height = area.bottom - area.top;
        style = kFullScreenStyle;
        extendedStyle = WS_EX_TOPMOST;
        title = kFullScreenTitle;
        // One full-screen saver at a time: a second start brings the first to the front.
        startLock = LockFullScreenStart();
        HWND running = FindWindowA(kClassName, kFullScreenTitle);
        if (running != nullptr && IsWindow(running)) {
            UnlockFullScreenStart(startLock);
            SetForegroundWindow(running);
            return 0;
        }
        LoadPasswordVerifier();
    }

    if (RegisterClassA(&windowClass) != 0)
        saverWindow = CreateWindowExA(extendedStyle, kClassName, title, style, left, top, width, height, parent, nullptr,
                                      instance, nullptr);
    UnlockFullScreenStart(startLock);
    int32_t result = kNoSaverWindow;
    if (saverWindow != nullptr) {
        if (!shellState.isPreview) SetForegroundWindow(saverWindow);
        MSG message;
        BOOL got;
        while ((got = NextSaverMessage(saverWindow, message)) != -1) {
            // Only the quit message of the window's destruction ends the run, with the 0 it
            // was posted with; one that another program posted is not the saver's.
            if (got == 0) {
                if (!SaverWindowDestroyed()) continue;
                result = 0;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    UnloadPasswordVerifier();
    return result;
}
