// Shared fixture of the in-process shell tests: a fresh ShellState, fakes in the system-call
// table (tick count, cursor, saver-running switch), and real saver windows to send to.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "shell/shell_state_win32.h"
#include "shell/system_calls_win32.h"

struct FakeSystem {
    DWORD tick = 1000;
    POINT cursor = {100, 100};
    int cursorHides = 0;                   // SetCursor(null) calls
    std::vector<UINT> saverRunningCalls;   // the new state of every SPI_SCREENSAVERRUNNING call
    BOOL saverRunningResult = TRUE;
    int registryOpens = 0;
};

extern FakeSystem fakeSystem;

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A saver window made as the host makes it, through SaverWindowProc; full screen or a
    // child of `parent`. The frame timer is stopped so that tests decide when frames come.
    HWND CreateSaverWindow(HWND parent = nullptr);
    // A plain window to stand as the preview's parent.
    HWND CreatePlainWindow(int width = 320, int height = 240);

    // Removes and counts the queued messages of one kind for the window.
    int TakeQueued(HWND window, UINT message);
    // Dispatches what is queued for the thread without waiting.
    void Pump();
};

// Clears the INI section of the saver in the prefix's control.ini.
void ClearSaverSection();
// The INI file's full path (the Windows folder's control.ini).
std::string ControlIniPath();
