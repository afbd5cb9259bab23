// The real system calls behind the shell's seam, and the system-library loader.
#include "win32/system_calls.h"

#include <cstring>

namespace {

// The libraries a system library imports come from the system directory too, not from
// the folder of the saver or the current directory.
HMODULE WINAPI LoadLibraryByPath(LPCSTR path) { return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH); }

}  // namespace

SystemCalls RealSystemCalls()
{
    SystemCalls calls;
    calls.loadLibrary = LoadLibraryByPath;
    calls.getProcAddress = GetProcAddress;
    calls.freeLibrary = FreeLibrary;
    calls.getModuleHandle = GetModuleHandleA;
    calls.getSystemDirectory = GetSystemDirectoryA;
    calls.regOpenKey = RegOpenKeyA;
    calls.regQueryValueEx = RegQueryValueExA;
    calls.regCloseKey = RegCloseKey;
    calls.systemParametersInfo = SystemParametersInfoA;
    calls.getTickCount = GetTickCount;
    calls.getCursorPos = GetCursorPos;
    calls.setCursor = SetCursor;
    calls.getSystemMetrics = GetSystemMetrics;
    calls.unhandledExceptionFilter = UnhandledExceptionFilter;
    return calls;
}

SystemCalls systemCalls = RealSystemCalls();

HMODULE LoadSystemLibrary(const char* fileName)
{
    char path[MAX_PATH];
    const UINT length = systemCalls.getSystemDirectory(path, MAX_PATH);
    const size_t nameLength = std::strlen(fileName);
    if (length == 0 || length + 1 + nameLength >= MAX_PATH) return nullptr;
    path[length] = '\\';
    std::memcpy(path + length + 1, fileName, nameLength + 1);
    return systemCalls.loadLibrary(path);
}
