// brimblet-dialog-driver: the Win32 half of the configuration dialog's end-to-end test
// (config_dialog.sh). From inside Wine, as a separate process, it starts Brimblet.scr,
// finds its dialog and message boxes, reads what their controls show, sets edit texts,
// presses buttons, finds points on screen for real clicks from the X side, and waits for
// the exit code. It never calls into the module: everything goes through the windows.
//
// Steps come on standard input, one line of tab-separated words each; every step answers
// with its result lines ("word key=value ...") and then "ok":
//
//   foreground                 a visible window of ours made the foreground window
//   start CMDLINE              CreateProcess; the process the other steps look at
//   dialog MS                  waits for the configuration dialog: hwnd, owner, rectangle
//   fields                     the five edits, the check box, the thumb and range, the focus
//   layout                     the dialog's client size and each control's rectangle in it,
//                              and its kind: group (box), icon or single
//   point WHAT                 screen point of: ID (a control's centre), right-arrow (the
//                              speed bar's right arrow), close-box, caption
//   settext ID TEXT            sets an edit's text
//   press ID                   posts a click to a dialog button
//   msgbox MS                  waits for a message box of the process: owner, caption, text
//   msgbox-gone MS             waits until no message box of the process is left
//   state                      whether the dialog and the process are still there
//   wait-exit MS               the process's exit code, signed
//   kill                       ends the process if it still runs
//
// Every wait handles this thread's messages, so that windows of ours never stall others.

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "resource_ids.h"

namespace {

const char kDialogTitle[] = "Brimblet Configuration";
const int kEdits[] = {IDC_WASP_VELOCITY, IDC_WASP_ACCELERATION, IDC_BEE_VELOCITY, IDC_BEE_ACCELERATION, IDC_BEE_COUNT};
const DWORD kSendTimeout = 5000;

PROCESS_INFORMATION child = {};
HWND dialog = nullptr;
HWND foreground = nullptr;

void out(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fputc('\n', stdout);
    fflush(stdout);
}

unsigned long Handle(HWND window) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)); }

void Pump()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Polls `found` every 10 ms, handling messages, until it holds or `ms` pass.
template <typename F>
bool Within(DWORD ms, F found)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Pump();
        if (found()) return true;
        if (GetTickCount() - start >= ms) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeout, &result);
    return static_cast<LRESULT>(result);
}

std::string Text(HWND window)
{
    char text[256] = "";
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        kSendTimeout, nullptr);
    return text;
}

std::string ClassOf(HWND window)
{
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

bool OfTheChild(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return child.hProcess != nullptr && process == child.dwProcessId;
}

// Visible top-level dialogs of the started process; `boxes` leaves out the configuration dialog.
struct DialogSearch {
    bool boxes;
    std::vector<HWND> found;
};

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM into)
{
    DialogSearch& s = *reinterpret_cast<DialogSearch*>(into);
    if (!OfTheChild(window) || !IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
    const bool configuration = Text(window) == kDialogTitle;
    if (configuration != s.boxes) s.found.push_back(window);
    return TRUE;
}

std::vector<HWND> ChildDialogs(bool boxes)
{
    DialogSearch search = {boxes, {}};
    EnumWindows(VisitTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK AddStaticText(HWND control, LPARAM into)
{
    if (_stricmp(ClassOf(control).c_str(), "Static") == 0) *reinterpret_cast<std::string*>(into) += Text(control);
    return TRUE;
}

std::string BoxText(HWND box)
{
    std::string text;
    EnumChildWindows(box, AddStaticText, reinterpret_cast<LPARAM>(&text));
    return text;
}

int FocusedId()
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(child.dwThreadId, &info) || info.hwndFocus == nullptr) return 0;
    return GetDlgCtrlID(info.hwndFocus);
}

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeForegroundWindow()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PlainProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    windowClass.lpszClassName = "BrimbletDialogDriver";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "Display Properties", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  500, 400, 300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    SetForegroundWindow(window);
    Within(2000, [&] { return GetForegroundWindow() == window; });
    return window;
}

// A screen point on the dialog's frame where the dialog answers `hit` (HTCLOSE, HTCAPTION),
// found by asking the dialog what is where along its top band, from `fromRight` or the left.
bool FramePoint(LRESULT hit, bool fromRight, POINT* at)
{
    RECT frame;
    GetWindowRect(dialog, &frame);
    for (int y = frame.top; y < frame.top + 40; y += 2)
        for (int i = 1; i < 80; i += 2) {
            const int x = fromRight ? frame.right - i : frame.left + i;
            if (Send(dialog, WM_NCHITTEST, 0, MAKELPARAM(x, y)) != hit) continue;
            at->x = fromRight ? x - 4 : x + 40;  // well inside, away from the edge found first
            at->y = y + 4;
            return Send(dialog, WM_NCHITTEST, 0, MAKELPARAM(at->x, at->y)) == hit;
        }
    return false;
}

bool Point(const std::string& what, POINT* at)
{
    if (dialog == nullptr) return false;
    if (what == "close-box") return FramePoint(HTCLOSE, true, at);
    if (what == "caption") return FramePoint(HTCAPTION, false, at);
    const int id = what == "right-arrow" ? IDC_SPEED : atoi(what.c_str());
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) return false;
    RECT r;
    GetWindowRect(control, &r);
    at->y = (r.top + r.bottom) / 2;
    at->x = what == "right-arrow" ? r.right - GetSystemMetrics(SM_CXHSCROLL) / 2 : (r.left + r.right) / 2;
    return true;
}

// Runs one step; false for a step that is unknown or lacks its arguments.
bool Step(const std::vector<std::string>& w)
{
    const std::string& step = w[0];
    const auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
    const DWORD ms = static_cast<DWORD>(atol(arg(1).c_str()));
    if (step == "foreground") {
        if (foreground == nullptr) foreground = MakeForegroundWindow();
        SetForegroundWindow(foreground);
        out("foreground hwnd=%lu is=%d", Handle(foreground), GetForegroundWindow() == foreground);
    } else if (step == "start" && w.size() == 2) {
        if (child.hProcess != nullptr) {
            CloseHandle(child.hProcess);
            CloseHandle(child.hThread);
        }
        child = {};
        dialog = nullptr;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        std::string line = w[1];
        if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
            out("started no error=%lu", GetLastError());
            child = {};
        } else {
            out("started pid=%lu", child.dwProcessId);
        }
    } else if (step == "dialog") {
        std::vector<HWND> found;
        if (Within(ms, [&] { return !(found = ChildDialogs(false)).empty(); })) {
            dialog = found[0];
            RECT r;
            GetWindowRect(dialog, &r);
            out("dialog hwnd=%lu owner=%lu rect=%ld,%ld,%ld,%ld foreground=%lu", Handle(dialog),
                Handle(GetWindow(dialog, GW_OWNER)), r.left, r.top, r.right, r.bottom, Handle(GetForegroundWindow()));
        } else {
            out("dialog none");
        }
    } else if (step == "fields") {
        if (dialog == nullptr) {
            out("fields none");
            return true;
        }
        std::string line = "fields";
        for (int id : kEdits) line += " " + std::to_string(id) + "=\"" + Text(GetDlgItem(dialog, id)) + "\"";
        HWND bar = GetDlgItem(dialog, IDC_SPEED);
        int low = -1, high = -1;
        GetScrollRange(bar, SB_CTL, &low, &high);
        out("%s cls=%ld thumb=%d range=%d,%d focus=%d", line.c_str(),
            static_cast<long>(Send(GetDlgItem(dialog, IDC_CLEAR_SCREEN), BM_GETCHECK, 0, 0)), GetScrollPos(bar, SB_CTL),
            low, high, FocusedId());
    } else if (step == "layout") {
        RECT client = {};
        GetClientRect(dialog, &client);
        out("client w=%ld h=%ld", client.right, client.bottom);
        for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
            RECT r;
            GetWindowRect(c, &r);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
            char name[32] = "";
            GetClassNameA(c, name, sizeof name);
            const LONG style = GetWindowLongA(c, GWL_STYLE);
            const char* kind = "single";
            if (lstrcmpiA(name, "Button") == 0 && (style & BS_TYPEMASK) == BS_GROUPBOX) kind = "group";
            if (lstrcmpiA(name, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) kind = "icon";
            out("control id=%d kind=%s rect=%ld,%ld,%ld,%ld", GetDlgCtrlID(c), kind, r.left, r.top, r.right, r.bottom);
        }
    } else if (step == "point" && w.size() == 2) {
        POINT at;
        if (Point(w[1], &at)) out("point x=%ld y=%ld", at.x, at.y);
        else out("point none");
    } else if (step == "settext" && w.size() >= 2) {
        const std::string text = arg(2);
        SendMessageTimeoutA(GetDlgItem(dialog, atoi(w[1].c_str())), WM_SETTEXT, 0,
                            reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, kSendTimeout, nullptr);
    } else if (step == "press" && w.size() == 2) {
        PostMessageA(GetDlgItem(dialog, atoi(w[1].c_str())), BM_CLICK, 0, 0);
    } else if (step == "msgbox") {
        std::vector<HWND> boxes;
        if (Within(ms, [&] { return !(boxes = ChildDialogs(true)).empty(); })) {
            out("msgbox hwnd=%lu owner=%lu caption=\"%s\" text=\"%s\"", Handle(boxes[0]),
                Handle(GetWindow(boxes[0], GW_OWNER)), Text(boxes[0]).c_str(), BoxText(boxes[0]).c_str());
        } else {
            out("msgbox none");
        }
    } else if (step == "msgbox-gone") {
        out("msgbox-gone %s", Within(ms, [] { return ChildDialogs(true).empty(); }) ? "yes" : "no");
    } else if (step == "state") {
        const bool running = child.hProcess != nullptr && WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT;
        const bool present = dialog != nullptr && IsWindow(dialog) && IsWindowVisible(dialog);
        out("state process=%s dialog=%s", running ? "running" : "ended", present ? "open" : "gone");
    } else if (step == "wait-exit") {
        DWORD code = STILL_ACTIVE;
        if (child.hProcess != nullptr && Within(ms, [] { return WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0; })) {
            GetExitCodeProcess(child.hProcess, &code);
            out("exit code=%ld", static_cast<long>(code));
        } else {
            out("exit none");
        }
    } else if (step == "kill") {
        const bool running = child.hProcess != nullptr && WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT;
        if (running) {
            TerminateProcess(child.hProcess, 99);
            WaitForSingleObject(child.hProcess, 10000);
        }
        out("killed %d", running ? 1 : 0);
    } else {
        return false;
    }
    return true;
}

// Standard input is read on a thread of its own, so that the main thread goes on handling
// messages while it waits for the next line.
HANDLE lineReady, lineTaken;
char lineBuffer[4096];
bool inputEnded = false;

DWORD WINAPI ReadLines(void*)
{
    for (;;) {
        inputEnded = fgets(lineBuffer, sizeof lineBuffer, stdin) == nullptr;
        SetEvent(lineReady);
        if (inputEnded) return 0;
        WaitForSingleObject(lineTaken, INFINITE);
    }
}

}  // namespace

int main()
{
    _setmode(_fileno(stdout), _O_BINARY);
    lineReady = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    lineTaken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CreateThread(nullptr, 0, ReadLines, nullptr, 0, nullptr);
    for (;;) {
        while (MsgWaitForMultipleObjects(1, &lineReady, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) Pump();
        if (inputEnded) break;
        std::string line = lineBuffer;
        SetEvent(lineTaken);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        std::vector<std::string> words;
        for (size_t from = 0; from <= line.size();) {
            size_t tab = line.find('\t', from);
            if (tab == std::string::npos) tab = line.size();
            words.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        if (line.empty() || !Step(words)) out("error bad step: %s", line.c_str());
        out("ok");
    }
    if (child.hProcess != nullptr && WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(child.hProcess, 99);
    return 0;
}
