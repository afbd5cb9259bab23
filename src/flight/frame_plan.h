// One frame as its drawing sees it: the flight stepped once, then four batches of lines in
// the order they are drawn. Each erases by drawing the last frame's lines again in black,
// so lines drawn later cover earlier ones where they cross: the bees cover the wasp, and
// both cover the erase lines.
#pragma once

#include <cstdint>

#include "flight/flight_model.h"

enum class FramePen {
    Black,  // erases
    White,  // the wasp
    Wheel,  // the bees, in the hue wheel's entry FramePlan::colourIndex
};

struct FrameBatch {
    FramePen pen;
    const Segment* segments;
    int32_t count;
};

enum FrameBatchId : int {
    kEraseWasp,
    kEraseBees,
    kDrawWasp,
    kDrawBees,
    kFrameBatchCount,
};

struct FramePlan {
    FrameBatch batches[kFrameBatchCount];  // in drawing order
    int32_t colourIndex;                   // the wheel entry of the bees' pen
    Segment waspLines[2];                  // the wasp's erase and new line, which the batches point to
};

// Steps the flight once, moves its colour on by one wheel entry, and fills the plan of the
// frame to draw. The plan borrows the flight's arrays and points into itself: it is good
// until the flight's next step, and is not to be copied.
void PlanFrame(FramePlan& plan, FlightState& flight, const FlightParameters& parameters);
