// A library planted under the name PASSWORD.CPL beside the saver module and in its current
// directory, where a load by bare file name would find it first. It is never to be loaded:
// when it is, it leaves a file "<its own path>.loaded" as a trace, and its verifier lets
// any password through, so a wrong password that ends the saver shows it as well.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH + 8];
        DWORD length = GetModuleFileNameA(instance, path, MAX_PATH);
        lstrcpyA(path + length, ".loaded");
        HANDLE trace = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (trace != INVALID_HANDLE_VALUE) CloseHandle(trace);
    }
    return TRUE;
}

extern "C" BOOL WINAPI VerifyScreenSavePwd(HWND) { return TRUE; }
