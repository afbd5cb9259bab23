// The saver's drawing procedure, exported by name: the frame timer, and the window's
// creation, frames, size and destruction handed to the session.
#pragma once

#include <windows.h>

constexpr UINT_PTR FrameTimerId = 1;

// Creation loads the settings, starts the frame timer and starts the session (the flight and
// the drawing); each timer tick is a frame; destruction stops the timer and ends the session.
extern "C" LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
