// Frame pacing on a monotonic clock, and the frame-rate report.
#include <gtest/gtest.h>

#include "saver/frame_clock.h"

namespace {

// Clock times are in nanoseconds but speeds are in milliseconds, so a speed of 15 sets deadlines
// 15 * kMs apart.
constexpr int64_t kMs = 1000000;

TEST(FrameClockTest, FramesStayOnTheirGridWhenDrawnLate)
{
    const int64_t start = 5000 * kMs;
    FrameClock clock = StartFrameClock(15, start);
    EXPECT_TRUE(FrameDue(clock, start));
    int64_t now = start;
    for (int frame = 1; frame <= 4; ++frame) {
        // The next deadline is counted from the previous one, not from the time passed in. In ms
        // from start, the frame due at 15 is drawn at 17, yet the next is due at 30, not 32, so
        // lateness does not add up.
        AdvanceFrameClock(clock, now);
        EXPECT_EQ(clock.deadline, start + frame * 15 * kMs);
        EXPECT_FALSE(FrameDue(clock, clock.deadline - 1));
        now = clock.deadline + 2 * kMs;  // every frame drawn 2 ms after it was due
    }
}

TEST(FrameClockTest, AfterAStallOneFrameComesAtOnceAndThenTheIntervalAgain)
{
    FrameClock clock = StartFrameClock(15, 0);
    const int64_t late = 100 * kMs;  // six deadlines missed
    // The deadline is still 0 here. This advance leaves it no later than 100 ms, so one frame is
    // due at once; the next sets 115 ms, a full interval from the late time, instead of replaying
    // the missed frames.
    AdvanceFrameClock(clock, late);
    EXPECT_TRUE(FrameDue(clock, late));
    AdvanceFrameClock(clock, late);
    EXPECT_FALSE(FrameDue(clock, late));
    EXPECT_EQ(clock.deadline, late + 15 * kMs);
}

TEST(FrameClockTest, SpeedsBelowTenMillisecondsRunAtTen)
{
    for (const uint16_t speed : {uint16_t{0}, uint16_t{1}, uint16_t{9}, uint16_t{10}}) {
        SCOPED_TRACE(speed);
        FrameClock clock = StartFrameClock(speed, 0);
        AdvanceFrameClock(clock, 0);
        EXPECT_EQ(clock.deadline, 10 * kMs);
        EXPECT_FALSE(FrameDue(clock, 10 * kMs - 1));
        EXPECT_EQ(WaitMilliseconds(clock.deadline, 3 * kMs), 7);
    }
    FrameClock eleven = StartFrameClock(11, 0);
    AdvanceFrameClock(eleven, 0);
    EXPECT_EQ(eleven.deadline, 11 * kMs);
}

TEST(FrameClockTest, UnpacedHasAFrameDueWheneverAsked)
{
    FrameClock clock = StartUnpacedFrameClock(7);
    for (int64_t now : {7ll, 8ll, 9ll}) {
        EXPECT_TRUE(FrameDue(clock, now));
        EXPECT_EQ(WaitMilliseconds(clock.deadline, now), 0);
        AdvanceFrameClock(clock, now);
    }
}

TEST(FrameClockTest, WaitsRoundUpSoThatTheyNeverEndEarly)
{
    struct Case {
        int64_t deadline, now;
        int wait;
    };
    // A single nanosecond left costs a whole millisecond, a deadline already past gives 0 rather
    // than a negative wait, and 2^62 ns, about 4.6e12 ms, is held at the largest int.
    const Case cases[] = {
        {10 * kMs, 10 * kMs, 0}, {10 * kMs, 11 * kMs, 0}, {10 * kMs, 10 * kMs - 1, 1},
        {10 * kMs, 0, 10},       {10 * kMs + 1, 0, 11},   {int64_t{1} << 62, 0, 0x7FFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(WaitMilliseconds(c.deadline, c.now), c.wait) << c.deadline << " " << c.now;
}

TEST(FpsMeterTest, ReportsTheRateOfEachPeriodAndStartsAnother)
{
    FpsMeter meter = StartFpsMeter(2000 * kMs);
    EXPECT_EQ(FpsReportDue(meter), 3000 * kMs);
    for (int i = 0; i < 30; ++i) CountFrame(meter);
    EXPECT_DOUBLE_EQ(TakeFpsReport(meter, 3500 * kMs), 20.0);  // 30 frames in 1.5 s
    // The new period starts when the report is taken, not when it was due: 3500 + 1000 ms. The
    // count is cleared too, hence the 0.0 below.
    EXPECT_EQ(FpsReportDue(meter), 4500 * kMs);
    EXPECT_DOUBLE_EQ(TakeFpsReport(meter, 4500 * kMs), 0.0);
}

}  // namespace
