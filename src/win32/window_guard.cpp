// What the saver window keeps from other programs. Any program can post or send the saver
// window the messages of a destruction, a quit message, or move, size, hide, minimise or
// restyle it; none of that may end a protected saver or show the desktop. The system never
// posts a destruction's messages, and sends them only from the window's own thread, inside
// DestroyWindow: one that the message loop takes from the queue, or that another thread
// sends, is forged; every other one is real, so that no real destruction is ever missed.
#include "win32/window_guard.h"

#include "resource_ids.h"
#include "win32/saver_window.h"
#include "win32/session_backend.h"

namespace {

const char kSaverWindowClass[] = BRIMBLET_WINDOW_CLASS;
const char kFullScreenTitle[] = BRIMBLET_FULL_SCREEN_TITLE;
// A property of a name of our own, where no other program keeps data: a full-screen window
// that has it is Brimblet's. It is set before the window gets its title, by which the other
// starts find it, and holds kNoStartTimeYet until the window says when its start began.
const char kStartProperty[] = BRIMBLET_START_PROPERTY;
constexpr DWORD kNoStartTimeYet = 1;  // (0 is no property at all)
// How often a start looks again while a window of ours made alongside has no time yet, and
// for how long: ours mark their windows at once, and later a window's word no longer makes
// a running saver go, which would let a program that marks its own window end a protected
// saver.
constexpr DWORD kLookAgainAfter = 10;
constexpr DWORD kLookAgainFor = 5000;

// Posted to itself when another program took the activation away from the full-screen
// window, whose keys would then go to that program.
constexpr UINT kTakeFrontMessage = WM_APP + 0x42;

HHOOK windowHook, queueHook;
HWND fullScreenWindow;      // the full-screen window being guarded, if any
bool fullScreenDestroying;  // its real destruction has begun
HANDLE parentProcess;       // the preview parent's process, when it is another one
bool closingOwnWindow;      // CloseSaverWindow runs
bool destroyed;

LRESULT CALLBACK WatchWindowChanges(int code, WPARAM wParam, LPARAM lParam)
{
    // Minimised, the full-screen window would show the desktop; maximised, it is as it was.
    if (code == HCBT_MINMAX && reinterpret_cast<HWND>(wParam) == fullScreenWindow) return 1;
    return CallNextHookEx(windowHook, code, wParam, lParam);
}

bool GuardsFullScreen(HWND window) { return window == fullScreenWindow && !fullScreenDestroying; }

void ForgetParentProcess()
{
    if (parentProcess == nullptr) return;
    CloseHandle(parentProcess);
    parentProcess = nullptr;
}

// The run ends with 0 once its window is gone, where no WM_DESTROY has ended its session.
void EndRunOnce()
{
    if (destroyed) return;
    destroyed = true;
    PostQuitMessage(0);
}

// A modal loop that runs inside the saver (the verifier's dialog) takes posted messages from
// the queue as the saver's own loop does: there a forged destruction becomes a message that
// does nothing. Should a later hook keep this one from being called, such a message counts
// as real, which never leaves a real one unseen.
LRESULT CALLBACK WatchQueue(int code, WPARAM wParam, LPARAM lParam)
{
    MSG& message = *reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && ForgedMessage(message)) message.message = WM_NULL;
    return CallNextHookEx(queueHook, code, wParam, lParam);
}

bool IsDestruction(UINT message) { return message == WM_DESTROY || message == WM_NCDESTROY; }

// Only the full-screen window is guarded: a preview is destroyed from outside by design,
// also from its parent's thread. While another thread's message is being answered, the
// saver's own close is real all the same: InSendMessage still answers for that message.
bool ForgedDestruction(HWND window) { return GuardsFullScreen(window) && !closingOwnWindow && InSendMessage(); }

// A window's start mark: 0 when it is not ours, kNoStartTimeYet, or the time.
DWORD StartMarkOf(HWND window)
{
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(GetPropA(window, kStartProperty)));
}

void SetStartMark(HWND window, DWORD mark)
{
    SetPropA(window, kStartProperty, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(mark)));
}

// A start of another full-screen window, as far as the one making `ours` at `ourTime` can
// see it.
struct OtherStart {
    HWND ours;
    DWORD ourTime;
    EarlierSaver found;
    HWND notOurs;  // another program's saver, given way to when none of ours came first
};

// Whether `other`, of ours and marked with `time`, started before ours: by time, and between
// two of the same time by process and window, which both starts compare alike.
bool StartedEarlier(HWND other, DWORD time, const OtherStart& start)
{
    if (time != start.ourTime) return static_cast<int32_t>(time - start.ourTime) < 0;
    DWORD theirProcess = 0, ourProcess = 0;
    GetWindowThreadProcessId(other, &theirProcess);
    GetWindowThreadProcessId(start.ours, &ourProcess);
    if (theirProcess != ourProcess) return theirProcess < ourProcess;
    return reinterpret_cast<uintptr_t>(other) < reinterpret_cast<uintptr_t>(start.ours);
}

BOOL CALLBACK FindEarlierStart(HWND other, LPARAM lParam)
{
    OtherStart& start = *reinterpret_cast<OtherStart*>(lParam);
    char name[sizeof kSaverWindowClass + 1], title[sizeof kFullScreenTitle + 1];
    if (other == start.ours || GetClassNameA(other, name, sizeof name) == 0 || lstrcmpA(name, kSaverWindowClass) != 0 ||
        GetWindowTextA(other, title, sizeof title) == 0 || lstrcmpA(title, kFullScreenTitle) != 0)
        return TRUE;
    const DWORD mark = StartMarkOf(other);
    if (mark == 0) {
        // Only a shown one: one of ours that gave way has lost its mark and is hidden while
        // it is destroyed, and a hidden saver covers nothing.
        if (start.notOurs == nullptr && IsWindow(other) && IsWindowVisible(other)) start.notOurs = other;
    } else if (mark == kNoStartTimeYet) {
        start.found.undecided = true;
    } else if (StartedEarlier(other, mark, start)) {
        start.found = {other, true, false};
        return FALSE;
    }
    return TRUE;
}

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

void MarkFullScreenStart(HWND window)
{
    // The first tick count after the one read once the window was made, so that a start
    // with the same time or a later one finds this window when it looks.
    const DWORD made = GetTickCount();
    DWORD time;
    while ((time = GetTickCount()) == made || time <= kNoStartTimeYet) Sleep(1);
    SetStartMark(window, time);
}

EarlierSaver EarlierFullScreenSaver(HWND window)
{
    OtherStart start = {window, StartMarkOf(window), {nullptr, false, false}, nullptr};
    if (GetTickCount() - start.ourTime >= kLookAgainFor) return start.found;
    EnumWindows(FindEarlierStart, reinterpret_cast<LPARAM>(&start));
    // Another program's saver counts once every one of ours made alongside has said when
    // it started: one of those may have come first, and stays with the switch on.
    if (start.found.window == nullptr && !start.found.undecided && start.notOurs != nullptr)
        start.found = {start.notOurs, false, false};
    return start.found;
}

void CloseSaverWindow(HWND window)
{
    closingOwnWindow = true;
    DefWindowProcA(window, WM_CLOSE, 0, 0);
    closingOwnWindow = false;
}

bool ForgedMessage(const MSG& message)
{
    return message.hwnd != nullptr && message.hwnd == fullScreenWindow && IsDestruction(message.message);
}

LRESULT GuardSaverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC next)
{
    switch (message) {
    case WM_NCCREATE:
        // Before the title is set: a window the other starts find by it is known to be ours.
        // (Only once: one sent later by another program leaves the time as it is.)
        if (!SaverSession().record.isPreview && StartMarkOf(window) == 0) SetStartMark(window, kNoStartTimeYet);
        break;
    case WM_CREATE:
        if (windowHook == nullptr)
            windowHook = SetWindowsHookExA(WH_CBT, WatchWindowChanges, nullptr, GetCurrentThreadId());
        if (queueHook == nullptr)
            queueHook = SetWindowsHookExA(WH_GETMESSAGE, WatchQueue, nullptr, GetCurrentThreadId());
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
        if (ForgedDestruction(window)) return 0;
        if (window == fullScreenWindow) fullScreenDestroying = true;
        if (message == WM_DESTROY) {
            destroyed = true;
            break;
        }
        RemovePropA(window, kStartProperty);
        if (window == fullScreenWindow) fullScreenWindow = nullptr;
        ForgetParentProcess();
        // When the parent's process ends, Wine may send the preview WM_NCDESTROY alone,
        // without WM_DESTROY: the run ends all the same.
        EndRunOnce();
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

BOOL NextSaverMessage(HWND window, MSG& message, bool lookingAgain)
{
    if (lookingAgain) {
        // Looked at first: a wait wakes only for messages that came after the last look.
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kLookAgainAfter, QS_ALLINPUT);
            if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) message = MSG();
        }
        return message.message != WM_QUIT;
    }
    // When the parent's process ends, the system may take the preview window with it
    // without a word to this process, or leave it with messages that never stop coming.
    while (parentProcess != nullptr) {
        if (WaitForSingleObject(parentProcess, 0) == WAIT_OBJECT_0) {
            ForgetParentProcess();
            if (IsWindow(window)) DestroyWindow(window);
            EndRunOnce();
            break;
        }
        // Taken at once: a message only looked at may go with the window before it is got.
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return message.message != WM_QUIT;
        MsgWaitForMultipleObjects(1, &parentProcess, FALSE, INFINITE, QS_ALLINPUT);
    }
    return GetMessageA(&message, nullptr, 0, 0);
}
