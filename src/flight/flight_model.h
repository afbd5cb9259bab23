// The bees-and-wasp flight model: integer-only, no windowing. A flight is a value that owns
// its arrays and its generator; its owner sets it up for a drawing area, steps it once per
// frame and draws the lines it yields. Two flights run side by side without touching.
//
// Number rules: arithmetic is 32-bit signed and wraps, positions and velocities are
// stored in 16 bits (stores keep the low 16 bits), division truncates toward zero.
#pragma once

#include <cstdint>

// One line to draw, from (x1, y1) to (x2, y2).
struct Segment {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

// The flight's 15-bit generator, the same sequence as the Windows C runtime's rand:
// state = state * 214013 + 2531011 (mod 2^32), draw = (state >> 16) & 0x7FFF.
struct RandomGenerator {
    uint32_t state = 1;
};

void SeedRandom(RandomGenerator& generator, uint32_t seed);
int32_t DrawRandom(RandomGenerator& generator);

// One flight. Generation g of bee i lives at index g*n + i of beeX/beeY: generation 0 is
// the current position, 1 the previous, 2 the one before. A fresh value holds no arrays;
// it is not to be copied, since it owns them.
struct FlightState {
    int32_t colourIndex = 0;  // bees' palette index; advanced by the frame plan, never read here
    int32_t width = 0;
    int32_t height = 0;
    int32_t border = 0;               // inset of the wasp's box: (width + height) / 50
    int32_t beeCount = 0;             // n, fixed from InitFlight to ReleaseFlight
    Segment* segments = nullptr;      // n: this frame's bee lines, new position -> previous
    Segment* oldSegments = nullptr;   // n: last frame's bee lines, to erase
    int16_t* beeX = nullptr;          // 3n
    int16_t* beeY = nullptr;          // 3n
    int16_t* beeXVelocity = nullptr;  // n
    int16_t* beeYVelocity = nullptr;  // n
    int16_t waspX[3] = {};
    int16_t waspY[3] = {};
    int16_t waspXVelocity = 0;
    int16_t waspYVelocity = 0;
    RandomGenerator random;         // every draw of this flight comes from here
    int32_t allocatedBeeCount = 0;  // the bee count the arrays were obtained for

    FlightState() = default;
    FlightState(const FlightState&) = delete;
    FlightState& operator=(const FlightState&) = delete;
};

// What the flight takes of the user's settings: the bee count when it is set up, the
// accelerations and velocity limits at every step.
struct FlightParameters {
    int32_t beeCount;
    int32_t beeAcceleration;
    int32_t beeVelocity;
    int32_t waspAcceleration;
    int32_t waspVelocity;
};

// Sets up the whole flight for a drawing area of width x height and parameters.beeCount
// bees, seeding its generator with the current time in seconds. Arrays it holds for the
// same bee count are kept.
// Returns false, holding no arrays, when the flock cannot be made: a bee count below 1
// or arrays that cannot be obtained. The owner then fails its start.
bool InitFlight(FlightState& flight, int32_t width, int32_t height, const FlightParameters& parameters);

// InitFlight with the generator seeded from `seed` instead of the clock (replays, tests).
bool InitFlightWithSeed(FlightState& flight, int32_t width, int32_t height, const FlightParameters& parameters,
                        uint32_t seed);

// Advances the flight by one step with the accelerations and velocity limits given.
// Requires a successful InitFlight and a nonzero waspAcceleration.
void StepFlight(FlightState& flight, const FlightParameters& parameters);

// Gives back the arrays; the flight then holds none.
void ReleaseFlight(FlightState& flight);

// The margin that bounds the wasp: (width + height) / 50, truncated.
int32_t FlightBorder(int32_t width, int32_t height);

// True when the wasp's box inside the border is at least one pixel in each direction.
// For a smaller client area InitFlight still works (it draws the wasp's start from a
// range of one pixel instead of dividing by zero); the wasp then never moves.
bool WaspBoxFits(int32_t width, int32_t height);
