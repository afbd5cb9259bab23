// Shared by the in-process tests of the Win32 backend: one fake of the system seam (tick
// count, cursor, saver-running switch, registry, libraries with a verifier, a password
// changer and an input method in them, screen metrics), a fixture with real saver windows to send to, and
// one driver that acts from inside a modal loop.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "win32/system_calls.h"

struct FakeSystem {
    DWORD tick = 1000;
    POINT cursor = {100, 100};
    int cursorHides = 0;  // SetCursor(null) calls

    // The saver-running switch.
    std::vector<UINT> saverRunning;  // the new state of every SPI_SCREENSAVERRUNNING call
    BOOL switchResult = TRUE;
    UINT switchAction = 0, switchFlags = 99;
    bool switchScratch = false;

    // The registry: "Control Panel\Desktop" and its "ScreenSaveUsePassword".
    bool desktopKeyOpens = false;
    std::function<void()> whenKeyOpens;  // runs as the key is opened, before the verifier loads
    bool hasPasswordValue = true;
    std::vector<BYTE> passwordValue = {1, 0, 0, 0};
    int keyOpenings = 0, keyClosings = 0;
    std::vector<std::string> openedKeys, queriedValues;

    // The system directory's libraries: PASSWORD.CPL with its verifier, MPR.DLL with its
    // changer (any loaded path gives the same fake library).
    std::string systemDirectory = "C:\\windows\\system32";
    bool libraryPresent = true;
    bool entryPresent = true;
    std::vector<std::string> loadedPaths, lookedUp;
    int frees = 0;

    // The verifier: counts its calls, may act while it asks, ends at a tick, answers as told.
    int verifierCalls = 0;
    BOOL verifierAnswer = FALSE;
    DWORD tickWhenAnswered = 0;
    std::function<void(HWND)> whileAsking;

    // The changer's calls.
    int changes = 0;
    std::string provider;
    HWND changeParent = nullptr;
    DWORD reserved1 = 99, reserved2 = 99;

    // GetSystemMetrics values in place of the system's, by index; the others are the system's.
    std::map<int, int> metrics;

    // The input method, as a library the process has loaded or not.
    bool imeLoaded = false;
    HIMC contextBefore = reinterpret_cast<HIMC>(0x77);
    std::vector<std::pair<HWND, HIMC>> imeCalls;
};

extern FakeSystem fakeSystem;

// The fake library's handle, and the verifier and changer entries it holds.
extern const HMODULE kFakeLibrary;
BOOL WINAPI FakeVerifier(HWND window);

// The fakes in the seam, in a fresh state; the real calls again.
void UseFakeSystem();
void UseRealSystem();

// The registry asks for a password and PASSWORD.CPL is there: loads the fake verifier,
// which answers `answer` and ends the verification at tick `answeredAt`.
void LoadFakeVerifier(BOOL answer, DWORD answeredAt);

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A saver window made by the module's own CreateSaverWindow: full screen or a child of
    // `parent`. The frame timer is stopped so that tests decide when frames come.
    HWND CreateSaverWindow(HWND parent = nullptr);
    // A plain window to stand as the preview's parent or the dialog's owner.
    HWND CreatePlainWindow(int width = 320, int height = 240);

    // Removes and counts the queued messages of one kind for the window.
    int TakeQueued(HWND window, UINT message);
    // Dispatches what is queued for the thread without waiting.
    void Pump();
};

// Acts from inside a modal loop (a message loop, a dialog's, a verifier's): once `ready`
// holds, on a thread timer that every modal loop dispatches, `script` runs once. Then
// `run`'s result is returned. After 60 s without the script having ended the loop,
// `giveUp` is called so that a forgotten step cannot hang the tests.
int32_t RunInsideLoop(const std::function<int32_t()>& run, const std::function<bool()>& ready,
                      const std::function<void()>& script, const std::function<void()>& giveUp);

// Clears the INI section of the saver in the prefix's control.ini.
void ClearSaverSection();
// The INI file's full path (the Windows folder's control.ini).
std::string ControlIniPath();
