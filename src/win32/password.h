// The password components: the system's screen-saver password verifier, borrowed while a
// full-screen saver runs, the system's saver-running switch, and the password changer.
#pragma once

#include <windows.h>

#include <cstdint>

void LoadPasswordVerifier();
void UnloadPasswordVerifier();
// True while a verifier is loaded: closing the saver then needs its approval.
bool VerifierLoaded();
// Asks the loaded verifier; nonzero when the user proved the password and the saver may close.
BOOL VerifyPassword(HWND window);
BOOL SetSaverRunning(int32_t running);
void ChangePassword(HWND parent);
