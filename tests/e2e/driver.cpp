// brimblet-e2e-driver: the Win32 half of the end-to-end tests. It does what only a
// program inside Wine can do: make a parent window for a preview or an owner for a dialog,
// start the saver as a child process, find its windows, read their styles, rectangles and
// parents, read and set what the configuration dialog's controls show, find its message
// boxes, send and post messages, and wait for the process and its full 32-bit exit code.
// It never calls into the module: everything goes through the windows.
//
// It runs a list of steps given on its command line, in order, and prints one line per
// result ("word key=value ..."), which the bash scenarios read. Every wait pumps this
// thread's messages, since a child window in another process sends messages to the
// parent (WM_PARENTNOTIFY at its creation, for one) and would stall otherwise.
//
//   parent W H                 a visible top-level window with a W x H client area, made
//                              the foreground window
//   dead                       the handle of a window made and destroyed at once
//   start CMDLINE              CreateProcess; {parent}, {dead} and {desktop} (the desktop
//                              window) become handles, {tab} a tab
//   proc K                     the K-th started process becomes the current one
//   wait-exit MS               the current process's exit code, and the windows it made
//   wait-top CLASS TITLE MS    a top-level window becomes the current window (TITLE * for
//                              any title)
//   wait-child CLASS TITLE MS  a child of the parent window becomes the current window
//   find-top CLASS TITLE       the same as wait-top without waiting
//   info                       the current window: class, title, styles, rectangles
//   post MSG WPARAM LPARAM     PostMessage to the current window (names or numbers)
//   send MSG WPARAM LPARAM     SendMessageTimeout to the current window
//   pump MS                    handle messages for MS milliseconds
//   state                      whether the current process and window still exist
//   wait-gone MS               until the current window no longer exists
//   screen                     the screen's size as the system reports it
//   foreground                 the foreground window
//   kill                       TerminateProcess the current process
//   cleanup                    ends the started processes still running, forgets them,
//                              and destroys the parent window
//   print TEXT                 prints TEXT (a marker for the script)
//   watch MS                   prints "ready", then the wall-clock microseconds at which
//                              the current window went and the process ended
//   frames MS EVERY N          screen captures for MS milliseconds, one per EVERY ms:
//                              wall-clock time and the bees' palette index in each; stops
//                              early once N different indices were seen (0: never)
//   wheel                      the hue wheel the bees are drawn in, one line per entry:
//                              its index and its colour
//   handles                    the current process's kernel handle count and its GDI and
//                              USER object counts, as the system reports them (-1: no answer)
//
// The configuration dialog of the current process:
//   dialog MS                  waits for it; it becomes the current window: hwnd, owner,
//                              rectangle
//   fields                     the five edits, the check box, the thumb and range, the focus
//   layout                     its client size and each control's rectangle in it, and its
//                              kind: group (box), icon or single
//   point WHAT                 screen point of: ID (a control's centre), right-arrow (the
//                              speed bar's right arrow), close-box, caption
//   settext ID TEXT            sets an edit's text
//   press ID                   posts a click to a dialog button
//   msgbox MS                  waits for a message box of the process: owner, caption, text
//   msgbox-gone MS             waits until no message box of the process is left
//
// Interference from outside, as another program could do it:
//   start-many N CMDLINE       N processes made suspended, then all set going at once
//   count-top CLASS TITLE      how many top-level windows have that class and title
//   show CMD                   ShowWindow(CMD) on the current window
//   setpos AFTER X Y CX CY F   SetWindowPos on the current window (AFTER: a number, or
//                              top, bottom, topmost, notopmost)
//   setstyle STYLE             SetWindowLongA(GWL_STYLE) on the current window
//   settitle TEXT              SetWindowTextA on the current window
//   flood N MSG WPARAM LPARAM  posts the message N times to the current window
//   covers                     how many of five screen points (the centre and near each
//                              corner) show the current window, and its state
//   destroy-parent             destroys the parent window, as its owner closing would
//   hold-mutex NAME            creates the named mutex and holds it until cleanup
//
//   serve                      (last) then reads more steps from standard input: one line
//                              of tab-separated words at a time, answered by "ok"
//
// Exit status: 0 when every step could be carried out, 2 on a bad step list.

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "flight/colour_wheel.h"
#include "resource_ids.h"

namespace {

struct Child {
    PROCESS_INFORMATION pi{};
    HWINEVENTHOOK hook = nullptr;
    int windowsCreated = 0;
};

std::vector<Child> children;
int current = -1;
HWND parentWindow = nullptr;
HWND deadWindow = nullptr;
HWND window = nullptr;
std::vector<HANDLE> heldMutexes;

void out(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
    fputc('\n', stdout);
    fflush(stdout);
}

// Microseconds since 1970 from the system clock, the same clock as `date +%s%6N`.
uint64_t wallMicros()
{
    FILETIME f;
    GetSystemTimePreciseAsFileTime(&f);
    uint64_t t = (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    return (t - 116444736000000000ULL) / 10;
}

void pumpPending()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Waits up to `ms` for `handle` (may be null) while handling messages; true when signalled.
bool waitPumping(HANDLE handle, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        pumpPending();
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) return handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
        DWORD r =
            MsgWaitForMultipleObjects(handle ? 1 : 0, handle ? &handle : nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
        if (handle && r == WAIT_OBJECT_0) {
            pumpPending();
            return true;
        }
    }
}

// Polls `found` every few milliseconds, handling messages, until it is true or `ms` pass.
template <typename F>
bool pollPumping(DWORD ms, F found)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (found()) return true;
        if (GetTickCount() - start >= ms) return false;
        waitPumping(nullptr, 5);
    }
}

void CALLBACK onWinEvent(HWINEVENTHOOK hook, DWORD, HWND, LONG idObject, LONG idChild, DWORD, DWORD)
{
    if (idObject != OBJID_WINDOW || idChild != CHILDID_SELF) return;
    for (Child& c : children)
        if (c.hook == hook) c.windowsCreated++;
}

LRESULT CALLBACK parentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

HWND makeWindow(int clientW, int clientH, DWORD style)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = parentProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = "BrimbletE2EParent";
        RegisterClassA(&wc);
        registered = true;
    }
    RECT r{0, 0, clientW, clientH};
    AdjustWindowRectEx(&r, style, FALSE, 0);
    return CreateWindowExA(0, "BrimbletE2EParent", "Brimblet e2e parent", style, 40, 40, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

std::string substitute(std::string s)
{
    struct {
        const char* name;
        std::string value;
    } vars[] = {
        {"{parent}", std::to_string(reinterpret_cast<uintptr_t>(parentWindow))},
        {"{dead}", std::to_string(reinterpret_cast<uintptr_t>(deadWindow))},
        {"{desktop}", std::to_string(reinterpret_cast<uintptr_t>(GetDesktopWindow()))},
        {"{tab}", "\t"},
    };
    for (auto& v : vars) {
        size_t at;
        while ((at = s.find(v.name)) != std::string::npos) s.replace(at, strlen(v.name), v.value);
    }
    return s;
}

bool parseMessage(const char* text, UINT* msg)
{
    static const struct {
        const char* name;
        UINT value;
    } names[] = {
        {"WM_CLOSE", WM_CLOSE},
        {"WM_KEYDOWN", WM_KEYDOWN},
        {"WM_KEYUP", WM_KEYUP},
        {"WM_CHAR", WM_CHAR},
        {"WM_SYSKEYDOWN", WM_SYSKEYDOWN},
        {"WM_MOUSEMOVE", WM_MOUSEMOVE},
        {"WM_LBUTTONDOWN", WM_LBUTTONDOWN},
        {"WM_LBUTTONUP", WM_LBUTTONUP},
        {"WM_RBUTTONDOWN", WM_RBUTTONDOWN},
        {"WM_MBUTTONDOWN", WM_MBUTTONDOWN},
        {"WM_SETTEXT", WM_SETTEXT},
        {"WM_APP", WM_APP},
        {"WM_COMMAND", WM_COMMAND},
        {"WM_DESTROY", WM_DESTROY},
        {"WM_QUIT", WM_QUIT},
        {"WM_TIMER", WM_TIMER},
    };
    for (auto& n : names)
        if (strcmp(text, n.name) == 0) {
            *msg = n.value;
            return true;
        }
    char* end;
    unsigned long v = strtoul(text, &end, 0);
    if (*text == '\0' || *end != '\0') return false;
    *msg = static_cast<UINT>(v);
    return true;
}

void printWindow(HWND w)
{
    if (!w || !IsWindow(w)) {
        out("window none");
        return;
    }
    char cls[128] = "", title[128] = "";
    GetClassNameA(w, cls, sizeof cls);
    GetWindowTextA(w, title, sizeof title);
    RECT wr, cr;
    GetWindowRect(w, &wr);
    GetClientRect(w, &cr);
    HWND parent = GetAncestor(w, GA_PARENT);
    if (parent == GetDesktopWindow()) parent = nullptr;
    POINT pos{wr.left, wr.top};  // in the parent's client area, or on the screen
    if (parent) ScreenToClient(parent, &pos);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    bool ours = current >= 0 && pid == children[current].pi.dwProcessId;
    out("window hwnd=%lu class=%s title=\"%s\" style=0x%08lX exstyle=0x%08lX rect=%ld,%ld,%ld,%ld "
        "pos=%ld,%ld client=%ld,%ld parent=%lu owner=%lu visible=%d ours=%d",
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)), cls, title,
        static_cast<unsigned long>(GetWindowLongA(w, GWL_STYLE)),
        static_cast<unsigned long>(GetWindowLongA(w, GWL_EXSTYLE)), wr.left, wr.top, wr.right, wr.bottom, pos.x, pos.y,
        cr.right, cr.bottom, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)),
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetWindow(w, GW_OWNER))), IsWindowVisible(w) ? 1 : 0,
        ours ? 1 : 0);
}

// The bees' colours: the core's hue wheel. Its first 252 entries go once round the colour
// cube; the last few repeat the start or overshoot it, so a colour stands for the first
// entry that has it.
struct Wheel {
    WheelEntry entries[kWheelEntryCount];
    std::unordered_map<uint32_t, int> firstEntry;  // by 0xRRGGBB

    Wheel()
    {
        FillWheelEntries(entries);
        for (int j = 0; j < kWheelEntryCount; j++) firstEntry.emplace(rgb(entries[j]), j);
    }
    static uint32_t rgb(const WheelEntry& e) { return (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue; }
};
const Wheel wheel;

// The wheel entry of a 0xRRGGBB pixel, or -1 when it is no entry of the wheel.
int wheelIndexOf(uint32_t px)
{
    auto found = wheel.firstEntry.find(px);
    return found == wheel.firstEntry.end() ? -1 : found->second;
}

struct Capture {
    int index = -1;     // the wheel entry that most coloured pixels have, -1 for none
    long coloured = 0;  // pixels of that entry
    long white = 0, black = 0, other = 0;
};

// Reads the screen and sorts its pixels into black, white, wheel entries and the rest.
Capture captureScreen()
{
    static HDC memory = nullptr;
    static uint32_t* bits = nullptr;
    static int w = 0, h = 0;
    if (!memory) {
        w = GetSystemMetrics(SM_CXSCREEN);
        h = GetSystemMetrics(SM_CYSCREEN);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        memory = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        SelectObject(memory, bitmap);
    }
    Capture cap;
    HDC screen = GetDC(nullptr);
    BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    ReleaseDC(nullptr, screen);
    GdiFlush();
    long counts[kWheelEntryCount] = {};
    for (long i = 0, n = static_cast<long>(w) * h; i < n; i++) {
        uint32_t px = bits[i] & 0xFFFFFF;
        if (px == 0) {
            cap.black++;
        } else if (px == 0xFFFFFF) {
            cap.white++;
        } else {
            int j = wheelIndexOf(px);
            if (j >= 0)
                counts[j]++;
            else
                cap.other++;
        }
    }
    for (int j = 0; j < kWheelEntryCount; j++)
        if (counts[j] > cap.coloured) {
            cap.coloured = counts[j];
            cap.index = j;
        }
    for (int j = 0; j < kWheelEntryCount; j++)
        if (j != cap.index) cap.other += counts[j];
    return cap;
}

Child* currentChild()
{
    if (current < 0) {
        out("error no process started");
        return nullptr;
    }
    return &children[current];
}

unsigned long handleNumber(HWND w) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)); }

// --- The configuration dialog, through its windows -------------------------------------

const char kDialogTitle[] = "Brimblet Configuration";
const int kEdits[] = {IDC_WASP_VELOCITY, IDC_WASP_ACCELERATION, IDC_BEE_VELOCITY, IDC_BEE_ACCELERATION, IDC_BEE_COUNT};
const DWORD kSendTimeout = 10000;  // for a window that does not answer: a hang, not a slow machine

LRESULT sendWaiting(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutA(w, msg, wp, lp, SMTO_ABORTIFHUNG, kSendTimeout, &result);
    return static_cast<LRESULT>(result);
}

std::string textOf(HWND w)
{
    char text[256] = "";
    SendMessageTimeoutA(w, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, kSendTimeout,
                        nullptr);
    return text;
}

std::string classOf(HWND w)
{
    char name[64] = "";
    GetClassNameA(w, name, sizeof name);
    return name;
}

bool ofCurrentProcess(HWND w)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return current >= 0 && pid == children[current].pi.dwProcessId;
}

// Visible top-level dialogs of the current process: the configuration dialog, or (boxes)
// every other one.
struct DialogSearch {
    bool boxes;
    std::vector<HWND> found;
};

BOOL CALLBACK visitTopLevel(HWND w, LPARAM into)
{
    DialogSearch& s = *reinterpret_cast<DialogSearch*>(into);
    if (!ofCurrentProcess(w) || !IsWindowVisible(w) || classOf(w) != "#32770") return TRUE;
    if ((textOf(w) == kDialogTitle) != s.boxes) s.found.push_back(w);
    return TRUE;
}

std::vector<HWND> processDialogs(bool boxes)
{
    DialogSearch search{boxes, {}};
    EnumWindows(visitTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK addStaticText(HWND control, LPARAM into)
{
    if (_stricmp(classOf(control).c_str(), "Static") == 0) *reinterpret_cast<std::string*>(into) += textOf(control);
    return TRUE;
}

std::string boxText(HWND box)
{
    std::string text;
    EnumChildWindows(box, addStaticText, reinterpret_cast<LPARAM>(&text));
    return text;
}

int focusedId()
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (current < 0 || !GetGUIThreadInfo(children[current].pi.dwThreadId, &info) || !info.hwndFocus) return 0;
    return GetDlgCtrlID(info.hwndFocus);
}

// A screen point on the dialog's frame where it answers `hit` (HTCLOSE, HTCAPTION), found
// by asking the dialog what is where along its top band, from the right or the left.
bool framePoint(LRESULT hit, bool fromRight, POINT* at)
{
    RECT frame;
    GetWindowRect(window, &frame);
    for (int y = frame.top; y < frame.top + 40; y += 2)
        for (int i = 1; i < 80; i += 2) {
            const int x = fromRight ? frame.right - i : frame.left + i;
            if (sendWaiting(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) != hit) continue;
            at->x = fromRight ? x - 4 : x + 40;  // well inside, away from the edge found first
            at->y = y + 4;
            return sendWaiting(window, WM_NCHITTEST, 0, MAKELPARAM(at->x, at->y)) == hit;
        }
    return false;
}

bool dialogPoint(const std::string& what, POINT* at)
{
    if (!window) return false;
    if (what == "close-box") return framePoint(HTCLOSE, true, at);
    if (what == "caption") return framePoint(HTCAPTION, false, at);
    const int id = what == "right-arrow" ? IDC_SPEED : atoi(what.c_str());
    HWND control = GetDlgItem(window, id);
    if (!control) return false;
    RECT r;
    GetWindowRect(control, &r);
    at->y = (r.top + r.bottom) / 2;
    at->x = what == "right-arrow" ? r.right - GetSystemMetrics(SM_CXHSCROLL) / 2 : (r.left + r.right) / 2;
    return true;
}

// --- The steps ----------------------------------------------------------------------------

// A step's words: its name, then its arguments.
struct Words {
    const std::string* at;
    const std::string& operator[](size_t k) const { return at[k]; }
    const char* text(size_t k) const { return at[k].c_str(); }
    DWORD number(size_t k) const { return static_cast<DWORD>(strtoul(at[k].c_str(), nullptr, 0)); }
};

// Each step returns false for arguments it cannot take.
bool stepParent(Words w)
{
    parentWindow = makeWindow(static_cast<int>(w.number(1)), static_cast<int>(w.number(2)),
                              WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN);
    SetForegroundWindow(parentWindow);
    pollPumping(2000, [] { return GetForegroundWindow() == parentWindow; });
    RECT cr{};
    GetClientRect(parentWindow, &cr);
    out("parent hwnd=%lu client=%ld,%ld", handleNumber(parentWindow), cr.right, cr.bottom);
    return true;
}

bool stepDead(Words)
{
    deadWindow = makeWindow(10, 10, WS_OVERLAPPED);
    DestroyWindow(deadWindow);
    out("dead hwnd=%lu iswindow=%d", handleNumber(deadWindow), IsWindow(deadWindow) ? 1 : 0);
    return true;
}

bool stepStart(Words w)
{
    std::string cmd = substitute(w[1]);
    Child c;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::vector<char> buf(cmd.begin(), cmd.end());
    buf.push_back('\0');
    if (!CreateProcessA(nullptr, buf.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &c.pi)) {
        out("started error=%lu", GetLastError());
        return true;
    }
    c.hook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, nullptr, onWinEvent, c.pi.dwProcessId, 0,
                             WINEVENT_OUTOFCONTEXT);
    children.push_back(c);
    current = static_cast<int>(children.size()) - 1;
    ResumeThread(c.pi.hThread);
    out("started n=%d pid=%lu cmdline=%s hook=%d", current + 1, c.pi.dwProcessId, cmd.c_str(), c.hook ? 1 : 0);
    return true;
}

bool stepProc(Words w)
{
    const int k = static_cast<int>(w.number(1));
    if (k < 1 || k > static_cast<int>(children.size())) return false;
    current = k - 1;
    return true;
}

bool stepWaitExit(Words w)
{
    Child* c = currentChild();
    if (!c) return true;
    if (waitPumping(c->pi.hProcess, w.number(1))) {
        DWORD code = 0;
        GetExitCodeProcess(c->pi.hProcess, &code);
        waitPumping(nullptr, 50);  // the last creation events still queued
        out("exit n=%d code=0x%08lX windows=%d", current + 1, code, c->windowsCreated);
    } else {
        out("exit n=%d timeout", current + 1);
    }
    return true;
}

// wait-top, wait-child, find-top: the window found becomes the current window.
bool findWindow(Words w, bool child, DWORD ms)
{
    const char* cls = w.text(1);
    const char* title = w[2] == "*" ? nullptr : w.text(2);
    HWND found = nullptr;
    pollPumping(ms, [&] {
        found = child ? FindWindowExA(parentWindow, nullptr, cls, title) : FindWindowA(cls, title);
        return found && (ms == 0 || IsWindowVisible(found));  // waits until it is shown
    });
    window = found;
    printWindow(window);
    return true;
}
bool stepWaitTop(Words w) { return findWindow(w, false, w.number(3)); }
bool stepWaitChild(Words w) { return findWindow(w, true, w.number(3)); }
bool stepFindTop(Words w) { return findWindow(w, false, 0); }

bool stepInfo(Words)
{
    printWindow(window);
    return true;
}

bool stepPost(Words w)
{
    UINT msg;
    if (!parseMessage(w.text(1), &msg)) return false;
    out("posted msg=0x%04X ok=%d", msg,
        PostMessageA(window, msg, w.number(2), static_cast<LPARAM>(w.number(3))) ? 1 : 0);
    return true;
}

bool stepSend(Words w)
{
    UINT msg;
    if (!parseMessage(w.text(1), &msg)) return false;
    DWORD_PTR result = 0;
    LRESULT ok = SendMessageTimeoutA(window, msg, w.number(2), static_cast<LPARAM>(w.number(3)), SMTO_NORMAL,
                                     kSendTimeout, &result);
    out("sent msg=0x%04X ok=%d result=%ld", msg, ok ? 1 : 0, static_cast<long>(result));
    return true;
}

bool stepPump(Words w)
{
    waitPumping(nullptr, w.number(1));
    return true;
}

bool stepState(Words)
{
    bool running = current >= 0 && WaitForSingleObject(children[current].pi.hProcess, 0) == WAIT_TIMEOUT;
    out("state process=%s window=%s", running ? "running" : "exited",
        window && IsWindow(window) && IsWindowVisible(window) ? "present" : "gone");
    return true;
}

bool stepWaitGone(Words w)
{
    bool gone = pollPumping(w.number(1), [] { return !IsWindow(window); });
    out("gone %s", gone ? "yes" : "timeout");
    return true;
}

bool stepScreen(Words)
{
    out("screen cx=%d cy=%d virtual=%d,%d,%d,%d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
        GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN),
        GetSystemMetrics(SM_CYVIRTUALSCREEN));
    return true;
}

bool stepHandles(Words)
{
    if (Child* c = currentChild()) {
        DWORD kernel = 0;
        const long handles = GetProcessHandleCount(c->pi.hProcess, &kernel) ? static_cast<long>(kernel) : -1;
        out("handles kernel=%ld gdi=%lu user=%lu", handles, GetGuiResources(c->pi.hProcess, GR_GDIOBJECTS),
            GetGuiResources(c->pi.hProcess, GR_USEROBJECTS));
    }
    return true;
}

bool stepForeground(Words)
{
    out("foreground hwnd=%lu", handleNumber(GetForegroundWindow()));
    return true;
}

bool stepKill(Words)
{
    if (Child* c = currentChild()) {
        TerminateProcess(c->pi.hProcess, 0xDEAD);
        WaitForSingleObject(c->pi.hProcess, 5000);
        out("killed n=%d", current + 1);
    }
    return true;
}

bool stepCleanup(Words)
{
    int killed = 0;
    for (Child& c : children) {
        if (WaitForSingleObject(c.pi.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(c.pi.hProcess, 0xDEAD);
            WaitForSingleObject(c.pi.hProcess, 5000);
            killed++;
        }
        if (c.hook) UnhookWinEvent(c.hook);
        CloseHandle(c.pi.hProcess);
        CloseHandle(c.pi.hThread);
    }
    children.clear();
    current = -1;
    window = nullptr;
    if (parentWindow) DestroyWindow(parentWindow);
    parentWindow = nullptr;
    for (HANDLE held : heldMutexes) {
        ReleaseMutex(held);
        CloseHandle(held);
    }
    heldMutexes.clear();
    pumpPending();
    out("cleanup killed=%d", killed);
    return true;
}

bool stepPrint(Words w)
{
    out("%s", w.text(1));
    return true;
}

bool stepWatch(Words w)
{
    Child* c = currentChild();
    if (!c) return true;
    HWND watched = window;
    uint64_t goneAt = 0, exitAt = 0;
    DWORD start = GetTickCount(), limit = w.number(1);
    out("ready");
    while (GetTickCount() - start < limit) {
        DWORD r = WaitForSingleObject(c->pi.hProcess, goneAt ? 20 : 1);
        uint64_t now = wallMicros();
        if (!goneAt && !IsWindow(watched)) goneAt = now;
        if (r == WAIT_OBJECT_0) {
            exitAt = now;
            if (!goneAt) goneAt = now;
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(c->pi.hProcess, &code);
    out("watched gone_us=%llu exit_us=%llu code=0x%08lX", static_cast<unsigned long long>(goneAt),
        static_cast<unsigned long long>(exitAt), code);
    return true;
}

bool stepFrames(Words w)
{
    DWORD start = GetTickCount(), limit = w.number(1), every = w.number(2);
    size_t enough = w.number(3);
    std::vector<int> seen;
    do {
        uint64_t before = wallMicros();
        Capture cap = captureScreen();
        uint64_t after = wallMicros();
        out("frame t_us=%llu took_us=%llu index=%d coloured=%ld white=%ld black=%ld other=%ld",
            static_cast<unsigned long long>((before + after) / 2), static_cast<unsigned long long>(after - before),
            cap.index, cap.coloured, cap.white, cap.black, cap.other);
        if (cap.index >= 0 && std::find(seen.begin(), seen.end(), cap.index) == seen.end()) seen.push_back(cap.index);
        if (enough && seen.size() >= enough) break;
        waitPumping(nullptr, every);
    } while (GetTickCount() - start < limit);
    return true;
}

bool stepWheel(Words)
{
    for (int j = 0; j < kWheelEntryCount; j++) {
        const WheelEntry& e = wheel.entries[j];
        out("entry index=%d rgb=%d,%d,%d", j, e.red, e.green, e.blue);
    }
    return true;
}

bool stepDialog(Words w)
{
    std::vector<HWND> found;
    if (pollPumping(w.number(1), [&] { return !(found = processDialogs(false)).empty(); })) {
        window = found[0];
        RECT r;
        GetWindowRect(window, &r);
        out("dialog hwnd=%lu owner=%lu rect=%ld,%ld,%ld,%ld foreground=%lu", handleNumber(window),
            handleNumber(GetWindow(window, GW_OWNER)), r.left, r.top, r.right, r.bottom,
            handleNumber(GetForegroundWindow()));
    } else {
        out("dialog none");
    }
    return true;
}

bool stepFields(Words)
{
    if (!window) {
        out("fields none");
        return true;
    }
    std::string line = "fields";
    for (int id : kEdits) line += " " + std::to_string(id) + "=\"" + textOf(GetDlgItem(window, id)) + "\"";
    HWND bar = GetDlgItem(window, IDC_SPEED);
    int low = -1, high = -1;
    GetScrollRange(bar, SB_CTL, &low, &high);
    out("%s cls=%ld thumb=%d range=%d,%d focus=%d", line.c_str(),
        static_cast<long>(sendWaiting(GetDlgItem(window, IDC_CLEAR_SCREEN), BM_GETCHECK, 0, 0)),
        GetScrollPos(bar, SB_CTL), low, high, focusedId());
    return true;
}

bool stepLayout(Words)
{
    RECT client{};
    GetClientRect(window, &client);
    out("client w=%ld h=%ld", client.right, client.bottom);
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        const std::string name = classOf(c);
        const LONG style = GetWindowLongA(c, GWL_STYLE);
        const char* kind = "single";
        if (lstrcmpiA(name.c_str(), "Button") == 0 && (style & BS_TYPEMASK) == BS_GROUPBOX) kind = "group";
        if (lstrcmpiA(name.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) kind = "icon";
        out("control id=%d kind=%s rect=%ld,%ld,%ld,%ld", GetDlgCtrlID(c), kind, r.left, r.top, r.right, r.bottom);
    }
    return true;
}

bool stepPoint(Words w)
{
    POINT at;
    if (dialogPoint(w[1], &at))
        out("point x=%ld y=%ld", at.x, at.y);
    else
        out("point none");
    return true;
}

bool stepSetText(Words w)
{
    SendMessageTimeoutA(GetDlgItem(window, atoi(w.text(1))), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.text(2)),
                        SMTO_ABORTIFHUNG, kSendTimeout, nullptr);
    return true;
}

bool stepPress(Words w)
{
    PostMessageA(GetDlgItem(window, atoi(w.text(1))), BM_CLICK, 0, 0);
    return true;
}

bool stepMessageBox(Words w)
{
    std::vector<HWND> boxes;
    if (pollPumping(w.number(1), [&] { return !(boxes = processDialogs(true)).empty(); })) {
        out("msgbox hwnd=%lu owner=%lu caption=\"%s\" text=\"%s\"", handleNumber(boxes[0]),
            handleNumber(GetWindow(boxes[0], GW_OWNER)), textOf(boxes[0]).c_str(), boxText(boxes[0]).c_str());
    } else {
        out("msgbox none");
    }
    return true;
}

bool stepMessageBoxGone(Words w)
{
    out("msgbox-gone %s", pollPumping(w.number(1), [] { return processDialogs(true).empty(); }) ? "yes" : "no");
    return true;
}

// --- Interference from outside -------------------------------------------------------------

bool stepStartMany(Words w)
{
    const std::string cmd = substitute(w[2]);
    std::vector<HANDLE> threads;
    for (DWORD k = 0; k < w.number(1); ++k) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        std::vector<char> buf(cmd.begin(), cmd.end());
        buf.push_back('\0');
        Child c;
        if (!CreateProcessA(nullptr, buf.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                            &c.pi))
            break;
        children.push_back(c);
        threads.push_back(c.pi.hThread);
    }
    for (HANDLE thread : threads) ResumeThread(thread);
    current = static_cast<int>(children.size()) - 1;
    out("started-many count=%u last=%d", static_cast<unsigned>(threads.size()), current + 1);
    return true;
}

bool stepCountTop(Words w)
{
    int count = 0;
    HWND found = nullptr;
    while ((found = FindWindowExA(nullptr, found, w.text(1), w.text(2))) != nullptr) count++;
    out("count n=%d", count);
    return true;
}

bool stepShow(Words w)
{
    out("shown was=%d", ShowWindow(window, static_cast<int>(w.number(1))) ? 1 : 0);
    return true;
}

bool stepSetPos(Words w)
{
    const std::string& a = w[1];
    HWND after = a == "top"         ? HWND_TOP
                 : a == "bottom"    ? HWND_BOTTOM
                 : a == "topmost"   ? HWND_TOPMOST
                 : a == "notopmost" ? HWND_NOTOPMOST
                                    : reinterpret_cast<HWND>(static_cast<uintptr_t>(w.number(1)));
    const BOOL ok = SetWindowPos(window, after, static_cast<int>(w.number(2)), static_cast<int>(w.number(3)),
                                 static_cast<int>(w.number(4)), static_cast<int>(w.number(5)), w.number(6));
    out("setpos ok=%d", ok ? 1 : 0);
    return true;
}

bool stepSetStyle(Words w)
{
    out("setstyle was=0x%08lX",
        static_cast<unsigned long>(SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(w.number(1)))));
    return true;
}

bool stepSetTitle(Words w)
{
    out("settitle ok=%d", SetWindowTextA(window, w.text(1)) ? 1 : 0);
    return true;
}

bool stepFlood(Words w)
{
    UINT msg;
    if (!parseMessage(w.text(2), &msg)) return false;
    DWORD posted = 0;
    for (DWORD k = 0; k < w.number(1); ++k)
        if (PostMessageA(window, msg, w.number(3), static_cast<LPARAM>(w.number(4)))) posted++;
    out("flooded msg=0x%04X posted=%lu", msg, static_cast<unsigned long>(posted));
    return true;
}

bool stepCovers(Words)
{
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    const POINT points[] = {{width / 2, height / 2}, {2, 2}, {width - 3, 2}, {2, height - 3}, {width - 3, height - 3}};
    int covered = 0;
    for (const POINT& p : points) {
        HWND at = WindowFromPoint(p);
        if (at != nullptr && GetAncestor(at, GA_ROOT) == window) covered++;
    }
    out("covers points=%d of=5 iconic=%d visible=%d", covered, IsIconic(window) ? 1 : 0,
        IsWindowVisible(window) ? 1 : 0);
    return true;
}

bool stepDestroyParent(Words)
{
    out("destroyed ok=%d", parentWindow && DestroyWindow(parentWindow) ? 1 : 0);
    parentWindow = nullptr;
    pumpPending();
    return true;
}

bool stepHoldMutex(Words w)
{
    HANDLE held = CreateMutexA(nullptr, TRUE, w.text(1));
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (held != nullptr) heldMutexes.push_back(held);
    out("held ok=%d existed=%d", held != nullptr && !existed ? 1 : 0, existed ? 1 : 0);
    return true;
}

struct Step {
    const char* name;
    size_t arguments;
    bool (*run)(Words);
};

const Step kSteps[] = {
    {"parent", 2, stepParent},
    {"dead", 0, stepDead},
    {"start", 1, stepStart},
    {"proc", 1, stepProc},
    {"wait-exit", 1, stepWaitExit},
    {"wait-top", 3, stepWaitTop},
    {"wait-child", 3, stepWaitChild},
    {"find-top", 2, stepFindTop},
    {"info", 0, stepInfo},
    {"post", 3, stepPost},
    {"send", 3, stepSend},
    {"pump", 1, stepPump},
    {"state", 0, stepState},
    {"wait-gone", 1, stepWaitGone},
    {"screen", 0, stepScreen},
    {"handles", 0, stepHandles},
    {"foreground", 0, stepForeground},
    {"kill", 0, stepKill},
    {"cleanup", 0, stepCleanup},
    {"print", 1, stepPrint},
    {"watch", 1, stepWatch},
    {"frames", 3, stepFrames},
    {"wheel", 0, stepWheel},
    {"dialog", 1, stepDialog},
    {"fields", 0, stepFields},
    {"layout", 0, stepLayout},
    {"point", 1, stepPoint},
    {"settext", 2, stepSetText},
    {"press", 1, stepPress},
    {"msgbox", 1, stepMessageBox},
    {"msgbox-gone", 1, stepMessageBoxGone},
    {"start-many", 2, stepStartMany},
    {"count-top", 2, stepCountTop},
    {"show", 1, stepShow},
    {"setpos", 6, stepSetPos},
    {"setstyle", 1, stepSetStyle},
    {"settitle", 1, stepSetTitle},
    {"flood", 4, stepFlood},
    {"covers", 0, stepCovers},
    {"destroy-parent", 0, stepDestroyParent},
    {"hold-mutex", 1, stepHoldMutex},
};

int usage(const std::string& why)
{
    fprintf(stderr, "brimblet-e2e-driver: %s\n", why.c_str());
    return 2;
}

// Runs the steps in `words` in order; 2 at the first one unknown, short of its arguments or
// refusing them.
int runSteps(const std::vector<std::string>& words)
{
    for (size_t i = 0; i < words.size();) {
        const Step* step = nullptr;
        for (const Step& s : kSteps)
            if (words[i] == s.name) step = &s;
        if (!step) return usage("unknown step: " + words[i]);
        if (i + step->arguments >= words.size()) return usage("too few arguments: " + words[i]);
        if (!step->run(Words{&words[i]})) return usage("bad arguments: " + words[i]);
        i += 1 + step->arguments;
    }
    return 0;
}

// Steps read from standard input, one line of tab-separated words per call of runSteps,
// each answered by its result lines and then "ok". A thread of its own reads the lines so
// that the main thread can go on handling messages while it waits for the next one.
HANDLE lineReady, lineTaken;
char lineBuffer[4096];
bool lineEnd = false;

DWORD WINAPI readLines(void*)
{
    for (;;) {
        lineEnd = !fgets(lineBuffer, sizeof lineBuffer, stdin);
        SetEvent(lineReady);
        if (lineEnd) return 0;
        WaitForSingleObject(lineTaken, INFINITE);
    }
}

void serve()
{
    lineReady = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    lineTaken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CreateThread(nullptr, 0, readLines, nullptr, 0, nullptr);
    for (;;) {
        if (!waitPumping(lineReady, INFINITE)) continue;
        if (lineEnd) return;
        std::vector<std::string> words;
        std::string line = lineBuffer;
        SetEvent(lineTaken);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        size_t from = 0;
        while (from <= line.size() && !line.empty()) {
            size_t tab = line.find('\t', from);
            if (tab == std::string::npos) tab = line.size();
            words.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        if (runSteps(words) != 0) out("error bad step: %s", line.c_str());
        out("ok");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> args(argv + 1, argv + argc);
    bool serving = !args.empty() && args.back() == "serve";
    if (serving) args.pop_back();
    int status = runSteps(args);
    if (status != 0) return status;
    if (serving) serve();
    return 0;
}
