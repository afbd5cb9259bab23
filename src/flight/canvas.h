// The software canvas: draws a frame plan into a 32-bit pixel buffer with exactly the
// pixels of the X server's zero-width lines drawn without their last point (CapNotLast).
// An erase line then covers exactly the line it retraces, and a picture drawn here is the
// picture the X11 program leaves on the server. Backends without a line rasteriser of
// their own (Wayland's shm buffers, the trace tool's pictures) draw through it.
//
// Nothing here allocates; the buffer belongs to the caller.
#pragma once

#include <cstdint>

#include "flight/colour_wheel.h"
#include "flight/frame_plan.h"

// A view of the caller's pixels: row y starts at pixels + y * stride (stride in pixels).
struct Canvas {
    uint32_t* pixels;
    int32_t stride;
    int32_t width;
    int32_t height;
};

// The pixel values of the pens: black, white, and the wheel entries the frames draw with.
struct CanvasColours {
    uint32_t black;
    uint32_t white;
    uint32_t wheel[kDrawnWheelEntryCount];
};

// A box of pixels, x and y inclusive, right and bottom exclusive; empty when right <= x.
struct CanvasBox {
    int32_t x;
    int32_t y;
    int32_t right;
    int32_t bottom;
};

constexpr CanvasBox kEmptyBox = {0, 0, 0, 0};

inline bool BoxIsEmpty(const CanvasBox& box) { return box.right <= box.x || box.bottom <= box.y; }
void AddToBox(CanvasBox& box, const CanvasBox& more);

// The colours as 0xAARRGGBB words with the alpha byte opaque (wl_shm's XRGB8888 and
// ARGB8888, a PPM writer's order).
void FillXrgbColours(CanvasColours& colours);

// The pixel value a batch's pen draws with, the bees' in wheel entry colourIndex.
uint32_t PenPixel(FramePen pen, int32_t colourIndex, const CanvasColours& colours);

// Every pixel to one value.
void FillCanvas(const Canvas& canvas, uint32_t pixel);

// The line from (x1, y1) towards (x2, y2) without (x2, y2), clipped to the canvas without
// changing which pixels inside it are lit. Adds a box around the pixels it set to
// `damage`: theirs exactly for a clipped line, the end points' for one wholly inside.
void DrawLineNotLast(const Canvas& canvas, const Segment& line, uint32_t pixel, CanvasBox& damage);

// A batch's lines in one pixel, eight at a time where the host can: the same pixels as
// DrawLineNotLast line by line, and the same damage.
void DrawBatch(const Canvas& canvas, const FrameBatch& batch, uint32_t pixel, CanvasBox& damage);

// The frame's four batches in their order. Returns the box of every pixel the frame set.
CanvasBox DrawFramePlan(const Canvas& canvas, const FramePlan& plan, const CanvasColours& colours);
// The same frame on a canvas that is black all over: its erase batches would set black
// pixels black again, so only their lines' box joins the damage, and the draw batches are
// drawn. The same pixels as DrawFramePlan there, and a damage box that holds its box.
CanvasBox DrawFramePlanOverBlack(const Canvas& canvas, const FramePlan& plan, const CanvasColours& colours);
