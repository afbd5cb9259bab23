#include "shell_test_support.h"

#include <cstring>

#include "flight/flight_model.h"
#include "resource_ids.h"
#include "saver/session.h"
#include "win32/password.h"
#include "win32/module_instance.h"
#include "win32/saver_window.h"
#include "win32/session_backend.h"

// The fakes are plain functions with the system's signatures and cannot carry state of their own,
// so their answers and records live in this one global.
FakeSystem fakeSystem;

// An invented value that stands for the loaded password library. It is compared, never used as a
// module, and must not reach the real loader.
const HMODULE kFakeLibrary = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x51500000));

namespace {

// Handed out by the faked open and expected back by the faked query and close, which shows that
// the code passes on the key it was given.
HKEY const kFakeDesktopKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x4E0));
HMODULE const kFakeImm = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x10000));

const char kSaverClass[] = BRIMBLET_WINDOW_CLASS;
const char kPlainClass[] = "BrimbletTestParent";

// Time stands still until a test sets tick or the fake verifier answers, so intervals in the tests
// are exact.
DWORD WINAPI FakeTickCount() { return fakeSystem.tick; }
BOOL WINAPI FakeCursorPos(LPPOINT point)
{
    *point = fakeSystem.cursor;
    return TRUE;
}
HCURSOR WINAPI FakeSetCursor(HCURSOR cursor)
{
    // Setting a null cursor is what hides it; other cursors are not counted.
    if (cursor == nullptr) ++fakeSystem.cursorHides;
    return nullptr;
}
BOOL WINAPI FakeSystemParametersInfo(UINT action, UINT parameter, PVOID data, UINT flags)
{
    fakeSystem.switchAction = action;
    fakeSystem.switchFlags = flags;
    fakeSystem.switchScratch = data != nullptr;
    // The parameter is kept for this action alone, so saverRunning lists the on and off switches
    // in the order they were made.
    if (action == SPI_SCREENSAVERRUNNING) fakeSystem.saverRunning.push_back(parameter);
    return fakeSystem.switchResult;
}

LONG WINAPI FakeRegOpenKey(HKEY root, LPCSTR subKey, PHKEY key)
{
    ++fakeSystem.keyOpenings;
    // The hook runs before desktopKeyOpens is read, so it can still decide whether this very call
    // succeeds.
    if (fakeSystem.whenKeyOpens) fakeSystem.whenKeyOpens();
    EXPECT_EQ(root, HKEY_CURRENT_USER);
    fakeSystem.openedKeys.push_back(subKey);
    if (!fakeSystem.desktopKeyOpens) return ERROR_FILE_NOT_FOUND;
    *key = kFakeDesktopKey;
    return ERROR_SUCCESS;
}
LONG WINAPI FakeRegQueryValueEx(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
    EXPECT_EQ(key, kFakeDesktopKey);
    fakeSystem.queriedValues.push_back(name);
    if (!fakeSystem.hasPasswordValue) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = REG_DWORD;
    const std::vector<BYTE>& value = fakeSystem.passwordValue;
    // Follows the registry's rule for small buffers: a 5-byte value asked for with room for 4 sets
    // the size to 5, copies nothing and returns ERROR_MORE_DATA.
    if (value.size() > *size) {
        *size = static_cast<DWORD>(value.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.data(), value.size());
    *size = static_cast<DWORD>(value.size());
    return ERROR_SUCCESS;
}
LONG WINAPI FakeRegCloseKey(HKEY key)
{
    EXPECT_EQ(key, kFakeDesktopKey);
    ++fakeSystem.keyClosings;
    return ERROR_SUCCESS;
}

DWORD WINAPI FakeChanger(LPCSTR provider, HWND parent, DWORD reserved1, DWORD reserved2)
{
    ++fakeSystem.changes;
    fakeSystem.provider = provider;
    fakeSystem.changeParent = parent;
    fakeSystem.reserved1 = reserved1;
    fakeSystem.reserved2 = reserved2;
    return 0;
}
HIMC WINAPI FakeAssociateContext(HWND window, HIMC context)
{
    fakeSystem.imeCalls.push_back({window, context});
    return fakeSystem.contextBefore;
}

HMODULE WINAPI FakeLoadLibrary(LPCSTR path)
{
    // Noted before the outcome is known, so attempts that fail are listed too.
    fakeSystem.loadedPaths.push_back(path);
    return fakeSystem.libraryPresent ? kFakeLibrary : nullptr;
}
FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name)
{
    auto entry = [](auto function) { return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function)); };
    // Answered before lookedUp is touched, so that list holds the names asked of the password
    // libraries and nothing from IMM32.
    if (module == kFakeImm)
        return std::strcmp(name, "ImmAssociateContext") == 0 ? entry(FakeAssociateContext) : nullptr;
    // FakeModuleHandle also returns real modules, and lookups in those go to the system.
    if (module != kFakeLibrary) return GetProcAddress(module, name);
    fakeSystem.lookedUp.push_back(name);
    if (!fakeSystem.entryPresent) return nullptr;
    if (std::strcmp(name, "VerifyScreenSavePwd") == 0) return entry(FakeVerifier);
    if (std::strcmp(name, "PwdChangePasswordA") == 0) return entry(FakeChanger);
    return nullptr;
}
BOOL WINAPI FakeFreeLibrary(HMODULE module)
{
    EXPECT_EQ(module, kFakeLibrary);
    ++fakeSystem.frees;
    return TRUE;
}
HMODULE WINAPI FakeModuleHandle(LPCSTR name)
{
    // A null name means the program itself and cannot be compared, so it is tested first and falls
    // through to the real call.
    if (name != nullptr && lstrcmpiA(name, "IMM32.DLL") == 0) return fakeSystem.imeLoaded ? kFakeImm : nullptr;
    return GetModuleHandleA(name);
}
int WINAPI FakeSystemMetrics(int index)
{
    // Indexes a test has not put in the map keep the machine's real value.
    const auto faked = fakeSystem.metrics.find(index);
    return faked != fakeSystem.metrics.end() ? faked->second : GetSystemMetrics(index);
}
UINT WINAPI FakeSystemDirectory(LPSTR buffer, UINT size)
{
    const UINT length = static_cast<UINT>(fakeSystem.systemDirectory.size());
    // As with the real function, success returns the length without the final zero, and a short
    // buffer returns the size needed with it. A directory of 19 characters needs 20 bytes: with 20
    // or more the result is 19, with fewer it is 20 and the buffer is untouched.
    if (length + 1 > size) return length + 1;  // the size it would need
    std::memcpy(buffer, fakeSystem.systemDirectory.c_str(), length + 1);
    return length;
}

std::vector<HWND> createdWindows;

// The driver of RunInsideLoop.
struct LoopDriver {
    std::function<bool()> ready;
    std::function<void()> script;
    std::function<void()> giveUp;
    DWORD deadline = 0;
    bool started = false;
    bool gaveUp = false;
};
LoopDriver loopDriver;

// Called by whichever message loop is running on the thread. It asks ready on each tick until that
// is true, then runs the script once. Later ticks still check the deadline, so a script stuck in a
// loop of its own also leads to giveUp.
void CALLBACK LoopTick(HWND, UINT, UINT_PTR, DWORD)
{
    LoopDriver& d = loopDriver;
    if (!d.started && d.ready()) {
        // Set before the script runs: a modal loop inside it delivers further ticks, which would
        // otherwise start it again.
        d.started = true;
        const std::function<void()> script = d.script;  // it may run modal loops of its own
        // This is the real clock; the faked one stands still and would never reach the deadline.
        script();
    } else if (!d.gaveUp && GetTickCount() > d.deadline) {
        d.gaveUp = true;
        if (d.giveUp) d.giveUp();
    }
}

}  // namespace

BOOL WINAPI FakeVerifier(HWND window)
{
    ++fakeSystem.verifierCalls;
    // The hook runs before the clock moves and before the answer is read. Messages it sends still
    // see the old time, and it may change either value.
    if (fakeSystem.whileAsking) fakeSystem.whileAsking(window);
    fakeSystem.tick = fakeSystem.tickWhenAnswered;
    return fakeSystem.verifierAnswer;
}

void UseFakeSystem()
{
    fakeSystem = FakeSystem();
    // Starts from the real table, so entries not replaced below keep calling the system.
    systemCalls = RealSystemCalls();
    systemCalls.loadLibrary = FakeLoadLibrary;
    systemCalls.getProcAddress = FakeGetProcAddress;
    systemCalls.freeLibrary = FakeFreeLibrary;
    systemCalls.getModuleHandle = FakeModuleHandle;
    systemCalls.getSystemDirectory = FakeSystemDirectory;
    systemCalls.regOpenKey = FakeRegOpenKey;
    systemCalls.regQueryValueEx = FakeRegQueryValueEx;
    systemCalls.regCloseKey = FakeRegCloseKey;
    systemCalls.systemParametersInfo = FakeSystemParametersInfo;
    systemCalls.getTickCount = FakeTickCount;
    systemCalls.getCursorPos = FakeCursorPos;
    systemCalls.setCursor = FakeSetCursor;
    systemCalls.getSystemMetrics = FakeSystemMetrics;
}

void UseRealSystem() { systemCalls = RealSystemCalls(); }

// Loads through the faked registry and library, so UseFakeSystem must have run before. The answer
// is read at each verification; a test can change verifierAnswer later without loading again.
void LoadFakeVerifier(BOOL answer, DWORD answeredAt)
{
    fakeSystem.desktopKeyOpens = true;
    fakeSystem.verifierAnswer = answer;
    fakeSystem.tickWhenAnswered = answeredAt;
    LoadPasswordVerifier();
}

void ShellTest::SetUp()
{
    PrepareSaverSession(false);
    UseFakeSystem();
    KeepModuleInstance(GetModuleHandleA(nullptr));  // the test program carries the module's resources
    ClearSaverSection();
}

void ShellTest::TearDown()
{
    // Tests often close their windows themselves, hence the IsWindow check. The fakes are still
    // installed here, so calls made through the table while a window is destroyed do not reach the
    // system.
    for (HWND window : createdWindows)
        if (IsWindow(window)) DestroyWindow(window);
    createdWindows.clear();
    Pump();
    MSG quit;
    // Pump puts a quit message back when it meets one. Left in the queue, it would end the first
    // loop of the next test.
    while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
    UnregisterClassA(kSaverClass, GetModuleHandleA(nullptr));
    UnregisterClassA(kPlainClass, GetModuleHandleA(nullptr));
    // Must come before UseRealSystem: unloading frees kFakeLibrary, and that handle has to go to
    // FakeFreeLibrary.
    UnloadPasswordVerifier();
    UseRealSystem();
    PrepareSaverSession(false);  // a session that never ended gives its flight back here
}

HWND ShellTest::CreateSaverWindow(HWND parent)
{
    // A process registers the class once; the tests make one window after another. This
    // fails, harmlessly, while a window of the class still exists.
    UnregisterClassA(kSaverClass, GetModuleHandleA(nullptr));
    // The :: picks the saver's own function; without it this method would call itself.
    HWND window = ::CreateSaverWindow(parent);
    if (window != nullptr) {
        // Stops the window's timer 1, so that the WM_TIMER messages a test counts are those it
        // posted.
        KillTimer(window, 1);
        createdWindows.push_back(window);
    }
    return window;
}

HWND ShellTest::CreatePlainWindow(int width, int height)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kPlainClass;
    // A second window in the same test makes this fail because the class is already there, and
    // that class is then used.
    RegisterClassA(&windowClass);
    RECT frame = {0, 0, width, height};
    // Width and height are meant for the client area. With 8-pixel borders a width of 100 gives
    // left -8 and right 108, so the window is made 116 wide.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, kPlainClass, "Display Properties", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    createdWindows.push_back(window);
    return window;
}

// Removes the matching messages without dispatching them, so counting a close request does not
// close the window.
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
            // The peek has already removed the message, so it is posted again with its exit code.
            // The loop must then stop, or it would fetch the same message for ever.
            PostQuitMessage(static_cast<int>(message.wParam));  // leave it for whoever waits for it
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Here run is expected to block in a message loop, which delivers the timer's ticks. Nothing in
// this function ends it: script or giveUp has to make it return. An empty giveUp is allowed, an
// empty ready is not.
int32_t RunInsideLoop(const std::function<int32_t()>& run, const std::function<bool()>& ready,
                      const std::function<void()>& script, const std::function<void()>& giveUp)
{
    loopDriver = LoopDriver();
    loopDriver.ready = ready;
    loopDriver.script = script;
    loopDriver.giveUp = giveUp;
    loopDriver.deadline = GetTickCount() + 60000;
    // A timer without a window gets its id from the system, and KillTimer needs that id. It ticks
    // every 20 ms; the deadline is 60 seconds away.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, LoopTick);
    const int32_t result = run();
    KillTimer(nullptr, timer);
    // Lets go of the caller's functions, which may refer to variables of a test that is about to
    // end.
    loopDriver = LoopDriver();
    return result;
}

// A profile call given a bare file name looks in the Windows directory, so the path is built from
// there, for example C:\windows\control.ini.
std::string ControlIniPath()
{
    char folder[MAX_PATH];
    GetWindowsDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\control.ini";
}

void ClearSaverSection()
{
    // A null key deletes the whole section with its keys, leaving the rest of the file alone.
    WritePrivateProfileStringA(BRIMBLET_INI_SECTION, nullptr, nullptr, BRIMBLET_INI_FILE);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, BRIMBLET_INI_FILE);  // flush the cached file
}
