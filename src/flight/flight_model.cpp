// The flight model: set-up, one step per frame, release. Every random draw is taken in a
// fixed order, so one seed always gives the same flight on every target.
#include "flight/flight_model.h"

#include <cstddef>
#include <cstdlib>
#include <ctime>

FlightState flightState;

namespace {

uint32_t randomState = 1;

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
inline int32_t DrawMod(int32_t m) { return DrawRandom() % m; }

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
int32_t allocatedBeeCount = 0;
constexpr size_t kBytesPerBee = 2 * sizeof(Segment) + 8 * sizeof(int16_t);

bool ObtainArrays(int32_t n)
{
    FlightState& s = flightState;
    if (s.segments != nullptr && allocatedBeeCount == n) return true;
    ReleaseFlight();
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
    allocatedBeeCount = n;
    return true;
}

}  // namespace

void SeedRandom(uint32_t seed) { randomState = seed; }

int32_t DrawRandom()
{
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int32_t>((randomState >> 16) & 0x7FFF);
}

int32_t FlightBorder(int32_t width, int32_t height) { return Add32(width, height) / 50; }

bool WaspBoxFits(int32_t width, int32_t height)
{
    const int32_t border = FlightBorder(width, height);
    return Sub32(width, Mul32(2, border)) >= 1 && Sub32(height, Mul32(2, border)) >= 1;
}

bool InitFlight(int32_t width, int32_t height, const FlightParameters& parameters)
{
    return InitFlightWithSeed(width, height, parameters, static_cast<uint32_t>(std::time(nullptr)));
}

bool InitFlightWithSeed(int32_t width, int32_t height, const FlightParameters& parameters, uint32_t seed)
{
    FlightState& s = flightState;
    s.width = width;
    s.height = height;
    s.border = FlightBorder(width, height);
    s.beeCount = parameters.beeCount;
    SeedRandom(seed);
    s.colourIndex = 0;
    const int32_t n = s.beeCount;
    if (n < 1 || !ObtainArrays(n)) {
        ReleaseFlight();
        return false;
    }

    // A client area too small for the wasp's box (or for the bees) draws from a
    // one-pixel range instead of dividing by zero.
    auto range = [](int32_t size) { return size < 1 ? 1 : size; };

    s.waspX[0] = Store16(Add32(s.border, DrawMod(range(Sub32(width, Mul32(2, s.border))))));
    s.waspY[0] = Store16(Add32(s.border, DrawMod(range(Sub32(height, Mul32(2, s.border))))));
    s.waspX[1] = s.waspX[0];
    s.waspY[1] = s.waspY[0];
    s.waspXVelocity = 0;
    s.waspYVelocity = 0;

    for (int32_t i = 0; i < n; ++i) {
        s.beeX[i] = Store16(DrawMod(range(width)));
        s.beeX[n + i] = s.beeX[i];
        s.beeY[i] = Store16(DrawMod(range(height)));
        s.beeY[n + i] = s.beeY[i];
        s.beeXVelocity[i] = Store16(DrawMod(7) - 3);
        s.beeYVelocity[i] = Store16(DrawMod(7) - 3);
    }
    return true;
}

void StepFlight(const FlightParameters& parameters)
{
    FlightState& s = flightState;
    const int32_t n = s.beeCount;

    // The wasp: shift generations, random acceleration, cap, move, bounce.
    s.waspX[2] = s.waspX[1];
    s.waspX[1] = s.waspX[0];
    s.waspY[2] = s.waspY[1];
    s.waspY[1] = s.waspY[0];

    // Each change is stored first, so the cap tests the velocity as its 16 bits hold it.
    const int32_t a = parameters.waspAcceleration;
    s.waspXVelocity = Store16(Sub32(Add32(s.waspXVelocity, DrawMod(a)), a / 2));
    s.waspYVelocity = Store16(Sub32(Add32(s.waspYVelocity, DrawMod(a)), a / 2));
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
    const int32_t k = DrawMod(n);
    s.beeXVelocity[k] = Store16(s.beeXVelocity[k] + DrawMod(3) - 1);
    const int32_t j = DrawMod(n);
    s.beeYVelocity[j] = Store16(s.beeYVelocity[j] + DrawMod(3) - 1);

    // The bees: every one is drawn toward where the wasp was at the start of this step.
    const int32_t b = parameters.beeAcceleration;
    const int32_t w = parameters.beeVelocity;
    const int32_t targetX = s.waspX[1];
    const int32_t targetY = s.waspY[1];
    // Local restrict pointers: the arrays never overlap, which lets the compiler keep
    // values in registers and vectorise the loop.
    int16_t* __restrict const x0 = s.beeX;
    int16_t* __restrict const x1 = s.beeX + n;
    int16_t* __restrict const x2 = s.beeX + 2 * static_cast<ptrdiff_t>(n);
    int16_t* __restrict const y0 = s.beeY;
    int16_t* __restrict const y1 = s.beeY + n;
    int16_t* __restrict const y2 = s.beeY + 2 * static_cast<ptrdiff_t>(n);
    int16_t* __restrict const vx = s.beeXVelocity;
    int16_t* __restrict const vy = s.beeYVelocity;
    Segment* __restrict const lines = s.segments;
    Segment* __restrict const oldLines = s.oldSegments;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t previousX = x0[i], previousY = y0[i];
        const int32_t olderX = x1[i], olderY = y1[i];
        x2[i] = static_cast<int16_t>(olderX);
        y2[i] = static_cast<int16_t>(olderY);
        x1[i] = static_cast<int16_t>(previousX);
        y1[i] = static_cast<int16_t>(previousY);

        const int32_t dx = targetX - previousX;
        const int32_t dy = targetY - previousY;
        const int32_t distance = Abs32(dx) + Abs32(dy);
        const int32_t dist = distance == 0 ? 1 : distance;

        // Truncating division in double is exact here: |B*dx| < 2^31 and dist <= 131070,
        // so rounding never reaches the next integer.
        // The attracted velocity is stored, then capped as stored.
        const double reach = dist;
        const int16_t attractedX = Store16(Add32(vx[i], static_cast<int32_t>(Mul32(b, dx) / reach)));
        const int16_t attractedY = Store16(Add32(vy[i], static_cast<int32_t>(Mul32(b, dy) / reach)));
        vx[i] = Store16(Cap(attractedX, w));
        vy[i] = Store16(Cap(attractedY, w));

        const int16_t newX = Store16(previousX + vx[i]);
        const int16_t newY = Store16(previousY + vy[i]);
        x0[i] = newX;
        y0[i] = newY;
        lines[i] = Segment{newX, newY, previousX, previousY};
        oldLines[i] = Segment{previousX, previousY, olderX, olderY};
    }
}

void ReleaseFlight()
{
    FlightState& s = flightState;
    std::free(s.segments);
    s.segments = nullptr;
    s.oldSegments = nullptr;
    s.beeX = nullptr;
    s.beeY = nullptr;
    s.beeXVelocity = nullptr;
    s.beeYVelocity = nullptr;
    allocatedBeeCount = 0;
}
