// The canvas's line rule, the X server's for zero-width lines: Bresenham's steps along
// the longer axis (the y axis when both are equal), a step on the other axis wherever the
// exact line reaches halfway to the next pixel or beyond (the server's zero-line bias is
// none, so ties take the step in every octant). The pixel k steps along the major axis is
// found directly from the error term, so a clipped line jumps to its first visible pixel
// with the same result as walking there.
//
// The lines of one batch share their pen, so the order they are drawn in does not change
// the picture: on an x86-64 host with AVX2 they are drawn eight at a time, a line a lane;
// built for WebAssembly with SIMD128, four at a time.
#include "flight/canvas.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define BRIMBLET_AVX2_LINES 1
#include <immintrin.h>
#else
#define BRIMBLET_AVX2_LINES 0
#endif
#if defined(__wasm_simd128__)
#define BRIMBLET_SIMD128_LINES 1
#include <wasm_simd128.h>
#else
#define BRIMBLET_SIMD128_LINES 0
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

bool WhollyInside(const Canvas& canvas, const Segment& line, CanvasBox& box)
{
    box.x = line.x1 < line.x2 ? line.x1 : line.x2;
    box.right = (line.x1 < line.x2 ? line.x2 : line.x1) + 1;
    box.y = line.y1 < line.y2 ? line.y1 : line.y2;
    box.bottom = (line.y1 < line.y2 ? line.y2 : line.y1) + 1;
    return box.x >= 0 && box.y >= 0 && box.right <= canvas.width && box.bottom <= canvas.height;
}

#if BRIMBLET_AVX2_LINES || BRIMBLET_SIMD128_LINES
// The lanes address pixels by 32-bit offsets.
constexpr int32_t kLargestVectorCanvas = 16384;
#endif

#if BRIMBLET_AVX2_LINES

#define BRIMBLET_AVX2 __attribute__((target("avx2")))

// The four fields of eight segments, a lane a segment (in the order a, c, e, g, b, d, f, h:
// the order of a batch's lines does not change its picture).
struct EightSegments {
    __m256i x1, y1, x2, y2;
};

BRIMBLET_AVX2 inline EightSegments LoadEightSegments(const Segment* lines)
{
    const __m256i* at = reinterpret_cast<const __m256i*>(lines);
    const __m256i ab = _mm256_loadu_si256(at), cd = _mm256_loadu_si256(at + 1);
    const __m256i ef = _mm256_loadu_si256(at + 2), gh = _mm256_loadu_si256(at + 3);
    const __m256i starts1 = _mm256_unpacklo_epi32(ab, cd), ends1 = _mm256_unpackhi_epi32(ab, cd);
    const __m256i starts2 = _mm256_unpacklo_epi32(ef, gh), ends2 = _mm256_unpackhi_epi32(ef, gh);
    return {_mm256_unpacklo_epi64(starts1, starts2), _mm256_unpackhi_epi64(starts1, starts2),
            _mm256_unpacklo_epi64(ends1, ends2), _mm256_unpackhi_epi64(ends1, ends2)};
}

BRIMBLET_AVX2 inline int32_t LargestLane(__m256i v)
{
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
    return _mm_cvtsi128_si32(m);
}

BRIMBLET_AVX2 inline int32_t SmallestLane(__m256i v)
{
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1));
    return _mm_cvtsi128_si32(m);
}

// What a lane's line spans: its steps along each axis and the box of its end points.
struct EightExtents {
    __m256i dx, dy, left, right, top, bottom;
};

BRIMBLET_AVX2 inline EightExtents ExtentsOf(const EightSegments& e)
{
    return {_mm256_sub_epi32(e.x2, e.x1), _mm256_sub_epi32(e.y2, e.y1), _mm256_min_epi32(e.x1, e.x2),
            _mm256_max_epi32(e.x1, e.x2), _mm256_min_epi32(e.y1, e.y2), _mm256_max_epi32(e.y1, e.y2)};
}

// A lane's walk along its line: the offsets a step on the major and on the minor axis
// move by, and the error term's steps (DrawLineNotLast's rule).
struct LaneSteps {
    __m256i major, minor, twiceMajor, twiceMinor;
};

// Each lane's next pixel, its error term taken on by the step.
BRIMBLET_AVX2 inline __m256i NextPixels(__m256i at, __m256i& error, const LaneSteps& s)
{
    error = _mm256_add_epi32(error, s.twiceMinor);
    const __m256i minorStep = _mm256_xor_si256(_mm256_srai_epi32(error, 31), _mm256_set1_epi32(-1));
    error = _mm256_sub_epi32(error, _mm256_and_si256(s.twiceMajor, minorStep));
    return _mm256_add_epi32(_mm256_add_epi32(at, s.major), _mm256_and_si256(s.minor, minorStep));
}

// Sets the pixel at each lane's offset.
BRIMBLET_AVX2 inline void SetEightPixels(uint32_t* pixels, __m256i offsets, uint32_t pixel)
{
    const __m128i low = _mm256_castsi256_si128(offsets), high = _mm256_extracti128_si256(offsets, 1);
    const uint64_t a = static_cast<uint64_t>(_mm_cvtsi128_si64(low));
    const uint64_t b = static_cast<uint64_t>(_mm_extract_epi64(low, 1));
    const uint64_t c = static_cast<uint64_t>(_mm_cvtsi128_si64(high));
    const uint64_t d = static_cast<uint64_t>(_mm_extract_epi64(high, 1));
    pixels[static_cast<uint32_t>(a)] = pixel;
    pixels[a >> 32] = pixel;
    pixels[static_cast<uint32_t>(b)] = pixel;
    pixels[b >> 32] = pixel;
    pixels[static_cast<uint32_t>(c)] = pixel;
    pixels[c >> 32] = pixel;
    pixels[static_cast<uint32_t>(d)] = pixel;
    pixels[d >> 32] = pixel;
}

// A batch eight lines at a time, each lane walking its own line by the rule of
// DrawLineNotLast for as many steps as the longest of the eight; a lane whose line is
// done stays on its last pixel and sets it again, in the same pen. A line that is empty or
// not wholly inside is drawn by DrawLineNotLast, and its lane repeats another line of the
// eight: the same pixels again.
BRIMBLET_AVX2 void DrawBatchEightAtATime(const Canvas& canvas, const FrameBatch& batch, uint32_t pixel,
                                         CanvasBox& damage)
{
    uint32_t* const pixels = canvas.pixels;
    const __m256i stride = _mm256_set1_epi32(canvas.stride);
    const __m256i lastX = _mm256_set1_epi32(canvas.width - 1), lastY = _mm256_set1_epi32(canvas.height - 1);
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), allOnes = _mm256_set1_epi32(-1);
    __m256i boxLeft = _mm256_set1_epi32(INT32_MAX), boxTop = boxLeft;
    __m256i boxRight = _mm256_set1_epi32(INT32_MIN), boxBottom = boxRight;
    for (int32_t i = 0; i < batch.count; i += 8) {
        const Segment* lines = batch.segments + i;
        const int32_t count = batch.count - i < 8 ? batch.count - i : 8;
        Segment padded[8];
        if (count < 8) {  // the free lanes repeat the first line
            for (int32_t j = 0; j < 8; ++j) padded[j] = lines[j < count ? j : 0];
            lines = padded;
        }
        EightSegments e = LoadEightSegments(lines);
        EightExtents x = ExtentsOf(e);
        const __m256i outside =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(zero, x.left), _mm256_cmpgt_epi32(zero, x.top)),
                            _mm256_or_si256(_mm256_cmpgt_epi32(x.right, lastX), _mm256_cmpgt_epi32(x.bottom, lastY)));
        const __m256i empty = _mm256_and_si256(_mm256_cmpeq_epi32(x.dx, zero), _mm256_cmpeq_epi32(x.dy, zero));
        const __m256i unfit = _mm256_or_si256(outside, empty);
        if (!_mm256_testz_si256(unfit, allOnes)) {
            const uint32_t unfitLanes = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(unfit)));
            if (unfitLanes == 0xFFu) {
                for (int32_t j = 0; j < count; ++j) DrawLineNotLast(canvas, batch.segments[i + j], pixel, damage);
                continue;
            }
            for (int32_t j = 0; j < count; ++j)  // line j is in lane j / 2, or 4 + j / 2 when odd
                if (unfitLanes & (1u << ((j >> 1) | ((j & 1) << 2))))
                    DrawLineNotLast(canvas, batch.segments[i + j], pixel, damage);
            const __m256i fit = _mm256_set1_epi32(__builtin_ctz(~unfitLanes));
            e = {_mm256_blendv_epi8(e.x1, _mm256_permutevar8x32_epi32(e.x1, fit), unfit),
                 _mm256_blendv_epi8(e.y1, _mm256_permutevar8x32_epi32(e.y1, fit), unfit),
                 _mm256_blendv_epi8(e.x2, _mm256_permutevar8x32_epi32(e.x2, fit), unfit),
                 _mm256_blendv_epi8(e.y2, _mm256_permutevar8x32_epi32(e.y2, fit), unfit)};
            x = ExtentsOf(e);
        }
        boxLeft = _mm256_min_epi32(boxLeft, x.left);
        boxTop = _mm256_min_epi32(boxTop, x.top);
        boxRight = _mm256_max_epi32(boxRight, x.right);
        boxBottom = _mm256_max_epi32(boxBottom, x.bottom);

        // Along the y axis where the line is at least as tall as it is wide.
        const __m256i width = _mm256_abs_epi32(x.dx), height = _mm256_abs_epi32(x.dy);
        const __m256i major = _mm256_max_epi32(width, height), minor = _mm256_min_epi32(width, height);
        const __m256i xMajor = _mm256_cmpgt_epi32(width, height);
        const __m256i stepX = _mm256_or_si256(_mm256_srai_epi32(x.dx, 31), one);
        const __m256i signY = _mm256_srai_epi32(x.dy, 31);
        const __m256i stepY = _mm256_sub_epi32(_mm256_xor_si256(stride, signY), signY);
        const LaneSteps steps = {_mm256_blendv_epi8(stepY, stepX, xMajor), _mm256_blendv_epi8(stepX, stepY, xMajor),
                                 _mm256_add_epi32(major, major), _mm256_add_epi32(minor, minor)};
        __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(e.y1, stride), e.x1);
        __m256i error = _mm256_sub_epi32(zero, major);
        const int32_t shortest = SmallestLane(major), longest = LargestLane(major);
        int32_t k = 0;
        // Every lane's line has this pixel and the next ...
        for (; k < shortest - 1; ++k) {
            SetEightPixels(pixels, at, pixel);
            at = NextPixels(at, error, steps);
        }
        // ... and from here on the lanes whose lines are done stay where they are.
        for (; k < longest; ++k) {
            SetEightPixels(pixels, at, pixel);
            at = _mm256_blendv_epi8(at, NextPixels(at, error, steps),
                                    _mm256_cmpgt_epi32(major, _mm256_set1_epi32(k + 1)));
        }
    }
    const int32_t right = LargestLane(boxRight);
    if (right == INT32_MIN) return;  // no group went through the lanes
    AddToBox(damage, CanvasBox{SmallestLane(boxLeft), SmallestLane(boxTop), right + 1, LargestLane(boxBottom) + 1});
}
#endif

#if BRIMBLET_SIMD128_LINES
// The AVX2 form's lanes in WebAssembly's SIMD128, four of them, line j of a group in lane j.

struct FourSegments {
    v128_t x1, y1, x2, y2;
};

inline FourSegments LoadFourSegments(const Segment* lines)
{
    const v128_t* at = reinterpret_cast<const v128_t*>(lines);
    const v128_t a = wasm_v128_load(at), b = wasm_v128_load(at + 1);
    const v128_t c = wasm_v128_load(at + 2), d = wasm_v128_load(at + 3);
    const v128_t startsAb = wasm_i32x4_shuffle(a, b, 0, 4, 1, 5), startsCd = wasm_i32x4_shuffle(c, d, 0, 4, 1, 5);
    const v128_t endsAb = wasm_i32x4_shuffle(a, b, 2, 6, 3, 7), endsCd = wasm_i32x4_shuffle(c, d, 2, 6, 3, 7);
    return {wasm_i64x2_shuffle(startsAb, startsCd, 0, 2), wasm_i64x2_shuffle(startsAb, startsCd, 1, 3),
            wasm_i64x2_shuffle(endsAb, endsCd, 0, 2), wasm_i64x2_shuffle(endsAb, endsCd, 1, 3)};
}

inline int32_t LargestLane4(v128_t v)
{
    v = wasm_i32x4_max(v, wasm_i32x4_shuffle(v, v, 2, 3, 0, 1));
    return wasm_i32x4_extract_lane(wasm_i32x4_max(v, wasm_i32x4_shuffle(v, v, 1, 0, 3, 2)), 0);
}

inline int32_t SmallestLane4(v128_t v)
{
    v = wasm_i32x4_min(v, wasm_i32x4_shuffle(v, v, 2, 3, 0, 1));
    return wasm_i32x4_extract_lane(wasm_i32x4_min(v, wasm_i32x4_shuffle(v, v, 1, 0, 3, 2)), 0);
}

struct FourExtents {
    v128_t dx, dy, left, right, top, bottom;
};

inline FourExtents ExtentsOf4(const FourSegments& e)
{
    return {wasm_i32x4_sub(e.x2, e.x1), wasm_i32x4_sub(e.y2, e.y1), wasm_i32x4_min(e.x1, e.x2),
            wasm_i32x4_max(e.x1, e.x2), wasm_i32x4_min(e.y1, e.y2), wasm_i32x4_max(e.y1, e.y2)};
}

struct FourLaneSteps {
    v128_t major, minor, twiceMajor, twiceMinor;
};

inline v128_t NextPixels4(v128_t at, v128_t& error, const FourLaneSteps& s)
{
    error = wasm_i32x4_add(error, s.twiceMinor);
    const v128_t minorStep = wasm_v128_not(wasm_i32x4_shr(error, 31));
    error = wasm_i32x4_sub(error, wasm_v128_and(s.twiceMajor, minorStep));
    return wasm_i32x4_add(wasm_i32x4_add(at, s.major), wasm_v128_and(s.minor, minorStep));
}

inline void SetFourPixels(uint32_t* pixels, v128_t offsets, uint32_t pixel)
{
    pixels[static_cast<uint32_t>(wasm_i32x4_extract_lane(offsets, 0))] = pixel;
    pixels[static_cast<uint32_t>(wasm_i32x4_extract_lane(offsets, 1))] = pixel;
    pixels[static_cast<uint32_t>(wasm_i32x4_extract_lane(offsets, 2))] = pixel;
    pixels[static_cast<uint32_t>(wasm_i32x4_extract_lane(offsets, 3))] = pixel;
}

// As DrawBatchEightAtATime, four lines at a time.
void DrawBatchFourAtATime(const Canvas& canvas, const FrameBatch& batch, uint32_t pixel, CanvasBox& damage)
{
    uint32_t* const pixels = canvas.pixels;
    const v128_t stride = wasm_i32x4_splat(canvas.stride);
    const v128_t lastX = wasm_i32x4_splat(canvas.width - 1), lastY = wasm_i32x4_splat(canvas.height - 1);
    const v128_t zero = wasm_i32x4_splat(0), one = wasm_i32x4_splat(1);
    v128_t boxLeft = wasm_i32x4_splat(INT32_MAX), boxTop = boxLeft;
    v128_t boxRight = wasm_i32x4_splat(INT32_MIN), boxBottom = boxRight;
    for (int32_t i = 0; i < batch.count; i += 4) {
        const Segment* lines = batch.segments + i;
        const int32_t count = batch.count - i < 4 ? batch.count - i : 4;
        Segment group[4];
        if (count < 4) {  // the free lanes repeat the first line
            for (int32_t j = 0; j < 4; ++j) group[j] = lines[j < count ? j : 0];
            lines = group;
        }
        FourSegments e = LoadFourSegments(lines);
        FourExtents x = ExtentsOf4(e);
        const v128_t outside =
            wasm_v128_or(wasm_v128_or(wasm_i32x4_lt(x.left, zero), wasm_i32x4_lt(x.top, zero)),
                         wasm_v128_or(wasm_i32x4_gt(x.right, lastX), wasm_i32x4_gt(x.bottom, lastY)));
        const v128_t empty = wasm_v128_and(wasm_i32x4_eq(x.dx, zero), wasm_i32x4_eq(x.dy, zero));
        const uint32_t unfitLanes = wasm_i32x4_bitmask(wasm_v128_or(outside, empty));
        if (unfitLanes != 0) {
            for (int32_t j = 0; j < count; ++j)
                if (unfitLanes & (1u << j)) DrawLineNotLast(canvas, lines[j], pixel, damage);
            if (unfitLanes == 0xFu) continue;
            const int32_t fit = __builtin_ctz(~unfitLanes);
            Segment fitted[4];
            for (int32_t j = 0; j < 4; ++j) fitted[j] = lines[unfitLanes & (1u << j) ? fit : j];
            e = LoadFourSegments(fitted);
            x = ExtentsOf4(e);
        }
        boxLeft = wasm_i32x4_min(boxLeft, x.left);
        boxTop = wasm_i32x4_min(boxTop, x.top);
        boxRight = wasm_i32x4_max(boxRight, x.right);
        boxBottom = wasm_i32x4_max(boxBottom, x.bottom);

        // Along the y axis where the line is at least as tall as it is wide.
        const v128_t width = wasm_i32x4_abs(x.dx), height = wasm_i32x4_abs(x.dy);
        const v128_t major = wasm_i32x4_max(width, height), minor = wasm_i32x4_min(width, height);
        const v128_t xMajor = wasm_i32x4_gt(width, height);
        const v128_t stepX = wasm_v128_or(wasm_i32x4_shr(x.dx, 31), one);
        const v128_t signY = wasm_i32x4_shr(x.dy, 31);
        const v128_t stepY = wasm_i32x4_sub(wasm_v128_xor(stride, signY), signY);
        const FourLaneSteps steps = {wasm_v128_bitselect(stepX, stepY, xMajor),
                                     wasm_v128_bitselect(stepY, stepX, xMajor), wasm_i32x4_add(major, major),
                                     wasm_i32x4_add(minor, minor)};
        v128_t at = wasm_i32x4_add(wasm_i32x4_mul(e.y1, stride), e.x1);
        v128_t error = wasm_i32x4_sub(zero, major);
        const int32_t shortest = SmallestLane4(major), longest = LargestLane4(major);
        int32_t k = 0;
        // Every lane's line has this pixel and the next ...
        for (; k < shortest - 1; ++k) {
            SetFourPixels(pixels, at, pixel);
            at = NextPixels4(at, error, steps);
        }
        // ... and from here on the lanes whose lines are done stay where they are.
        for (; k < longest; ++k) {
            SetFourPixels(pixels, at, pixel);
            at = wasm_v128_bitselect(NextPixels4(at, error, steps), at, wasm_i32x4_gt(major, wasm_i32x4_splat(k + 1)));
        }
    }
    const int32_t right = LargestLane4(boxRight);
    if (right == INT32_MIN) return;  // no group went through the lanes
    AddToBox(damage, CanvasBox{SmallestLane4(boxLeft), SmallestLane4(boxTop), right + 1, LargestLane4(boxBottom) + 1});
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

uint32_t PenPixel(FramePen pen, int32_t colourIndex, const CanvasColours& colours)
{
    switch (pen) {
    case FramePen::Black: return colours.black;
    case FramePen::White: return colours.white;
    case FramePen::Wheel: break;
    }
    return colours.wheel[colourIndex];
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

void DrawBatch(const Canvas& canvas, const FrameBatch& batch, uint32_t pixel, CanvasBox& damage)
{
#if BRIMBLET_AVX2_LINES || BRIMBLET_SIMD128_LINES
    const bool fitsTheLanes = canvas.stride <= kLargestVectorCanvas && canvas.height <= kLargestVectorCanvas;
#endif
#if BRIMBLET_AVX2_LINES
    if (__builtin_cpu_supports("avx2") && fitsTheLanes) {
        DrawBatchEightAtATime(canvas, batch, pixel, damage);
        return;
    }
#endif
#if BRIMBLET_SIMD128_LINES
    if (fitsTheLanes) {
        DrawBatchFourAtATime(canvas, batch, pixel, damage);
        return;
    }
#endif
    for (int32_t i = 0; i < batch.count; ++i) DrawLineNotLast(canvas, batch.segments[i], pixel, damage);
}

namespace {

// The box of the batch's end points, within the canvas: it holds every pixel its lines set.
CanvasBox LinesBox(const Canvas& canvas, const FrameBatch& batch)
{
    CanvasBox all = kEmptyBox, line;
    for (int32_t i = 0; i < batch.count; ++i) {
        WhollyInside(canvas, batch.segments[i], line);  // the box of its end points
        AddToBox(all, line);
    }
    const CanvasBox box = {all.x > 0 ? all.x : 0, all.y > 0 ? all.y : 0,
                           all.right < canvas.width ? all.right : canvas.width,
                           all.bottom < canvas.height ? all.bottom : canvas.height};
    return BoxIsEmpty(box) ? kEmptyBox : box;
}

}  // namespace

CanvasBox DrawFramePlanOverBlack(const Canvas& canvas, const FramePlan& plan, const CanvasColours& colours)
{
    CanvasBox damage = kEmptyBox;
    for (const FrameBatch& batch : plan.batches) {
        if (batch.pen == FramePen::Black)
            AddToBox(damage, LinesBox(canvas, batch));
        else
            DrawBatch(canvas, batch, PenPixel(batch.pen, plan.colourIndex, colours), damage);
    }
    return damage;
}

CanvasBox DrawFramePlan(const Canvas& canvas, const FramePlan& plan, const CanvasColours& colours)
{
    CanvasBox damage = kEmptyBox;
    for (const FrameBatch& batch : plan.batches)
        DrawBatch(canvas, batch, PenPixel(batch.pen, plan.colourIndex, colours), damage);
    return damage;
}
