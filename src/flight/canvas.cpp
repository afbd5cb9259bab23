// The canvas's line rule, the X server's for zero-width lines: Bresenham's steps along
// the longer axis (the y axis when both are equal), a step on the other axis wherever the
// exact line reaches halfway to the next pixel or beyond (the server's zero-line bias is
// none, so ties take the step in every octant). The pixel k steps along the major axis is
// found directly from the error term, so a clipped line jumps to its first visible pixel
// with the same result as walking there.
//
// The lines of one batch share their pen, so the order they are drawn in does not change
// the picture: on an x86-64 host with AVX2 the lines wholly inside are sorted into bins
// by length and drawn eight of one length at a time.
#include "flight/canvas.h"

#include <cstddef>

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define BRIMBLET_AVX2_LINES 1
#include <immintrin.h>
#else
#define BRIMBLET_AVX2_LINES 0
#endif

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

bool WhollyInside(const Canvas& canvas, const Segment& line, CanvasBox& box)
{
    box.x = line.x1 < line.x2 ? line.x1 : line.x2;
    box.right = (line.x1 < line.x2 ? line.x2 : line.x1) + 1;
    box.y = line.y1 < line.y2 ? line.y1 : line.y2;
    box.bottom = (line.y1 < line.y2 ? line.y2 : line.y1) + 1;
    return box.x >= 0 && box.y >= 0 && box.right <= canvas.width && box.bottom <= canvas.height;
}

#if BRIMBLET_AVX2_LINES
// Up to this length a line goes into the bin of its length; longer ones are drawn alone.
constexpr int32_t kLongestBinned = 32;
// The bins address pixels by 32-bit offsets.
constexpr int32_t kLargestBinnedCanvas = 16384;

// Eight lines of one length, wholly inside: where each starts (as an offset into the
// pixels), its steps along the major and the minor axis, and its minor extent.
struct LineBin {
    alignas(32) int32_t start[8];
    alignas(32) int32_t stepMajor[8];
    alignas(32) int32_t stepMinor[8];
    alignas(32) int32_t minor[8];
    int32_t count;
};

__attribute__((target("avx2"))) void DrawBin(uint32_t* pixels, const LineBin& bin, int32_t major, uint32_t pixel)
{
    __m256i at = _mm256_load_si256(reinterpret_cast<const __m256i*>(bin.start));
    const __m256i stepMajor = _mm256_load_si256(reinterpret_cast<const __m256i*>(bin.stepMajor));
    const __m256i stepMinor = _mm256_load_si256(reinterpret_cast<const __m256i*>(bin.stepMinor));
    const __m256i minor = _mm256_load_si256(reinterpret_cast<const __m256i*>(bin.minor));
    const __m256i twiceMinor = _mm256_add_epi32(minor, minor);
    const __m256i twiceMajor = _mm256_set1_epi32(2 * major);
    const __m256i allOnes = _mm256_set1_epi32(-1);
    __m256i error = _mm256_set1_epi32(-major);
    alignas(32) int32_t offsets[8];
    for (int32_t k = 0; k < major; ++k) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), at);
        for (int32_t offset : offsets) pixels[offset] = pixel;
        at = _mm256_add_epi32(at, stepMajor);
        error = _mm256_add_epi32(error, twiceMinor);
        const __m256i step = _mm256_xor_si256(_mm256_srai_epi32(error, 31), allOnes);
        at = _mm256_add_epi32(at, _mm256_and_si256(stepMinor, step));
        error = _mm256_sub_epi32(error, _mm256_and_si256(twiceMajor, step));
    }
}

void DrawBatchBinned(const Canvas& canvas, const FrameBatch& batch, uint32_t pixel, CanvasBox& damage)
{
    LineBin bins[kLongestBinned + 1];
    for (LineBin& bin : bins) bin.count = 0;
    // The directions come out of sign masks rather than branches: they are as good as
    // random from one bee to the next.
    for (int32_t i = 0; i < batch.count; ++i) {
        const Segment& line = batch.segments[i];
        const int32_t dx = line.x2 - line.x1, dy = line.y2 - line.y1;
        const int32_t signX = dx >> 31, signY = dy >> 31;  // 0, or -1 for a line going back
        const int32_t width = (dx ^ signX) - signX, height = (dy ^ signY) - signY;
        const int32_t stepX = signX | 1, stepY = (canvas.stride ^ signY) - signY;
        const bool yMajor = height >= width;
        const int32_t major = yMajor ? height : width;
        CanvasBox box;
        if (major == 0) continue;
        if (major > kLongestBinned || !WhollyInside(canvas, line, box)) {
            DrawLineNotLast(canvas, line, pixel, damage);
            continue;
        }
        LineBin& bin = bins[major];
        const int32_t j = bin.count;
        bin.start[j] = line.y1 * canvas.stride + line.x1;
        bin.stepMajor[j] = yMajor ? stepY : stepX;
        bin.stepMinor[j] = yMajor ? stepX : stepY;
        bin.minor[j] = yMajor ? width : height;
        AddToBox(damage, box);
        if (++bin.count == 8) {
            DrawBin(canvas.pixels, bin, major, pixel);
            bin.count = 0;
        }
    }
    // A bin's free lanes repeat its first line: the same pixels again, in the same pen.
    for (int32_t major = 1; major <= kLongestBinned; ++major) {
        LineBin& bin = bins[major];
        if (bin.count == 0) continue;
        for (int32_t j = bin.count; j < 8; ++j) {
            bin.start[j] = bin.start[0];
            bin.stepMajor[j] = bin.stepMajor[0];
            bin.stepMinor[j] = bin.stepMinor[0];
            bin.minor[j] = bin.minor[0];
        }
        DrawBin(canvas.pixels, bin, major, pixel);
    }
}
#endif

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

    CanvasBox box;
    if (WhollyInside(canvas, line, box)) {
        // All inside, the common case: no clipping, and the box of the end points (one
        // pixel more than was set at the far end, at most) as the damage.
        uint32_t* p = canvas.pixels + static_cast<ptrdiff_t>(line.y1) * canvas.stride + line.x1;
        const ptrdiff_t stepX = sx, stepY = static_cast<ptrdiff_t>(sy) * canvas.stride;
        const ptrdiff_t stepMajor = yMajor ? stepY : stepX, stepMinor = yMajor ? stepX : stepY;
        const int32_t twiceMajor = 2 * major, twiceMinor = 2 * minor;
        int32_t error = -major;
        for (int32_t k = 0; k < major; ++k) {
            *p = pixel;
            p += stepMajor;
            error += twiceMinor;
            const int32_t step = ~(error >> 31);  // all ones once the error reaches 0
            p += stepMinor & step;
            error -= twiceMajor & step;
        }
        AddToBox(damage, box);
        return;
    }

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
#if BRIMBLET_AVX2_LINES
    const bool binned = __builtin_cpu_supports("avx2") && canvas.stride <= kLargestBinnedCanvas &&
                        canvas.height <= kLargestBinnedCanvas;
#endif
    for (const FrameBatch& batch : plan.batches) {
        const uint32_t pixel = PenPixel(batch.pen, plan.colourIndex, colours);
#if BRIMBLET_AVX2_LINES
        if (binned) {
            DrawBatchBinned(canvas, batch, pixel, damage);
            continue;
        }
#endif
        for (int32_t i = 0; i < batch.count; ++i) DrawLineNotLast(canvas, batch.segments[i], pixel, damage);
    }
    return damage;
}
