// The saver's drawing procedure: the frame timer, the hue-wheel palette and the lines.
#pragma once

#include <windows.h>

#include <cstdint>

#include "flight/flight_model.h"

constexpr UINT_PTR FrameTimerId = 1;

// The saver's own window procedure, exported by name: creation sets the settings, the
// frame timer, the flight and the palette up; each timer tick draws one frame.
extern "C" LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The palette the bees are drawn from; null until built at window creation.
HPALETTE WheelPalette();
// The hue wheel as a logical palette of 255 reserved entries; null on failure.
HPALETTE BuildWheelPalette();
void DrawFrame(HWND window);
void DrawSegments(HDC dc, const Segment* segments, int32_t count);
