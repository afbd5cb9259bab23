// brimblet-e2e-driver: the Win32 half of the end-to-end tests. It does what only a
// program inside Wine can do: make a parent window for a preview, start the saver as a
// child process, find its windows, read their styles, rectangles and parents, send and
// post messages to them, and wait for the process and its full 32-bit exit code.
//
// It runs a list of steps given on its command line, in order, and prints one line per
// result ("word key=value ..."), which the bash scenarios read. Every wait pumps this
// thread's messages, since a child window in another process sends messages to the
// parent (WM_PARENTNOTIFY at its creation, for one) and would stall otherwise.
//
//   parent W H                 a visible top-level window with a W x H client area
//   dead                       the handle of a window made and destroyed at once
//   start CMDLINE              CreateProcess; {parent} and {dead} become handles, {tab} a tab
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
//
//   serve                      (last) then reads more steps from standard input: one line
//                              of tab-separated words at a time, answered by "ok"
//
// Exit status: 0 when every step could be carried out, 2 on a bad step list.

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "flight/colour_wheel.h"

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

void out(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
    fputc('\n', stdout);
    fflush(stdout);
}

// Microseconds since 1970 from the system clock, the same clock as `date +%s%6N`.
uint64_t wallMicros() {
    FILETIME f;
    GetSystemTimePreciseAsFileTime(&f);
    uint64_t t = (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    return (t - 116444736000000000ULL) / 10;
}

void pumpPending() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Waits up to `ms` for `handle` (may be null) while handling messages; true when signalled.
bool waitPumping(HANDLE handle, DWORD ms) {
    DWORD start = GetTickCount();
    for (;;) {
        pumpPending();
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) return handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
        DWORD r = MsgWaitForMultipleObjects(handle ? 1 : 0, handle ? &handle : nullptr, FALSE,
                                            ms - elapsed, QS_ALLINPUT);
        if (handle && r == WAIT_OBJECT_0) {
            pumpPending();
            return true;
        }
    }
}

// Polls `found` every few milliseconds, handling messages, until it is true or `ms` pass.
template <typename F>
bool pollPumping(DWORD ms, F found) {
    DWORD start = GetTickCount();
    for (;;) {
        if (found()) return true;
        if (GetTickCount() - start >= ms) return false;
        waitPumping(nullptr, 5);
    }
}

void CALLBACK onWinEvent(HWINEVENTHOOK hook, DWORD, HWND, LONG idObject, LONG idChild, DWORD, DWORD) {
    if (idObject != OBJID_WINDOW || idChild != CHILDID_SELF) return;
    for (Child& c : children)
        if (c.hook == hook) c.windowsCreated++;
}

LRESULT CALLBACK parentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
}

HWND makeWindow(int clientW, int clientH, DWORD style) {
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
    return CreateWindowExA(0, "BrimbletE2EParent", "Brimblet e2e parent", style, 40, 40,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

std::string substitute(std::string s) {
    struct { const char* name; std::string value; } vars[] = {
        {"{parent}", std::to_string(reinterpret_cast<uintptr_t>(parentWindow))},
        {"{dead}", std::to_string(reinterpret_cast<uintptr_t>(deadWindow))},
        {"{tab}", "\t"},
    };
    for (auto& v : vars) {
        size_t at;
        while ((at = s.find(v.name)) != std::string::npos) s.replace(at, strlen(v.name), v.value);
    }
    return s;
}

bool parseMessage(const char* text, UINT* msg) {
    static const struct { const char* name; UINT value; } names[] = {
        {"WM_CLOSE", WM_CLOSE},           {"WM_KEYDOWN", WM_KEYDOWN},
        {"WM_KEYUP", WM_KEYUP},           {"WM_CHAR", WM_CHAR},
        {"WM_SYSKEYDOWN", WM_SYSKEYDOWN}, {"WM_MOUSEMOVE", WM_MOUSEMOVE},
        {"WM_LBUTTONDOWN", WM_LBUTTONDOWN}, {"WM_LBUTTONUP", WM_LBUTTONUP},
        {"WM_RBUTTONDOWN", WM_RBUTTONDOWN}, {"WM_MBUTTONDOWN", WM_MBUTTONDOWN},
        {"WM_SETTEXT", WM_SETTEXT},       {"WM_APP", WM_APP},
        {"WM_COMMAND", WM_COMMAND},       {"WM_DESTROY", WM_DESTROY},
        {"WM_QUIT", WM_QUIT},             {"WM_TIMER", WM_TIMER},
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

void printWindow(HWND w) {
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
        static_cast<unsigned long>(GetWindowLongA(w, GWL_EXSTYLE)), wr.left, wr.top, wr.right,
        wr.bottom, pos.x, pos.y, cr.right, cr.bottom,
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)),
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetWindow(w, GW_OWNER))),
        IsWindowVisible(w) ? 1 : 0, ours ? 1 : 0);
}

// The bees' colours: the core's hue wheel. Its first 252 entries go once round the colour
// cube; the last few repeat the start or overshoot it, so a colour stands for the first
// entry that has it.
struct Wheel {
    WheelEntry entries[kWheelEntryCount];
    std::unordered_map<uint32_t, int> firstEntry;  // by 0xRRGGBB

    Wheel() {
        FillWheelEntries(entries);
        for (int j = 0; j < kWheelEntryCount; j++) firstEntry.emplace(rgb(entries[j]), j);
    }
    static uint32_t rgb(const WheelEntry& e) { return (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue; }
};
const Wheel wheel;

// The wheel entry of a 0xRRGGBB pixel, or -1 when it is no entry of the wheel.
int wheelIndexOf(uint32_t px) {
    auto found = wheel.firstEntry.find(px);
    return found == wheel.firstEntry.end() ? -1 : found->second;
}

struct Capture {
    int index = -1;      // the wheel entry that most coloured pixels have, -1 for none
    long coloured = 0;   // pixels of that entry
    long white = 0, black = 0, other = 0;
};

// Reads the screen and sorts its pixels into black, white, wheel entries and the rest.
Capture captureScreen() {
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
            if (j >= 0) counts[j]++; else cap.other++;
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

Child* currentChild() {
    if (current < 0) {
        out("error no process started");
        return nullptr;
    }
    return &children[current];
}

int usage(const char* why) {
    fprintf(stderr, "brimblet-e2e-driver: %s\n", why);
    return 2;
}

int runSteps(const std::vector<std::string>& args) {
    size_t i = 0;
    auto need = [&](size_t n) { return i + n < args.size(); };
    auto num = [&](size_t k) { return static_cast<DWORD>(strtoul(args[i + k].c_str(), nullptr, 0)); };
    while (i < args.size()) {
        const std::string& step = args[i];
        if (step == "parent" && need(2)) {
            parentWindow = makeWindow(num(1), num(2), WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN);
            SetForegroundWindow(parentWindow);
            RECT cr{};
            GetClientRect(parentWindow, &cr);
            out("parent hwnd=%lu client=%ld,%ld", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parentWindow)),
                cr.right, cr.bottom);
            pumpPending();
            i += 3;
        } else if (step == "dead") {
            deadWindow = makeWindow(10, 10, WS_OVERLAPPED);
            DestroyWindow(deadWindow);
            out("dead hwnd=%lu iswindow=%d", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(deadWindow)),
                IsWindow(deadWindow) ? 1 : 0);
            i += 1;
        } else if (step == "start" && need(1)) {
            std::string cmd = substitute(args[i + 1].c_str());
            Child c;
            STARTUPINFOA si{};
            si.cb = sizeof si;
            std::vector<char> buf(cmd.begin(), cmd.end());
            buf.push_back('\0');
            if (!CreateProcessA(nullptr, buf.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                nullptr, &si, &c.pi)) {
                out("started error=%lu", GetLastError());
                i += 2;
                continue;
            }
            c.hook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, nullptr, onWinEvent,
                                     c.pi.dwProcessId, 0, WINEVENT_OUTOFCONTEXT);
            children.push_back(c);
            current = static_cast<int>(children.size()) - 1;
            ResumeThread(c.pi.hThread);
            out("started n=%d pid=%lu cmdline=%s hook=%d", current + 1, c.pi.dwProcessId, cmd.c_str(),
                c.hook ? 1 : 0);
            i += 2;
        } else if (step == "proc" && need(1)) {
            int k = static_cast<int>(num(1));
            if (k < 1 || k > static_cast<int>(children.size())) return usage("proc: no such process");
            current = k - 1;
            i += 2;
        } else if (step == "wait-exit" && need(1)) {
            if (Child* c = currentChild()) {
                if (waitPumping(c->pi.hProcess, num(1))) {
                    DWORD code = 0;
                    GetExitCodeProcess(c->pi.hProcess, &code);
                    waitPumping(nullptr, 50);  // the last creation events still queued
                    out("exit n=%d code=0x%08lX windows=%d", current + 1, code, c->windowsCreated);
                } else {
                    out("exit n=%d timeout", current + 1);
                }
            }
            i += 2;
        } else if ((step == "wait-top" || step == "wait-child" || step == "find-top") && need(2)) {
            const char* cls = args[i + 1].c_str();
            const char* title = args[i + 2] == "*" ? nullptr : args[i + 2].c_str();
            bool child = step == "wait-child";
            DWORD ms = step == "find-top" ? 0 : (need(3) ? num(3) : 0);
            HWND found = nullptr;
            pollPumping(ms, [&] {
                found = child ? FindWindowExA(parentWindow, nullptr, cls, title) : FindWindowA(cls, title);
                return found && (ms == 0 || IsWindowVisible(found));  // waits until it is shown
            });
            window = found;
            printWindow(window);
            i += step == "find-top" ? 3 : 4;
        } else if (step == "info") {
            printWindow(window);
            i += 1;
        } else if ((step == "post" || step == "send") && need(3)) {
            UINT msg;
            if (!parseMessage(args[i + 1].c_str(), &msg)) return usage("post/send: bad message");
            WPARAM wp = num(2);
            LPARAM lp = static_cast<LPARAM>(num(3));
            if (step == "post") {
                out("posted msg=0x%04X ok=%d", msg, PostMessageA(window, msg, wp, lp) ? 1 : 0);
            } else {
                DWORD_PTR result = 0;
                LRESULT ok = SendMessageTimeoutA(window, msg, wp, lp, SMTO_NORMAL, 5000, &result);
                out("sent msg=0x%04X ok=%d result=%ld", msg, ok ? 1 : 0, static_cast<long>(result));
            }
            i += 4;
        } else if (step == "pump" && need(1)) {
            waitPumping(nullptr, num(1));
            i += 2;
        } else if (step == "state") {
            bool running = current >= 0 && WaitForSingleObject(children[current].pi.hProcess, 0) == WAIT_TIMEOUT;
            out("state process=%s window=%s", running ? "running" : "exited",
                window && IsWindow(window) ? "present" : "gone");
            i += 1;
        } else if (step == "wait-gone" && need(1)) {
            bool gone = pollPumping(num(1), [] { return !IsWindow(window); });
            out("gone %s", gone ? "yes" : "timeout");
            i += 2;
        } else if (step == "screen") {
            out("screen cx=%d cy=%d virtual=%d,%d,%d,%d", GetSystemMetrics(SM_CXSCREEN),
                GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_XVIRTUALSCREEN),
                GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN),
                GetSystemMetrics(SM_CYVIRTUALSCREEN));
            i += 1;
        } else if (step == "handles") {
            if (Child* c = currentChild()) {
                DWORD kernel = 0;
                const long handles = GetProcessHandleCount(c->pi.hProcess, &kernel) ? static_cast<long>(kernel) : -1;
                out("handles kernel=%ld gdi=%lu user=%lu", handles, GetGuiResources(c->pi.hProcess, GR_GDIOBJECTS),
                    GetGuiResources(c->pi.hProcess, GR_USEROBJECTS));
            }
            i += 1;
        } else if (step == "start-many" && need(2)) {
            std::string cmd = substitute(args[i + 2].c_str());
            std::vector<PROCESS_INFORMATION> made;
            for (DWORD k = 0; k < num(1); ++k) {
                STARTUPINFOA si{};
                si.cb = sizeof si;
                std::vector<char> buf(cmd.begin(), cmd.end());
                buf.push_back('\0');
                Child c;
                if (!CreateProcessA(nullptr, buf.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                    &si, &c.pi))
                    break;
                children.push_back(c);
                made.push_back(c.pi);
            }
            for (PROCESS_INFORMATION& pi : made) ResumeThread(pi.hThread);
            current = static_cast<int>(children.size()) - 1;
            out("started-many count=%u last=%d", static_cast<unsigned>(made.size()), current + 1);
            i += 3;
        } else if (step == "count-top" && need(2)) {
            int count = 0;
            HWND w = nullptr;
            while ((w = FindWindowExA(nullptr, w, args[i + 1].c_str(), args[i + 2].c_str())) != nullptr) count++;
            out("count n=%d", count);
            i += 3;
        } else if (step == "show" && need(1)) {
            out("shown was=%d", ShowWindow(window, static_cast<int>(num(1))) ? 1 : 0);
            i += 2;
        } else if (step == "setpos" && need(6)) {
            const std::string& a = args[i + 1];
            HWND after = a == "top" ? HWND_TOP : a == "bottom" ? HWND_BOTTOM : a == "topmost" ? HWND_TOPMOST
                       : a == "notopmost" ? HWND_NOTOPMOST : reinterpret_cast<HWND>(static_cast<uintptr_t>(num(1)));
            BOOL ok = SetWindowPos(window, after, static_cast<int>(num(2)), static_cast<int>(num(3)),
                                   static_cast<int>(num(4)), static_cast<int>(num(5)), num(6));
            out("setpos ok=%d", ok ? 1 : 0);
            i += 7;
        } else if (step == "setstyle" && need(1)) {
            out("setstyle was=0x%08lX", static_cast<unsigned long>(SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(num(1)))));
            i += 2;
        } else if (step == "settitle" && need(1)) {
            out("settitle ok=%d", SetWindowTextA(window, args[i + 1].c_str()) ? 1 : 0);
            i += 2;
        } else if (step == "flood" && need(4)) {
            UINT msg;
            if (!parseMessage(args[i + 2].c_str(), &msg)) return usage("flood: bad message");
            DWORD posted = 0;
            for (DWORD k = 0; k < num(1); ++k)
                if (PostMessageA(window, msg, num(3), static_cast<LPARAM>(num(4)))) posted++;
            out("flooded msg=0x%04X posted=%lu", msg, static_cast<unsigned long>(posted));
            i += 5;
        } else if (step == "covers") {
            const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
            const POINT points[] = {{w / 2, h / 2}, {2, 2}, {w - 3, 2}, {2, h - 3}, {w - 3, h - 3}};
            int covered = 0;
            for (const POINT& p : points) {
                HWND at = WindowFromPoint(p);
                if (at != nullptr && GetAncestor(at, GA_ROOT) == window) covered++;
            }
            out("covers points=%d of=5 iconic=%d visible=%d", covered, IsIconic(window) ? 1 : 0,
                IsWindowVisible(window) ? 1 : 0);
            i += 1;
        } else if (step == "destroy-parent") {
            out("destroyed ok=%d", parentWindow && DestroyWindow(parentWindow) ? 1 : 0);
            parentWindow = nullptr;
            pumpPending();
            i += 1;
        } else if (step == "foreground") {
            out("foreground hwnd=%lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetForegroundWindow())));
            i += 1;
        } else if (step == "kill") {
            if (Child* c = currentChild()) {
                TerminateProcess(c->pi.hProcess, 0xDEAD);
                WaitForSingleObject(c->pi.hProcess, 5000);
                out("killed n=%d", current + 1);
            }
            i += 1;
        } else if (step == "cleanup") {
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
            pumpPending();
            out("cleanup killed=%d", killed);
            i += 1;
        } else if (step == "print" && need(1)) {
            out("%s", args[i + 1].c_str());
            i += 2;
        } else if (step == "watch" && need(1)) {
            if (Child* c = currentChild()) {
                HWND w = window;
                uint64_t goneAt = 0, exitAt = 0;
                DWORD start = GetTickCount(), limit = num(1);
                out("ready");
                while (GetTickCount() - start < limit) {
                    DWORD r = WaitForSingleObject(c->pi.hProcess, goneAt ? 20 : 1);
                    uint64_t now = wallMicros();
                    if (!goneAt && !IsWindow(w)) goneAt = now;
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
            }
            i += 2;
        } else if (step == "frames" && need(3)) {
            DWORD start = GetTickCount(), limit = num(1), every = num(2);
            size_t enough = num(3);
            std::vector<int> seen;
            do {
                uint64_t before = wallMicros();
                Capture cap = captureScreen();
                uint64_t after = wallMicros();
                out("frame t_us=%llu took_us=%llu index=%d coloured=%ld white=%ld black=%ld other=%ld",
                    static_cast<unsigned long long>((before + after) / 2),
                    static_cast<unsigned long long>(after - before), cap.index, cap.coloured, cap.white,
                    cap.black, cap.other);
                if (cap.index >= 0 && std::find(seen.begin(), seen.end(), cap.index) == seen.end())
                    seen.push_back(cap.index);
                if (enough && seen.size() >= enough) break;
                waitPumping(nullptr, every);
            } while (GetTickCount() - start < limit);
            i += 4;
        } else if (step == "wheel") {
            for (int j = 0; j < kWheelEntryCount; j++) {
                const WheelEntry& e = wheel.entries[j];
                out("entry index=%d rgb=%d,%d,%d", j, e.red, e.green, e.blue);
            }
            i += 1;
        } else {
            return usage(("unknown or incomplete step: " + step).c_str());
        }
    }
    return 0;
}

// Steps read from standard input, one line of tab-separated words per call of runSteps,
// each answered by its result lines and then "ok". A thread of its own reads the lines so
// that the main thread can go on handling messages while it waits for the next one.
HANDLE lineReady, lineTaken;
char lineBuffer[4096];
bool lineEnd = false;

DWORD WINAPI readLines(void*) {
    for (;;) {
        lineEnd = !fgets(lineBuffer, sizeof lineBuffer, stdin);
        SetEvent(lineReady);
        if (lineEnd) return 0;
        WaitForSingleObject(lineTaken, INFINITE);
    }
}

void serve() {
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

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> args(argv + 1, argv + argc);
    bool serving = !args.empty() && args.back() == "serve";
    if (serving) args.pop_back();
    int status = runSteps(args);
    if (status != 0) return status;
    if (serving) serve();
    return 0;
}
