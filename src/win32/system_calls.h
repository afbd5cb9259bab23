// The one seam to the system components the Win32 backend consults: libraries looked up at
// run time, the password setting in the registry, the saver-running switch, the tick count,
// the cursor, the screen's metrics and the system's decision on unhandled faults. The backend calls them through
// this table, in which the in-process tests put counting fakes; everything else it calls
// directly.
#pragma once

#include <windows.h>

struct SystemCalls {
    HMODULE(WINAPI* loadLibrary)(LPCSTR path);  // a full path; its imports resolved from its folder
    FARPROC(WINAPI* getProcAddress)(HMODULE module, LPCSTR name);
    BOOL(WINAPI* freeLibrary)(HMODULE module);
    HMODULE(WINAPI* getModuleHandle)(LPCSTR name);
    UINT(WINAPI* getSystemDirectory)(LPSTR buffer, UINT size);
    LONG(WINAPI* regOpenKey)(HKEY root, LPCSTR subKey, PHKEY key);
    LONG(WINAPI* regQueryValueEx)(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
    LONG(WINAPI* regCloseKey)(HKEY key);
    BOOL(WINAPI* systemParametersInfo)(UINT action, UINT parameter, PVOID data, UINT flags);
    DWORD(WINAPI* getTickCount)();
    BOOL(WINAPI* getCursorPos)(LPPOINT point);
    HCURSOR(WINAPI* setCursor)(HCURSOR cursor);
    int(WINAPI* getSystemMetrics)(int index);
    LONG(WINAPI* unhandledExceptionFilter)(EXCEPTION_POINTERS* fault);
};

extern SystemCalls systemCalls;

// No cursor shape while the pointer is over the saver window.
inline void HideCursor() { systemCalls.setCursor(nullptr); }

// The table of the real system calls.
SystemCalls RealSystemCalls();

// Loads a library of the system by its file name from the system directory only, never
// from the current directory or the module's folder. Null on failure.
HMODULE LoadSystemLibrary(const char* fileName);
