// The saver's drawing procedure: the frame timer, the hue-wheel palette and the lines.
#pragma once

#include <windows.h>

#include <cstdint>

#include "flight/flight_model.h"
#include "flight/frame_plan.h"

constexpr UINT_PTR FrameTimerId = 1;

// The saver's own window procedure, exported by name: creation sets the settings, the
// frame timer, the flight and the palette up; each timer tick draws one frame.
extern "C" LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The palette the bees are drawn from; null until built at window creation.
HPALETTE WheelPalette();
// The hue wheel as a logical palette of 255 reserved entries; null on failure.
HPALETTE BuildWheelPalette();
// One frame on the window: a step of the flight, then its four batches.
void DrawFrame(HWND window);
// Draws a planned frame's batches into dc with the wheel palette selected; the window's
// creation must have set it up (the palette, and the point counts for its bee count).
void DrawFramePlan(HDC dc, const FramePlan& plan);
// Draws count lines (at most the bee count) with the pen selected in dc.
void DrawSegments(HDC dc, const Segment* segments, int32_t count);
