// What the saver window keeps from other programs. Any program can post or send the saver
// window the messages of a destruction, a quit message, or move, size, hide, minimise or
// restyle it; none of that may end a protected saver or show the desktop. The system's own
// destruction of the window is told apart by a thread hook, which the system calls before
// it destroys a window and which no posted or sent message reaches.
#include "win32/window_guard.h"

#include "win32/saver_window.h"
#include "win32/session_backend.h"

namespace {

// Session-local, so that savers of other sessions on the same machine do not wait for it.
const char kStartLockName[] = "Local\\Brimblet full-screen start";
// Systems without session namespaces refuse the prefix.
const char kStartLockPlainName[] = "Brimblet full-screen start";
// A start that waits longer than this goes on without the lock rather than never.
constexpr DWORD kStartLockWait = 5000;

// Posted to itself when another program took the activation away from the full-screen
// window, whose keys would then go to that program.
constexpr UINT kTakeFrontMessage = WM_APP + 0x42;

HHOOK windowHook;
HWND fullScreenWindow;      // the full-screen window being guarded, if any
bool fullScreenDestroying;  // the system has begun to destroy it
HANDLE parentProcess;       // the preview parent's process, when it is another one
bool destroyed;

LRESULT CALLBACK WatchWindowChanges(int code, WPARAM wParam, LPARAM lParam)
{
    const HWND window = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_DESTROYWND && window == fullScreenWindow) fullScreenDestroying = true;
    // Minimised, the full-screen window would show the desktop; maximised, it is as it was.
    if (code == HCBT_MINMAX && window == fullScreenWindow) return 1;
    return CallNextHookEx(windowHook, code, wParam, lParam);
}

bool GuardsFullScreen(HWND window) { return window == fullScreenWindow && !fullScreenDestroying; }

// Only the full-screen window is guarded: a preview is destroyed from outside by design,
// also from its parent's thread, where the hook is not called. Without the hook no
// destruction could be told from a forged one.
bool RealDestruction(HWND window) { return !GuardsFullScreen(window) || windowHook == nullptr; }

// Another program's move, size or hide becomes a move and size over the whole screen.
void KeepCovering(WINDOWPOS& position)
{
    const RECT area = FullScreenArea();
    if (!(position.flags & SWP_NOMOVE)) {
        position.x = area.left;
        position.y = area.top;
    }
    if (!(position.flags & SWP_NOSIZE)) {
        position.cx = area.right - area.left;
        position.cy = area.bottom - area.top;
    }
    position.flags &= ~SWP_HIDEWINDOW;
}

}  // namespace

HANDLE LockFullScreenStart()
{
    HANDLE lock = CreateMutexA(nullptr, FALSE, kStartLockName);
    if (lock == nullptr) lock = CreateMutexA(nullptr, FALSE, kStartLockPlainName);
    if (lock == nullptr) return nullptr;
    const DWORD waited = WaitForSingleObject(lock, kStartLockWait);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return lock;
    CloseHandle(lock);
    return nullptr;
}

void UnlockFullScreenStart(HANDLE lock)
{
    if (lock == nullptr) return;
    ReleaseMutex(lock);
    CloseHandle(lock);
}

LRESULT GuardSaverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC next)
{
    switch (message) {
    case WM_CREATE:
        if (windowHook == nullptr)
            windowHook = SetWindowsHookExA(WH_CBT, WatchWindowChanges, nullptr, GetCurrentThreadId());
        destroyed = false;
        if (SaverSession().record.isPreview) {
            DWORD process = 0;
            GetWindowThreadProcessId(GetParent(window), &process);
            if (process != 0 && process != GetCurrentProcessId())
                parentProcess = OpenProcess(SYNCHRONIZE, FALSE, process);
        } else {
            fullScreenWindow = window;
            fullScreenDestroying = false;
        }
        break;
    case WM_DESTROY:
    case WM_NCDESTROY:
        if (!RealDestruction(window)) return 0;
        if (message == WM_DESTROY) destroyed = true;
        if (message == WM_NCDESTROY && window == fullScreenWindow) fullScreenWindow = nullptr;
        if (message == WM_NCDESTROY && parentProcess != nullptr) {
            CloseHandle(parentProcess);
            parentProcess = nullptr;
        }
        break;
    case WM_WINDOWPOSCHANGING:
        if (GuardsFullScreen(window)) KeepCovering(*reinterpret_cast<WINDOWPOS*>(lParam));
        break;
    case WM_STYLECHANGING:
        // Taking WS_VISIBLE or WS_EX_TOPMOST away would uncover the screen.
        if (GuardsFullScreen(window)) {
            STYLESTRUCT& style = *reinterpret_cast<STYLESTRUCT*>(lParam);
            style.styleNew = style.styleOld;
        }
        break;
    case WM_ACTIVATEAPP:
        if (wParam == FALSE && GuardsFullScreen(window)) PostMessageA(window, kTakeFrontMessage, 0, 0);
        break;
    case kTakeFrontMessage:
        if (GuardsFullScreen(window)) SetForegroundWindow(window);
        return 0;
    default: break;
    }
    return next(window, message, wParam, lParam);
}

bool SaverWindowDestroyed() { return destroyed; }

BOOL NextSaverMessage(HWND window, MSG& message)
{
    // When the parent's process ends, the system may take the preview window with it
    // without a word to this process, or leave it with messages that never stop coming.
    while (parentProcess != nullptr) {
        if (WaitForSingleObject(parentProcess, 0) == WAIT_OBJECT_0) {
            CloseHandle(parentProcess);
            parentProcess = nullptr;
            if (IsWindow(window)) DestroyWindow(window);
            if (!destroyed) {
                destroyed = true;
                PostQuitMessage(0);
            }
            break;
        }
        // Taken at once: a message only looked at may go with the window before it is got.
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return message.message != WM_QUIT;
        MsgWaitForMultipleObjects(1, &parentProcess, FALSE, INFINITE, QS_ALLINPUT);
    }
    return GetMessageA(&message, nullptr, 0, 0);
}
