// Frame pacing and the frame-rate report.
#include "saver/frame_clock.h"

namespace {

constexpr int64_t kNanosecondsPerMillisecond = 1000000;
constexpr int64_t kFpsReportPeriod = 1000 * kNanosecondsPerMillisecond;

}  // namespace

FrameClock StartFrameClock(uint16_t speed, int64_t now)
{
    const uint16_t milliseconds = speed < kShortestFrameMilliseconds ? kShortestFrameMilliseconds : speed;
    return {milliseconds * kNanosecondsPerMillisecond, now};
}

FrameClock StartUnpacedFrameClock(int64_t now) { return {0, now}; }

bool FrameDue(const FrameClock& clock, int64_t now) { return now >= clock.deadline; }

void AdvanceFrameClock(FrameClock& clock, int64_t now)
{
    clock.deadline += clock.interval;
    // After a hold-up the deadline is still in the past and is pulled up to now: interval 10 ms,
    // deadline 100 ms and now 250 ms give 250 ms, so one frame is due at once. An interval of 0
    // stays due the same way.
    if (clock.deadline < now) clock.deadline = now;
}

int WaitMilliseconds(int64_t deadline, int64_t now)
{
    if (deadline <= now) return 0;
    // Adding one nanosecond less than a millisecond rounds up: 1 ns left waits 1 ms, 1000001 ns
    // wait 2 ms.
    const int64_t wait = (deadline - now + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond;
    return wait > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(wait);
}

FpsMeter StartFpsMeter(int64_t now) { return {now, 0}; }

int64_t FpsReportDue(const FpsMeter& meter) { return meter.periodStart + kFpsReportPeriod; }

void CountFrame(FpsMeter& meter) { ++meter.frames; }

double TakeFpsReport(FpsMeter& meter, int64_t now)
{
    const double seconds = static_cast<double>(now - meter.periodStart) / 1e9;
    // A report taken with no time elapsed gives 0 instead of dividing by zero.
    const double rate = seconds > 0 ? meter.frames / seconds : 0;
    meter = StartFpsMeter(now);
    return rate;
}
