// The saver window host: the window class, the one saver window, its message loop, and
// the class procedure that keeps the shell's concerns away from the drawing.
#pragma once

#include <windows.h>

#include <cstdint>

// Runs the saver full screen (no parent) or as a child filling `parent`, until its window
// is gone. 0 when another full-screen saver already runs; otherwise the quit message's
// parameter, or -1 when the window could not be made.
int32_t RunSaverWindow(HWND parent);

// Registers the class and makes the saver window: full screen (no parent) or a child
// filling `parent`. Null when the class cannot be registered or the window not be made.
HWND CreateSaverWindow(HWND parent);

// The saver window class's procedure.
LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The one saver window of the process; null until it is made, and when it could not be.
HWND SaverWindow();

// Where the full-screen window goes: the virtual screen, which spans every monitor, or the
// primary screen on systems without virtual-screen metrics.
RECT FullScreenArea();
// Moves and sizes the full-screen window over FullScreenArea, as the display set is now.
void CoverScreen(HWND window);
