// brimblet-e2e-password-probe: what tests/e2e/password.sh needs to see from inside Wine
// beside the driver: the libraries a process has loaded and the state of the cursor.
//
//   modules PID   one line "module PATH" for every library the process has loaded
//   cursor        "cursor showing=0|1 handle=H": the cursor of the foreground input
//
// Exit status: 0, or 1 when the process cannot be read, 2 on a bad command line.
#include <windows.h>

#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "modules") == 0) {
        const DWORD pid = strtoul(argv[2], nullptr, 0);
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
        if (snapshot == INVALID_HANDLE_VALUE) {
            printf("error snapshot=%lu\n", GetLastError());
            return 1;
        }
        MODULEENTRY32 entry;
        entry.dwSize = sizeof entry;
        for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
            printf("module %s\n", entry.szExePath);
        CloseHandle(snapshot);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "cursor") == 0) {
        CURSORINFO info;
        info.cbSize = sizeof info;
        if (!GetCursorInfo(&info)) {
            printf("error cursor=%lu\n", GetLastError());
            return 1;
        }
        printf("cursor showing=%d handle=%lu\n", (info.flags & CURSOR_SHOWING) && info.hCursor ? 1 : 0,
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info.hCursor)));
        return 0;
    }
    fprintf(stderr, "usage: brimblet-e2e-password-probe modules PID | cursor\n");
    return 2;
}
