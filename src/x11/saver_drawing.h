// The saver's drawing on X: the frame's pixels, one graphics context, the flight set up
// for the window's size, one XDrawSegments call per batch of the frame plan, and clearing.
#pragma once

#include <cstdint>
#include <string>

#include "saver/program_options.h"

// The pixels of black, white and the wheel's drawn entries, and the graphics context, for
// the saver window; false, with a one-line reason, when the colours cannot be had.
bool PrepareDrawing(const ProgramOptions& options, std::string& failure);

// Sets the flight up (again) for the window's size, and clears the window when Cls is on;
// false when the flock cannot be made.
bool SetUpFlight();
void DrawFrame();
// Clears a part of the window to black when Cls is on; the window keeps it otherwise.
void ClearArea(int32_t x, int32_t y, int32_t width, int32_t height);
void ReleaseDrawing();
