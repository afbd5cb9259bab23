// The saver's drawing on X: the frame's pixels, one graphics context, one XDrawSegments
// call per batch of the frame plan, and clearing. The session drives it through its
// DrawingCalls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The core before Xlib, whose macros (CursorShape, for one) would clash with its names.
#include "flight/colour_wheel.h"
#include "saver/session.h"

#include "x11/saver_window.h"

constexpr int kDrawnWheelEntries = kLastColourIndex + 1;  // the frames never reach the others

struct XDrawing {
    DisplayConnection* connection = nullptr;
    Window target = None;
    GC gc = nullptr;
    bool clears = false;  // Cls: the area is black, not what the window showed
    unsigned long blackPixel = 0;
    unsigned long whitePixel = 0;
    unsigned long wheelPixels[kDrawnWheelEntries] = {};
    int32_t beeCount = 0;
    // One batch's lines in the protocol's 16-bit form; positions are stored in 16 bits anyway.
    std::vector<XSegment> segments;
};

// The pixels of black, white and the wheel's drawn entries, and the graphics context, for
// the window; false, with a one-line reason, when the colours cannot be had.
bool PrepareDrawing(XDrawing& drawing, const SaverWindow& window, const SaverSettings& settings, std::string& failure);

// The session's drawing calls on this drawing.
DrawingCalls DrawingCallsOf(XDrawing& drawing);

// Clears a part of the window to black when Cls is on; the window keeps it otherwise.
void ClearArea(const XDrawing& drawing, int32_t x, int32_t y, int32_t width, int32_t height);
