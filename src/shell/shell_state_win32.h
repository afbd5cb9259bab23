// The shell's process-wide state and the procedures the Win32 side of the saver is made
// of, shared by the entry, the window host, the input watch, the password components,
// the drawing procedure and the configuration dialog.
#pragma once

#include <windows.h>

#include <cstdint>

// Takes the saver window; nonzero when the user proved the password and the saver may close.
typedef BOOL(WINAPI* VerifyPasswordEntry)(HWND window);
typedef HIMC(WINAPI* AssociateContextEntry)(HWND window, HIMC context);

struct ShellState {
    HINSTANCE instance;
    HWND window;
    int32_t isPreview;
    int32_t closeAllowed;
    int32_t checkingPassword;
    HMODULE passwordLibrary;
    VerifyPasswordEntry verifyPassword;
    HMODULE imeLibrary;
    AssociateContextEntry associateContext;
    HIMC savedContext;
    uint32_t wakeThreshold;
    uint32_t lastPasswordCheck;
    POINT lastCursor;
};

extern ShellState shellState;

// The state a process starts with.
ShellState InitialShellState();

// Entry and command line.
int32_t SaverMain(HINSTANCE instance, HINSTANCE previousInstance, const char* commandTail, int showCommand);
int32_t RunPreviewMode(const char* handleText);
int32_t RunConfigureMode(HWND parent);
int32_t RunChangePasswordMode(const char* handleText);

// Window host.
int32_t RunSaverWindow(HWND parent);
LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Input watch and close verification.
LRESULT DefaultSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL VerifyClose(HWND window);

// Password components.
void LoadPasswordVerifier();
void UnloadPasswordVerifier();
BOOL SetSaverRunning(int32_t running);
void ChangePassword(HWND parent);

// The saver's drawing procedure and the configuration dialog, exported by name.
extern "C" LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
extern "C" BOOL WINAPI ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PrepareConfigureDialog(HINSTANCE instance);
