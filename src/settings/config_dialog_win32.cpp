// The configuration dialog. Until it is built, the configuration mode declines to open it.
#include "shell/shell_state_win32.h"

BOOL PrepareConfigureDialog(HINSTANCE /*instance*/) { return FALSE; }

extern "C" BOOL WINAPI ScreenSaverConfigureDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
