// The canvas's line rule, the X server's for zero-width lines: Bresenham's steps along
// the longer axis (the y axis when both are equal), a step on the other axis wherever the
// exact line reaches halfway to the next pixel or beyond (the server's zero-line bias is
// none, so ties take the step in every octant). The pixel k steps along the major axis is
// found directly from the error term, so a clipped line jumps to its first visible pixel
// with the same result as walking there.
#include "flight/canvas.h"

namespace {

// The first k in [0, count) with start + k * step inside [0, limit), and one past the last.
void ClipSteps(int32_t start, int32_t step, int32_t limit, int32_t count, int32_t& first, int32_t& end)
{
    if (step > 0) {
        first = start < 0 ? -start : 0;
        end = limit - start < count ? limit - start : count;
    } else {
        first = start >= limit ? start - limit + 1 : 0;
        end = start + 1 < count ? start + 1 : count;
    }
}

uint32_t PenPixel(FramePen pen, int32_t colourIndex, const CanvasColours& colours)
{
    switch (pen) {
    case FramePen::Black: return colours.black;
    case FramePen::White: return colours.white;
    case FramePen::Wheel: break;
    }
    return colours.wheel[colourIndex];
}

}  // namespace

void AddToBox(CanvasBox& box, const CanvasBox& more)
{
    if (BoxIsEmpty(more)) return;
    if (BoxIsEmpty(box)) {
        box = more;
        return;
    }
    if (more.x < box.x) box.x = more.x;
    if (more.y < box.y) box.y = more.y;
    if (more.right > box.right) box.right = more.right;
    if (more.bottom > box.bottom) box.bottom = more.bottom;
}

void FillXrgbColours(CanvasColours& colours)
{
    WheelEntry wheel[kWheelEntryCount];
    FillWheelEntries(wheel);
    colours.black = 0xFF000000u;
    colours.white = 0xFFFFFFFFu;
    for (int32_t j = 0; j < kDrawnWheelEntryCount; ++j)
        colours.wheel[j] = 0xFF000000u | static_cast<uint32_t>(wheel[j].red) << 16 |
                           static_cast<uint32_t>(wheel[j].green) << 8 | wheel[j].blue;
}

void FillCanvas(const Canvas& canvas, uint32_t pixel)
{
    for (int32_t y = 0; y < canvas.height; ++y) {
        uint32_t* row = canvas.pixels + static_cast<int64_t>(y) * canvas.stride;
        for (int32_t x = 0; x < canvas.width; ++x) row[x] = pixel;
    }
}

void DrawLineNotLast(const Canvas& canvas, const Segment& line, uint32_t pixel, CanvasBox& damage)
{
    int32_t dx = line.x2 - line.x1, dy = line.y2 - line.y1;
    int32_t sx = 1, sy = 1;
    if (dx < 0) {
        dx = -dx;
        sx = -1;
    }
    if (dy < 0) {
        dy = -dy;
        sy = -1;
    }
    const bool yMajor = dy >= dx;
    // Along the major axis a pixel a step, `major` of them (the last point left out); the
    // minor coordinate of pixel k is floor((2 * minor * k + major) / (2 * major)).
    const int32_t major = yMajor ? dy : dx, minor = yMajor ? dx : dy;
    if (major == 0) return;
    const int32_t a0 = yMajor ? line.y1 : line.x1, b0 = yMajor ? line.x1 : line.y1;
    const int32_t sa = yMajor ? sy : sx, sb = yMajor ? sx : sy;
    const int32_t aLimit = yMajor ? canvas.height : canvas.width, bLimit = yMajor ? canvas.width : canvas.height;
    int32_t first, end;
    ClipSteps(a0, sa, aLimit, major, first, end);
    if (first >= end) return;

    const int64_t twiceMajor = 2 * static_cast<int64_t>(major), twiceMinor = 2 * static_cast<int64_t>(minor);
    const int64_t start = twiceMinor * first + major;
    int64_t b = b0 + sb * (start / twiceMajor);
    int64_t error = start % twiceMajor - twiceMajor;  // below 0; the minor step comes when it reaches 0
    const int64_t stepA = yMajor ? canvas.stride : 1, stepB = yMajor ? 1 : canvas.stride;
    int32_t a = a0 + sa * first;
    int32_t lit = 0, firstA = 0, firstB = 0, lastA = 0, lastB = 0;
    for (int32_t k = first; k < end; ++k, a += sa) {
        if (b >= 0 && b < bLimit) {
            canvas.pixels[a * stepA + b * stepB] = pixel;
            if (lit++ == 0) {
                firstA = a;
                firstB = static_cast<int32_t>(b);
            }
            lastA = a;
            lastB = static_cast<int32_t>(b);
        } else if ((sb > 0) == (b >= bLimit)) {
            break;  // past the far side: the minor coordinate never comes back
        }
        error += twiceMinor;
        if (error >= 0) {
            error -= twiceMajor;
            b += sb;
        }
    }
    if (lit == 0) return;
    const int32_t x0 = yMajor ? firstB : firstA, y0 = yMajor ? firstA : firstB;
    const int32_t x1 = yMajor ? lastB : lastA, y1 = yMajor ? lastA : lastB;
    AddToBox(damage, CanvasBox{x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, (x0 > x1 ? x0 : x1) + 1, (y0 > y1 ? y0 : y1) + 1});
}

CanvasBox DrawFramePlan(const Canvas& canvas, const FramePlan& plan, const CanvasColours& colours)
{
    CanvasBox damage = kEmptyBox;
    for (const FrameBatch& batch : plan.batches) {
        const uint32_t pixel = PenPixel(batch.pen, plan.colourIndex, colours);
        for (int32_t i = 0; i < batch.count; ++i) DrawLineNotLast(canvas, batch.segments[i], pixel, damage);
    }
    return damage;
}
