// Frame pacing for a backend that waits on its own: when the next frame is due on a
// monotonic clock, how long to wait for it, and the frame-rate report. Times are
// nanoseconds on that clock.
#pragma once

#include <cstdint>

struct FrameClock {
    int64_t interval;  // between frames: the speed setting's milliseconds, at least the floor
    int64_t deadline;  // when the next frame is due
};

// The shortest interval a speed setting gives, as the Windows timer's own minimum: below
// it the frames would only blur and burn the processor.
constexpr uint16_t kShortestFrameMilliseconds = 10;

// The first frame is due at once; then one every `speed` milliseconds, or every
// kShortestFrameMilliseconds for a smaller speed.
FrameClock StartFrameClock(uint16_t speed, int64_t now);
// For measurements: no interval, a frame is always due; the backend lets the display's own
// pace (its answer to the last frame) hold the next one back.
FrameClock StartUnpacedFrameClock(int64_t now);
bool FrameDue(const FrameClock& clock, int64_t now);
// After a frame drawn at `now`: the next one an interval after the last deadline, so the
// rate does not drift; frames missed while the program was held up are dropped, not drawn
// in a burst.
void AdvanceFrameClock(FrameClock& clock, int64_t now);

// Milliseconds to wait for `deadline`, rounded up so that a wait never ends early and
// spins; 0 once it is due.
int WaitMilliseconds(int64_t deadline, int64_t now);

// The frames drawn within the current report period of one second.
struct FpsMeter {
    int64_t periodStart;
    uint32_t frames;
};

FpsMeter StartFpsMeter(int64_t now);
int64_t FpsReportDue(const FpsMeter& meter);
void CountFrame(FpsMeter& meter);
// Once the period is over: the frames per second reached in it, and a new period begins.
double TakeFpsReport(FpsMeter& meter, int64_t now);
