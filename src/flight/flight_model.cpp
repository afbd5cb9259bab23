// The flight model: set-up, one step per frame, release. Every random draw is taken in a
// fixed order, so one seed always gives the same flight on every target.
#include "flight/flight_model.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

// On the x86-64 host the bees step eight at a time when the processor has AVX2; built for
// WebAssembly with SIMD128 (-msimd128), four at a time, two blocks of them for eight.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define BRIMBLET_AVX2_BEES 1
#include <immintrin.h>
#else
#define BRIMBLET_AVX2_BEES 0
#endif
#if defined(__wasm_simd128__)
#define BRIMBLET_SIMD128_BEES 1
#include <wasm_simd128.h>
#else
#define BRIMBLET_SIMD128_BEES 0
#endif

namespace {

// 32-bit signed arithmetic that wraps instead of overflowing.
inline int32_t Add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Abs32(int32_t a) { return a < 0 ? Sub32(0, a) : a; }

// draw mod m for a nonzero m: a draw is never negative, so this lies in 0..|m|-1.
inline int32_t DrawMod(RandomGenerator& random, int32_t m) { return DrawRandom(random) % m; }

// The velocity cap, upper test first: a negative limit turns every value it caps into -limit.
inline int32_t Cap(int32_t value, int32_t limit)
{
    value = value > limit ? limit : value;
    const int32_t lowest = Sub32(0, limit);
    return value < lowest ? lowest : value;
}

inline int16_t Store16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// The six arrays live in one block; the count they were obtained for is kept so that a
// set-up with another bee count obtains a fitting block.
constexpr size_t kBytesPerBee = 2 * sizeof(Segment) + 8 * sizeof(int16_t);

bool ObtainArrays(FlightState& s, int32_t n)
{
    if (s.segments != nullptr && s.allocatedBeeCount == n) return true;
    ReleaseFlight(s);
    const uint64_t bytes = static_cast<uint64_t>(n) * kBytesPerBee;
    if (bytes > SIZE_MAX) return false;
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(bytes)));
    if (block == nullptr) return false;
    const size_t count = static_cast<size_t>(n);
    s.segments = reinterpret_cast<Segment*>(block);
    s.oldSegments = s.segments + count;
    s.beeX = reinterpret_cast<int16_t*>(s.oldSegments + count);
    s.beeY = s.beeX + 3 * count;
    s.beeXVelocity = s.beeY + 3 * count;
    s.beeYVelocity = s.beeXVelocity + count;
    s.allocatedBeeCount = n;
    return true;
}

// What every bee of a step shares: the pull's gain, the velocity limit, and the wasp's
// position at the start of the step, which attracts them all.
struct BeeStep {
    int32_t acceleration;
    int32_t velocityLimit;
    int32_t targetX;
    int32_t targetY;
};

// The bee arrays, one pointer per generation. They never overlap, which lets the compiler
// keep values in registers.
struct BeeArrays {
    int16_t* __restrict x0;
    int16_t* __restrict x1;
    int16_t* __restrict x2;
    int16_t* __restrict y0;
    int16_t* __restrict y1;
    int16_t* __restrict y2;
    int16_t* __restrict vx;
    int16_t* __restrict vy;
    Segment* __restrict lines;
    Segment* __restrict oldLines;
};

BeeArrays BeeArraysOf(FlightState& s)
{
    const ptrdiff_t n = s.beeCount;
    return {s.beeX,         s.beeX + n,     s.beeX + 2 * n, s.beeY,     s.beeY + n,
            s.beeY + 2 * n, s.beeXVelocity, s.beeYVelocity, s.segments, s.oldSegments};
}

// One bee's step: shift its generations, pull it toward the target, cap, move, and give
// its new line and the line to erase. Each velocity change is stored in its 16 bits first,
// so the cap tests the velocity as stored.
inline void StepBee(const BeeArrays& a, const BeeStep& step, int32_t i)
{
    const int32_t previousX = a.x0[i], previousY = a.y0[i];
    const int32_t olderX = a.x1[i], olderY = a.y1[i];
    a.x2[i] = static_cast<int16_t>(olderX);
    a.y2[i] = static_cast<int16_t>(olderY);
    a.x1[i] = static_cast<int16_t>(previousX);
    a.y1[i] = static_cast<int16_t>(previousY);

    const int32_t dx = step.targetX - previousX;
    const int32_t dy = step.targetY - previousY;
    const int32_t distance = Abs32(dx) + Abs32(dy);
    const int32_t dist = distance == 0 ? 1 : distance;
    // dist is positive, so the division cannot overflow.
    const int16_t attractedX = Store16(Add32(a.vx[i], Mul32(step.acceleration, dx) / dist));
    const int16_t attractedY = Store16(Add32(a.vy[i], Mul32(step.acceleration, dy) / dist));
    a.vx[i] = Store16(Cap(attractedX, step.velocityLimit));
    a.vy[i] = Store16(Cap(attractedY, step.velocityLimit));

    const int16_t newX = Store16(previousX + a.vx[i]);
    const int16_t newY = Store16(previousY + a.vy[i]);
    a.x0[i] = newX;
    a.y0[i] = newY;
    a.lines[i] = Segment{newX, newY, previousX, previousY};
    a.oldLines[i] = Segment{previousX, previousY, olderX, olderY};
}

#if BRIMBLET_AVX2_BEES
// Eight bees at a time with AVX2, exactly as StepBee.
//
// The truncating division goes through doubles: q = trunc(p * r + copysign(2^-20, p))
// with r = 1/dist rounded. For |p| <= 2^31 and 1 <= dist <= 131070 (two 16-bit
// distances) the rounding errors of r, of the product and of the sum stay below
// 3 * 2^-22, under the bias; and a quotient that is not whole lies at least
// 1/dist > 2^-17 from the next whole number, past the bias and the errors. So the biased
// value never crosses a whole number that p / dist does not reach, and truncating it
// gives p / dist exactly, a whole quotient included. One division serves both axes.
__attribute__((target("avx2"))) inline __m256i TruncatingQuotients(__m256i p, __m256d reciprocalLow,
                                                                   __m256d reciprocalHigh)
{
    const __m256d bias = _mm256_set1_pd(0x1p-20);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(p));
    const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(p, 1));
    const __m256d qLow = _mm256_add_pd(_mm256_mul_pd(low, reciprocalLow), _mm256_or_pd(bias, _mm256_and_pd(low, sign)));
    const __m256d qHigh =
        _mm256_add_pd(_mm256_mul_pd(high, reciprocalHigh), _mm256_or_pd(bias, _mm256_and_pd(high, sign)));
    return _mm256_set_m128i(_mm256_cvttpd_epi32(qHigh), _mm256_cvttpd_epi32(qLow));
}

// Keeps the low 16 bits of each lane, sign-extended: a store into 16 bits and back.
__attribute__((target("avx2"))) inline __m256i Wrap16(__m256i v)
{
    return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
}

__attribute__((target("avx2"))) inline __m256i Load16(const int16_t* p)
{
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Stores lanes that already hold 16-bit values: the saturating pack changes none of them.
__attribute__((target("avx2"))) inline void Store16x8(int16_t* p, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// Eight segments from their four coordinates, eight lanes each.
__attribute__((target("avx2"))) inline void StoreSegments(Segment* out, __m256i x1, __m256i y1, __m256i x2, __m256i y2)
{
    const __m256i xy1Low = _mm256_unpacklo_epi32(x1, y1), xy1High = _mm256_unpackhi_epi32(x1, y1);
    const __m256i xy2Low = _mm256_unpacklo_epi32(x2, y2), xy2High = _mm256_unpackhi_epi32(x2, y2);
    const __m256i s04 = _mm256_unpacklo_epi64(xy1Low, xy2Low), s15 = _mm256_unpackhi_epi64(xy1Low, xy2Low);
    const __m256i s26 = _mm256_unpacklo_epi64(xy1High, xy2High), s37 = _mm256_unpackhi_epi64(xy1High, xy2High);
    __m256i* v = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(v + 0, _mm256_permute2x128_si256(s04, s15, 0x20));
    _mm256_storeu_si256(v + 1, _mm256_permute2x128_si256(s26, s37, 0x20));
    _mm256_storeu_si256(v + 2, _mm256_permute2x128_si256(s04, s15, 0x31));
    _mm256_storeu_si256(v + 3, _mm256_permute2x128_si256(s26, s37, 0x31));
}

// Steps the bees in blocks of eight; returns the first bee it left to StepBee.
__attribute__((target("avx2"))) int32_t StepBeesAvx2(const BeeArrays& a, const BeeStep& step, int32_t n)
{
    const __m256i targetX = _mm256_set1_epi32(step.targetX), targetY = _mm256_set1_epi32(step.targetY);
    const __m256i gain = _mm256_set1_epi32(step.acceleration);
    const __m256i upper = _mm256_set1_epi32(step.velocityLimit);
    const __m256i lower = _mm256_set1_epi32(Sub32(0, step.velocityLimit));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256d unit = _mm256_set1_pd(1.0);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i previousX = Load16(a.x0 + i), previousY = Load16(a.y0 + i);
        const __m256i olderX = Load16(a.x1 + i), olderY = Load16(a.y1 + i);
        std::memcpy(a.x2 + i, a.x1 + i, 8 * sizeof(int16_t));
        std::memcpy(a.y2 + i, a.y1 + i, 8 * sizeof(int16_t));
        std::memcpy(a.x1 + i, a.x0 + i, 8 * sizeof(int16_t));
        std::memcpy(a.y1 + i, a.y0 + i, 8 * sizeof(int16_t));

        const __m256i dx = _mm256_sub_epi32(targetX, previousX);
        const __m256i dy = _mm256_sub_epi32(targetY, previousY);
        const __m256i dist = _mm256_max_epi32(_mm256_add_epi32(_mm256_abs_epi32(dx), _mm256_abs_epi32(dy)), one);
        const __m256d reciprocalLow = _mm256_div_pd(unit, _mm256_cvtepi32_pd(_mm256_castsi256_si128(dist)));
        const __m256d reciprocalHigh = _mm256_div_pd(unit, _mm256_cvtepi32_pd(_mm256_extracti128_si256(dist, 1)));
        const __m256i pullX = TruncatingQuotients(_mm256_mullo_epi32(gain, dx), reciprocalLow, reciprocalHigh);
        const __m256i pullY = TruncatingQuotients(_mm256_mullo_epi32(gain, dy), reciprocalLow, reciprocalHigh);

        const __m256i attractedX = Wrap16(_mm256_add_epi32(Load16(a.vx + i), pullX));
        const __m256i attractedY = Wrap16(_mm256_add_epi32(Load16(a.vy + i), pullY));
        const __m256i vx = Wrap16(_mm256_max_epi32(_mm256_min_epi32(attractedX, upper), lower));
        const __m256i vy = Wrap16(_mm256_max_epi32(_mm256_min_epi32(attractedY, upper), lower));
        const __m256i newX = Wrap16(_mm256_add_epi32(previousX, vx));
        const __m256i newY = Wrap16(_mm256_add_epi32(previousY, vy));
        Store16x8(a.vx + i, vx);
        Store16x8(a.vy + i, vy);
        Store16x8(a.x0 + i, newX);
        Store16x8(a.y0 + i, newY);
        StoreSegments(a.lines + i, newX, newY, previousX, previousY);
        StoreSegments(a.oldLines + i, previousX, previousY, olderX, olderY);
    }
    return i;
}
#endif

#if BRIMBLET_SIMD128_BEES
// Four bees a vector with WebAssembly's SIMD128, exactly as StepBee: the truncating
// division as the AVX2 form's (see TruncatingQuotients there), two lanes a double vector.
// The quotients fit in 32 bits, so the saturating truncation changes none of them.
inline v128_t TruncatingQuotients4(v128_t p, v128_t reciprocalLow, v128_t reciprocalHigh)
{
    const v128_t bias = wasm_f64x2_splat(0x1p-20);
    const v128_t sign = wasm_f64x2_splat(-0.0);
    const v128_t low = wasm_f64x2_convert_low_i32x4(p);
    const v128_t high = wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(p, p, 2, 3, 0, 1));
    const v128_t qLow =
        wasm_f64x2_add(wasm_f64x2_mul(low, reciprocalLow), wasm_v128_or(bias, wasm_v128_and(low, sign)));
    const v128_t qHigh =
        wasm_f64x2_add(wasm_f64x2_mul(high, reciprocalHigh), wasm_v128_or(bias, wasm_v128_and(high, sign)));
    return wasm_i32x4_shuffle(wasm_i32x4_trunc_sat_f64x2_zero(qLow), wasm_i32x4_trunc_sat_f64x2_zero(qHigh), 0, 1, 4,
                              5);
}

inline v128_t Wrap16x4(v128_t v) { return wasm_i32x4_shr(wasm_i32x4_shl(v, 16), 16); }
inline v128_t Load16x4(const int16_t* p) { return wasm_i32x4_extend_low_i16x8(wasm_v128_load64_zero(p)); }
// Stores lanes that already hold 16-bit values: the saturating narrowing changes none of them.
inline void Store16x4(int16_t* p, v128_t v) { wasm_v128_store64_lane(p, wasm_i16x8_narrow_i32x4(v, v), 0); }

// Four segments from their four coordinates, four lanes each.
inline void StoreSegments4(Segment* out, v128_t x1, v128_t y1, v128_t x2, v128_t y2)
{
    const v128_t xy1Low = wasm_i32x4_shuffle(x1, y1, 0, 4, 1, 5), xy1High = wasm_i32x4_shuffle(x1, y1, 2, 6, 3, 7);
    const v128_t xy2Low = wasm_i32x4_shuffle(x2, y2, 0, 4, 1, 5), xy2High = wasm_i32x4_shuffle(x2, y2, 2, 6, 3, 7);
    v128_t* v = reinterpret_cast<v128_t*>(out);
    wasm_v128_store(v + 0, wasm_i64x2_shuffle(xy1Low, xy2Low, 0, 2));
    wasm_v128_store(v + 1, wasm_i64x2_shuffle(xy1Low, xy2Low, 1, 3));
    wasm_v128_store(v + 2, wasm_i64x2_shuffle(xy1High, xy2High, 0, 2));
    wasm_v128_store(v + 3, wasm_i64x2_shuffle(xy1High, xy2High, 1, 3));
}

// Steps the bees in blocks of eight; returns the first bee it left to StepBee.
int32_t StepBeesSimd128(const BeeArrays& a, const BeeStep& step, int32_t n)
{
    const v128_t targetX = wasm_i32x4_splat(step.targetX), targetY = wasm_i32x4_splat(step.targetY);
    const v128_t gain = wasm_i32x4_splat(step.acceleration);
    const v128_t upper = wasm_i32x4_splat(step.velocityLimit);
    const v128_t lower = wasm_i32x4_splat(Sub32(0, step.velocityLimit));
    const v128_t one = wasm_i32x4_splat(1);
    const v128_t unit = wasm_f64x2_splat(1.0);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(a.x2 + i, a.x1 + i, 8 * sizeof(int16_t));
        std::memcpy(a.y2 + i, a.y1 + i, 8 * sizeof(int16_t));
        for (int32_t b = i; b < i + 8; b += 4) {
            const v128_t previousX = Load16x4(a.x0 + b), previousY = Load16x4(a.y0 + b);
            const v128_t olderX = Load16x4(a.x1 + b), olderY = Load16x4(a.y1 + b);
            std::memcpy(a.x1 + b, a.x0 + b, 4 * sizeof(int16_t));
            std::memcpy(a.y1 + b, a.y0 + b, 4 * sizeof(int16_t));

            const v128_t dx = wasm_i32x4_sub(targetX, previousX);
            const v128_t dy = wasm_i32x4_sub(targetY, previousY);
            const v128_t dist = wasm_i32x4_max(wasm_i32x4_add(wasm_i32x4_abs(dx), wasm_i32x4_abs(dy)), one);
            const v128_t reciprocalLow = wasm_f64x2_div(unit, wasm_f64x2_convert_low_i32x4(dist));
            const v128_t reciprocalHigh =
                wasm_f64x2_div(unit, wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(dist, dist, 2, 3, 0, 1)));
            const v128_t pullX = TruncatingQuotients4(wasm_i32x4_mul(gain, dx), reciprocalLow, reciprocalHigh);
            const v128_t pullY = TruncatingQuotients4(wasm_i32x4_mul(gain, dy), reciprocalLow, reciprocalHigh);

            const v128_t attractedX = Wrap16x4(wasm_i32x4_add(Load16x4(a.vx + b), pullX));
            const v128_t attractedY = Wrap16x4(wasm_i32x4_add(Load16x4(a.vy + b), pullY));
            const v128_t vx = Wrap16x4(wasm_i32x4_max(wasm_i32x4_min(attractedX, upper), lower));
            const v128_t vy = Wrap16x4(wasm_i32x4_max(wasm_i32x4_min(attractedY, upper), lower));
            const v128_t newX = Wrap16x4(wasm_i32x4_add(previousX, vx));
            const v128_t newY = Wrap16x4(wasm_i32x4_add(previousY, vy));
            Store16x4(a.vx + b, vx);
            Store16x4(a.vy + b, vy);
            Store16x4(a.x0 + b, newX);
            Store16x4(a.y0 + b, newY);
            StoreSegments4(a.lines + b, newX, newY, previousX, previousY);
            StoreSegments4(a.oldLines + b, previousX, previousY, olderX, olderY);
        }
    }
    return i;
}
#endif

}  // namespace

void SeedRandom(RandomGenerator& generator, uint32_t seed) { generator.state = seed; }

int32_t DrawRandom(RandomGenerator& generator)
{
    generator.state = generator.state * 214013u + 2531011u;
    return static_cast<int32_t>((generator.state >> 16) & 0x7FFF);
}

int32_t FlightBorder(int32_t width, int32_t height) { return Add32(width, height) / 50; }

bool WaspBoxFits(int32_t width, int32_t height)
{
    const int32_t border = FlightBorder(width, height);
    return Sub32(width, Mul32(2, border)) >= 1 && Sub32(height, Mul32(2, border)) >= 1;
}

bool InitFlight(FlightState& flight, int32_t width, int32_t height, const FlightParameters& parameters)
{
    return InitFlightWithSeed(flight, width, height, parameters, static_cast<uint32_t>(std::time(nullptr)));
}

bool InitFlightWithSeed(FlightState& s, int32_t width, int32_t height, const FlightParameters& parameters,
                        uint32_t seed)
{
    s.width = width;
    s.height = height;
    s.border = FlightBorder(width, height);
    s.beeCount = parameters.beeCount;
    SeedRandom(s.random, seed);
    s.colourIndex = 0;
    const int32_t n = s.beeCount;
    if (n < 1 || !ObtainArrays(s, n)) {
        ReleaseFlight(s);
        return false;
    }
    RandomGenerator& random = s.random;

    // A client area too small for the wasp's box (or for the bees) draws from a
    // one-pixel range instead of dividing by zero.
    auto range = [](int32_t size) { return size < 1 ? 1 : size; };

    s.waspX[0] = Store16(Add32(s.border, DrawMod(random, range(Sub32(width, Mul32(2, s.border))))));
    s.waspY[0] = Store16(Add32(s.border, DrawMod(random, range(Sub32(height, Mul32(2, s.border))))));
    s.waspX[1] = s.waspX[0];
    s.waspY[1] = s.waspY[0];
    s.waspXVelocity = 0;
    s.waspYVelocity = 0;

    for (int32_t i = 0; i < n; ++i) {
        s.beeX[i] = Store16(DrawMod(random, range(width)));
        s.beeX[n + i] = s.beeX[i];
        s.beeY[i] = Store16(DrawMod(random, range(height)));
        s.beeY[n + i] = s.beeY[i];
        s.beeXVelocity[i] = Store16(DrawMod(random, 7) - 3);
        s.beeYVelocity[i] = Store16(DrawMod(random, 7) - 3);
    }
    return true;
}

void StepFlight(FlightState& s, const FlightParameters& parameters)
{
    const int32_t n = s.beeCount;
    RandomGenerator& random = s.random;

    // The wasp: shift generations, random acceleration, cap, move, bounce.
    s.waspX[2] = s.waspX[1];
    s.waspX[1] = s.waspX[0];
    s.waspY[2] = s.waspY[1];
    s.waspY[1] = s.waspY[0];

    // Each change is stored first, so the cap tests the velocity as its 16 bits hold it.
    const int32_t a = parameters.waspAcceleration;
    s.waspXVelocity = Store16(Sub32(Add32(s.waspXVelocity, DrawMod(random, a)), a / 2));
    s.waspYVelocity = Store16(Sub32(Add32(s.waspYVelocity, DrawMod(random, a)), a / 2));
    s.waspXVelocity = Store16(Cap(s.waspXVelocity, parameters.waspVelocity));
    s.waspYVelocity = Store16(Cap(s.waspYVelocity, parameters.waspVelocity));

    s.waspX[0] = Store16(Add32(s.waspX[1], s.waspXVelocity));
    s.waspY[0] = Store16(Add32(s.waspY[1], s.waspYVelocity));
    if (s.waspX[0] < s.border || s.waspX[0] > Sub32(Sub32(s.width, s.border), 1)) {
        s.waspXVelocity = Store16(Sub32(0, s.waspXVelocity));
        s.waspX[0] = Store16(Add32(s.waspX[0], s.waspXVelocity));
    }
    if (s.waspY[0] < s.border || s.waspY[0] > Sub32(Sub32(s.height, s.border), 1)) {
        s.waspYVelocity = Store16(Sub32(0, s.waspYVelocity));
        s.waspY[0] = Store16(Add32(s.waspY[0], s.waspYVelocity));
    }

    // Random kicks: one bee in x, one (maybe the same) in y.
    const int32_t k = DrawMod(random, n);
    s.beeXVelocity[k] = Store16(s.beeXVelocity[k] + DrawMod(random, 3) - 1);
    const int32_t j = DrawMod(random, n);
    s.beeYVelocity[j] = Store16(s.beeYVelocity[j] + DrawMod(random, 3) - 1);

    // The bees: every one is drawn toward where the wasp was at the start of this step.
    const BeeStep step = {parameters.beeAcceleration, parameters.beeVelocity, s.waspX[1], s.waspY[1]};
    const BeeArrays bees = BeeArraysOf(s);
    int32_t first = 0;
#if BRIMBLET_AVX2_BEES
    if (__builtin_cpu_supports("avx2")) first = StepBeesAvx2(bees, step, n);
#endif
#if BRIMBLET_SIMD128_BEES
    first = StepBeesSimd128(bees, step, n);
#endif
    for (int32_t i = first; i < n; ++i) StepBee(bees, step, i);
}

void ReleaseFlight(FlightState& s)
{
    std::free(s.segments);
    s.segments = nullptr;
    s.oldSegments = nullptr;
    s.beeX = nullptr;
    s.beeY = nullptr;
    s.beeXVelocity = nullptr;
    s.beeYVelocity = nullptr;
    s.allocatedBeeCount = 0;
}
