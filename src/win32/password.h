// The password components: the system's screen-saver password verifier, borrowed while a
// full-screen saver runs, the system's saver-running switch, and the password changer.
#pragma once

#include <windows.h>

#include <cstdint>

void LoadPasswordVerifier();
// Frees the verifier and turns the saver-running switch off again, unless told to leave it
// on for another saver that goes on running.
constexpr bool kLeaveSaverRunning = true;
void UnloadPasswordVerifier(bool leaveSaverRunning = false);
// True while a verifier is loaded: closing the saver then needs its approval.
bool VerifierLoaded();
// Asks the loaded verifier; nonzero when the user proved the password and the saver may close.
BOOL VerifyPassword(HWND window);
BOOL SetSaverRunning(int32_t running);
void ChangePassword(HWND parent);
