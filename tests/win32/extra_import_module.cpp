// A stand-in for a module that also imports from SHELL32, beside the five libraries: the
// header check (tests/module_headers.sh) must refuse it.
#include <windows.h>
#include <shellapi.h>

extern "C" LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

extern "C" BOOL WINAPI ScreenSaverConfigureDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return ShellExecuteA(nullptr, "open", "brimblet", nullptr, nullptr, SW_SHOW) != nullptr;
}
