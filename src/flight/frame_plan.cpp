// A frame's batches from one step of the flight.
#include "flight/frame_plan.h"

#include "flight/colour_wheel.h"

void PlanFrame(FramePlan& plan, FlightState& s, const FlightParameters& parameters)
{
    StepFlight(s, parameters);
    s.colourIndex = NextColourIndex(s.colourIndex);

    // The wasp's erase line retraces its last new line, from generation 1 to 2.
    plan.waspLines[0] = Segment{s.waspX[1], s.waspY[1], s.waspX[2], s.waspY[2]};
    plan.waspLines[1] = Segment{s.waspX[0], s.waspY[0], s.waspX[1], s.waspY[1]};
    plan.batches[kEraseWasp] = {FramePen::Black, &plan.waspLines[0], 1};
    plan.batches[kEraseBees] = {FramePen::Black, s.oldSegments, s.beeCount};
    plan.batches[kDrawWasp] = {FramePen::White, &plan.waspLines[1], 1};
    plan.batches[kDrawBees] = {FramePen::Wheel, s.segments, s.beeCount};
    plan.colourIndex = s.colourIndex;
}
