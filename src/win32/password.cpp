// The password components: the system's screen-saver password verifier, borrowed while a
// full-screen saver runs, the system's saver-running switch, and the password changer.
// Both libraries come from the system directory only (see LoadSystemLibrary): a library of
// the same name in the current directory or beside the module is never loaded, also on
// systems that have no PASSWORD.CPL of their own, where the search would reach it.
#include "win32/password.h"

#include "win32/system_calls.h"

namespace {

// Takes the saver window; nonzero when the user proved the password and the saver may close.
typedef BOOL(WINAPI* VerifyPasswordEntry)(HWND window);
typedef DWORD(WINAPI* ChangePasswordEntry)(LPCSTR provider, HWND parent, DWORD reserved1, DWORD reserved2);

// The verifier is found only while its library is loaded, and the saver-running switch is
// on exactly while it is found.
HMODULE passwordLibrary;
VerifyPasswordEntry verifyPassword;

// Nonzero when the user's desktop settings ask for a password to close the saver.
bool PasswordRequired(HKEY desktop)
{
    BYTE data[4] = {0, 0, 0, 0};  // a shorter value fills only the first bytes
    DWORD size = sizeof data;
    if (systemCalls.regQueryValueEx(desktop, "ScreenSaveUsePassword", nullptr, nullptr, data, &size) != ERROR_SUCCESS)
        return false;
    const uint32_t value = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    return value != 0;
}

}  // namespace

BOOL SetSaverRunning(int32_t running)
{
    BOOL previous = FALSE;  // filled by the system, not read
    return systemCalls.systemParametersInfo(SPI_SCREENSAVERRUNNING, static_cast<UINT>(running), &previous, 0);
}

void LoadPasswordVerifier()
{
    if (passwordLibrary != nullptr) UnloadPasswordVerifier();
    HKEY desktop;
    if (systemCalls.regOpenKey(HKEY_CURRENT_USER, "Control Panel\\Desktop", &desktop) != ERROR_SUCCESS) return;
    if (PasswordRequired(desktop)) {
        passwordLibrary = LoadSystemLibrary("PASSWORD.CPL");
        if (passwordLibrary != nullptr) {
            verifyPassword = reinterpret_cast<VerifyPasswordEntry>(
                reinterpret_cast<void*>(systemCalls.getProcAddress(passwordLibrary, "VerifyScreenSavePwd")));
            if (verifyPassword != nullptr)
                SetSaverRunning(1);
            else
                UnloadPasswordVerifier();
        }
    }
    systemCalls.regCloseKey(desktop);
}

void UnloadPasswordVerifier(bool leaveSaverRunning)
{
    if (passwordLibrary == nullptr) return;
    systemCalls.freeLibrary(passwordLibrary);
    passwordLibrary = nullptr;
    if (verifyPassword != nullptr) {
        verifyPassword = nullptr;
        if (!leaveSaverRunning) SetSaverRunning(0);
    }
}

bool VerifierLoaded() { return verifyPassword != nullptr; }

BOOL VerifyPassword(HWND window) { return verifyPassword(window); }

void ChangePassword(HWND parent)
{
    HMODULE library = LoadSystemLibrary("MPR.DLL");
    if (library == nullptr) return;
    ChangePasswordEntry change = reinterpret_cast<ChangePasswordEntry>(
        reinterpret_cast<void*>(systemCalls.getProcAddress(library, "PwdChangePasswordA")));
    if (change != nullptr) change("SCRSAVE", parent, 0, 0);
    systemCalls.freeLibrary(library);
}
