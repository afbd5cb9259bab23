// The bees-and-wasp flight model: integer-only, no windowing. The drawing procedure
// sets it up at window creation, steps it once per frame and draws the lines it yields.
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

// The model's one process-wide record. Generation g of bee i lives at index g*n + i of
// beeX/beeY: generation 0 is the current position, 1 the previous, 2 the one before.
struct FlightState {
    int32_t colourIndex;  // bees' palette index; advanced by the drawing, never read here
    int32_t width;
    int32_t height;
    int32_t border;       // inset of the wasp's box: (width + height) / 50
    int32_t beeCount;     // n, fixed from InitFlight to ReleaseFlight
    Segment* segments;     // n: this frame's bee lines, new position -> previous
    Segment* oldSegments;  // n: last frame's bee lines, to erase
    int16_t* beeX;         // 3n
    int16_t* beeY;         // 3n
    int16_t* beeXVelocity; // n
    int16_t* beeYVelocity; // n
    int16_t waspX[3];
    int16_t waspY[3];
    int16_t waspXVelocity;
    int16_t waspYVelocity;
};

extern FlightState flightState;

// The process-wide 15-bit generator, the same sequence as the Windows C runtime's rand:
// state = state * 214013 + 2531011 (mod 2^32), draw = (state >> 16) & 0x7FFF.
void SeedRandom(uint32_t seed);
int32_t DrawRandom();

// What the flight takes of the user's settings: the bee count when it is set up, the
// accelerations and velocity limits at every step.
struct FlightParameters {
    int32_t beeCount;
    int32_t beeAcceleration;
    int32_t beeVelocity;
    int32_t waspAcceleration;
    int32_t waspVelocity;
};

// Sets up the whole state for a client area of width x height and parameters.beeCount
// bees, seeding the generator with the current time in seconds.
// Returns false, holding no arrays, when the flock cannot be made: a bee count below 1
// or arrays that cannot be obtained. The caller then fails the window's creation.
bool InitFlight(int32_t width, int32_t height, const FlightParameters& parameters);

// InitFlight with the generator seeded from `seed` instead of the clock (replays, tests).
bool InitFlightWithSeed(int32_t width, int32_t height, const FlightParameters& parameters, uint32_t seed);

// Advances the model by one step with the accelerations and velocity limits given.
// Requires a successful InitFlight and a nonzero waspAcceleration.
void StepFlight(const FlightParameters& parameters);

// Gives back the arrays; the state then holds none.
void ReleaseFlight();

// The margin that bounds the wasp: (width + height) / 50, truncated.
int32_t FlightBorder(int32_t width, int32_t height);

// True when the wasp's box inside the border is at least one pixel in each direction.
// For a smaller client area InitFlight still works (it draws the wasp's start from a
// range of one pixel instead of dividing by zero); the wasp then never moves.
bool WaspBoxFits(int32_t width, int32_t height);
