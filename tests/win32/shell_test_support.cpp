#include "shell_test_support.h"

#include <string>

#include "flight/flight_model.h"
#include "settings/settings.h"
#include "settings/settings_store_win32.h"

FakeSystem fakeSystem;

namespace {

const char kSaverClass[] = "WindowsScreenSaverClass";
const char kPlainClass[] = "BrimbletTestParent";

DWORD WINAPI FakeTickCount() { return fakeSystem.tick; }
BOOL WINAPI FakeCursorPos(LPPOINT point)
{
    *point = fakeSystem.cursor;
    return TRUE;
}
HCURSOR WINAPI FakeSetCursor(HCURSOR cursor)
{
    if (cursor == nullptr) ++fakeSystem.cursorHides;
    return nullptr;
}
BOOL WINAPI FakeSystemParametersInfo(UINT action, UINT parameter, PVOID, UINT)
{
    if (action == SPI_SCREENSAVERRUNNING) fakeSystem.saverRunningCalls.push_back(parameter);
    return fakeSystem.saverRunningResult;
}
LONG WINAPI FakeRegOpenKey(HKEY, LPCSTR, PHKEY)
{
    ++fakeSystem.registryOpens;
    return ERROR_FILE_NOT_FOUND;
}

std::vector<HWND> createdWindows;

}  // namespace

void ShellTest::SetUp()
{
    shellState = InitialShellState();
    shellState.instance = GetModuleHandleA(nullptr);
    fakeSystem = FakeSystem();
    systemCalls = RealSystemCalls();
    systemCalls.getTickCount = FakeTickCount;
    systemCalls.getCursorPos = FakeCursorPos;
    systemCalls.setCursor = FakeSetCursor;
    systemCalls.systemParametersInfo = FakeSystemParametersInfo;
    systemCalls.regOpenKey = FakeRegOpenKey;
    ClearSaverSection();
}

void ShellTest::TearDown()
{
    for (HWND window : createdWindows)
        if (IsWindow(window)) DestroyWindow(window);
    createdWindows.clear();
    Pump();
    MSG quit;
    while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    UnregisterClassA(kSaverClass, GetModuleHandleA(nullptr));
    UnregisterClassA(kPlainClass, GetModuleHandleA(nullptr));
    systemCalls = RealSystemCalls();
    ReleaseFlight();
}

HWND ShellTest::CreateSaverWindow(HWND parent)
{
    WNDCLASSA windowClass = {};
    windowClass.style = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SaverWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kSaverClass;
    RegisterClassA(&windowClass);
    HWND window;
    if (parent != nullptr) {
        shellState.isPreview = 1;
        RECT client;
        GetClientRect(parent, &client);
        window = CreateWindowExA(0, kSaverClass, "Preview", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                 client.right, client.bottom, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    } else {
        window = CreateWindowExA(WS_EX_TOPMOST, kSaverClass, "Screen Saver",
                                 WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 640, 480, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    if (window != nullptr) {
        KillTimer(window, 1);
        createdWindows.push_back(window);
        shellState.window = window;
    }
    return window;
}

HWND ShellTest::CreatePlainWindow(int width, int height)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kPlainClass;
    RegisterClassA(&windowClass);
    RECT frame = {0, 0, width, height};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, kPlainClass, "Display Properties", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    createdWindows.push_back(window);
    return window;
}

int ShellTest::TakeQueued(HWND window, UINT message)
{
    int count = 0;
    MSG taken;
    while (PeekMessageA(&taken, window, message, message, PM_REMOVE)) ++count;
    return count;
}

void ShellTest::Pump()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));  // leave it for whoever waits for it
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::string ControlIniPath()
{
    char folder[MAX_PATH];
    GetWindowsDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\control.ini";
}

void ClearSaverSection()
{
    WritePrivateProfileStringA("Screen Saver.Brimblet", nullptr, nullptr, "control.ini");
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, "control.ini");  // flush the cached file
}
