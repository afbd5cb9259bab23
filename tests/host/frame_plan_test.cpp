// A frame's plan: one step, then the four batches in drawing order, their pens and lines,
// and the bees' colour moving one wheel entry a frame.
#include <gtest/gtest.h>

#include <vector>

#include "flight/frame_plan.h"
#include "settings/settings.h"

namespace {

bool SameLine(const Segment& a, const Segment& b)
{
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

class FramePlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        params = FlightParametersOf(DefaultSettings());
        params.beeCount = 7;
        ASSERT_TRUE(InitFlightWithSeed(flight, 640, 480, params, 3));
    }
    void TearDown() override { ReleaseFlight(flight); }
    FlightState flight;
    FlightParameters params = {};
};

TEST_F(FramePlanTest, ErasesTheWaspAndTheBeesThenDrawsTheWaspAndTheBees)
{
    FramePlan plan;
    PlanFrame(plan, flight, params);  // a first frame erases only zero-length lines
    for (int frame = 0; frame < 5; ++frame) {
        const std::vector<Segment> lastBees(flight.segments, flight.segments + 7);
        const Segment lastWasp = plan.batches[kDrawWasp].segments[0];
        PlanFrame(plan, flight, params);
        const FlightState& s = flight;

        const FramePen pens[] = {FramePen::Black, FramePen::Black, FramePen::White, FramePen::Wheel};
        const int32_t counts[] = {1, 7, 1, 7};
        for (int b = 0; b < kFrameBatchCount; ++b) {
            EXPECT_EQ(plan.batches[b].pen, pens[b]) << "batch " << b;
            EXPECT_EQ(plan.batches[b].count, counts[b]) << "batch " << b;
        }
        // The erase lines are exactly the lines the last frame drew.
        EXPECT_TRUE(SameLine(plan.batches[kEraseWasp].segments[0], lastWasp));
        for (int i = 0; i < 7; ++i) EXPECT_TRUE(SameLine(plan.batches[kEraseBees].segments[i], lastBees[i])) << i;
        // The new lines run from the current positions back to the previous ones.
        EXPECT_TRUE(
            SameLine(plan.batches[kDrawWasp].segments[0], Segment{s.waspX[0], s.waspY[0], s.waspX[1], s.waspY[1]}));
        EXPECT_EQ(plan.batches[kDrawBees].segments, s.segments);
        EXPECT_EQ(plan.batches[kEraseBees].segments, s.oldSegments);
    }
}

TEST_F(FramePlanTest, TheBeesColourMovesOneEntryAFrameRoundACycleOf236)
{
    FramePlan plan;
    PlanFrame(plan, flight, params);
    EXPECT_EQ(plan.colourIndex, 1);  // the first frame draws with entry 1
    EXPECT_EQ(flight.colourIndex, 1);
    for (int frame = 2; frame <= 236; ++frame) PlanFrame(plan, flight, params);
    EXPECT_EQ(plan.colourIndex, 0);  // after entry 235
    PlanFrame(plan, flight, params);
    EXPECT_EQ(plan.colourIndex, 1);
}

}  // namespace
