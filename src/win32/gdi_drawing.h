// The saver's drawing with GDI: the hue wheel as a logical palette, and a frame plan's
// batches drawn with one PolyPolyline call each. The session reaches it through its
// drawing calls.
#pragma once

#include <windows.h>

#include <cstdint>

#include "flight/frame_plan.h"
#include "saver/session.h"

// The drawing calls for the saver window, for a flock of `beeCount` bees.
DrawingCalls GdiDrawingCalls(HWND window, int32_t beeCount);

// The palette the bees are drawn from; null until the drawing is set up.
HPALETTE WheelPalette();
// The hue wheel as a logical palette of 255 reserved (animated) entries; null on failure.
HPALETTE BuildWheelPalette();
// Draws a planned frame's batches into dc with the wheel palette selected; the drawing must
// be set up (the palette, and the point counts for its bee count).
void DrawFramePlan(HDC dc, const FramePlan& plan);
// Draws count lines (at most the bee count) with the pen selected in dc.
void DrawSegments(HDC dc, const Segment* segments, int32_t count);
