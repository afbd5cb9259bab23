// The flight's rules written out the plain way, one statement per rule, with integer
// division and no tuning: the yardstick that the model's step is timed against, and a
// second rendering that the model must agree with bit for bit.
#pragma once

#include <cstdint>

#include "flight/flight_model.h"

struct PlainFlight {
    int32_t width, height, border, n;
    uint32_t random;
    Segment* segments;
    Segment* oldSegments;
    int16_t* beeX;  // 3n, generation-major like the model's
    int16_t* beeY;
    int16_t* beeXVelocity;
    int16_t* beeYVelocity;
    int16_t waspX[3], waspY[3];
    int16_t waspXVelocity, waspYVelocity;
};

// Sets the flight up as InitFlightWithSeed does; false for a bee count below 1.
bool InitPlainFlight(PlainFlight& f, int32_t width, int32_t height, const FlightParameters& p, uint32_t seed);
void StepPlainFlight(PlainFlight& f, const FlightParameters& p);
void ReleasePlainFlight(PlainFlight& f);
