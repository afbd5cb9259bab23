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

const char kSaverWindowClass[] = BRIMBLET_WINDOW_CLASS;
const char kFullScreenTitle[] = BRIMBLET_FULL_SCREEN_TITLE;
const char kPreviewTitle[] = BRIMBLET_PREVIEW_TITLE;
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

// Help asked of a preview goes to the Display control panel that shows it.
void ForwardToParent(HWND window, UINT message, LPARAM lParam)
{
    HWND parent = GetParent(window);
    if (parent != nullptr && IsWindow(parent)) PostMessageA(parent, message, reinterpret_cast<WPARAM>(parent), lParam);
}

// Whole values: a command with its low bits set is some other command.
bool IsSwallowedCommand(WPARAM command)
{
    return command == SC_NEXTWINDOW || command == SC_PREVWINDOW || command == SC_SCREENSAVE;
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

// The Win32-only rows: the title, painting, help, the system commands and the frame timer's
// yield. Everything else goes on unchanged to the drawing procedure.
LRESULT CALLBACK HostSaverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const Session& session = SaverSession();
    const bool preview = session.record.isPreview;
    switch (message) {
    case WM_CREATE: DetachInputContext(window); break;
    case WM_DESTROY: GiveInputContextBack(window); break;
    case WM_SETTEXT: return 0;  // the title never changes after creation
    case WM_PAINT:
        if (SessionClosing(session)) return DefWindowProcA(window, message, wParam, lParam);
        if (!preview) HideCursor();
        break;
    case WM_HELP:
    case WM_CONTEXTMENU:
        if (!preview) break;
        ForwardToParent(window, message, lParam);
        return 1;
    case WM_SYSCOMMAND:
        // Full screen keeps the user from switching away or starting another saver.
        if (!preview && IsSwallowedCommand(wParam)) return 0;
        break;
    case WM_TIMER:
        if (SessionClosing(session)) return 0;  // no more frames once closing was approved
        Sleep(0);                               // let other ready threads run before the frame is drawn
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (SessionClosing(session)) return DefWindowProcA(window, message, wParam, lParam);
        break;
    default: break;
    }
    return ScreenSaverProc(window, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return GuardSaverMessage(window, message, wParam, lParam, HostSaverMessage);
}

HWND CreateSaverWindow(HWND parent)
{
    HINSTANCE instance = ModuleInstance();
    WNDCLASSA windowClass = {};
    windowClass.style = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SaverWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_BRIMBLET));
    windowClass.hCursor = nullptr;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kSaverWindowClass;

    RECT area;
    DWORD style, extendedStyle;
    const char* title;
    if (parent != nullptr) {
        RECT client;
        GetClientRect(parent, &client);
        area = {0, 0, client.right, client.bottom};
        style = kPreviewStyle;
        extendedStyle = 0;
        title = kPreviewTitle;
    } else {
        area = FullScreenArea();
        style = kFullScreenStyle;
        extendedStyle = WS_EX_TOPMOST;
        title = kFullScreenTitle;
    }
    PrepareSaverSession(parent != nullptr);
    if (RegisterClassA(&windowClass) == 0) return nullptr;
    return CreateWindowExA(extendedStyle, kSaverWindowClass, title, style, area.left, area.top, area.right - area.left,
                           area.bottom - area.top, parent, nullptr, instance, nullptr);
}

int32_t RunSaverWindow(HWND parent)
{
    saverWindow = nullptr;
    if (parent == nullptr) {
        // One full-screen saver at a time: a second start brings the first to the front.
        HWND running = FindWindowA(kSaverWindowClass, kFullScreenTitle);
        if (running != nullptr && IsWindow(running)) {
            SetForegroundWindow(running);
            return 0;
        }
        LoadPasswordVerifier();
    }
    saverWindow = CreateSaverWindow(parent);
    int32_t result = kNoSaverWindow;
    // A saver started at the same time may have made its window first: this one then goes.
    EarlierSaver earlier = {nullptr, false, false};
    if (saverWindow != nullptr && parent == nullptr) {
        MarkFullScreenStart(saverWindow);
        earlier = EarlierFullScreenSaver(saverWindow);
        if (earlier.window == nullptr) SetForegroundWindow(saverWindow);
    }
    if (saverWindow != nullptr && earlier.window == nullptr) {
        MSG message;
        BOOL got;
        while ((got = NextSaverMessage(saverWindow, message, earlier.undecided)) != -1) {
            // Full screen, only the quit message of the window's destruction ends the run: one
            // that another program posted is not the saver's. A preview ends on any, as its
            // host may end it so.
            if (got == 0) {
                if (parent == nullptr && !SaverWindowDestroyed()) continue;
                result = static_cast<int32_t>(message.wParam);
                break;
            }
            if (!ForgedMessage(message)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            if (earlier.undecided && IsWindow(saverWindow)) {
                earlier = EarlierFullScreenSaver(saverWindow);
                if (earlier.window != nullptr) break;
            }
        }
    }
    if (earlier.window != nullptr) {
        DestroyWindow(saverWindow);
        saverWindow = nullptr;
        SetForegroundWindow(earlier.window);
        // One of ours turns the saver-running switch off at its end and it stays on for that
        // one; another program's saver gets the ordinary unload, which turns it off.
        UnloadPasswordVerifier(/*leaveSaverRunning=*/earlier.ours);
        return 0;
    }
    UnloadPasswordVerifier();
    return result;
}
