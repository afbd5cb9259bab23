// The flight model: draw order, the number rules (truncation, 16-bit wrap, caps), the
// bounce, and the frame-to-frame relations the incremental drawing relies on.
#include <gtest/gtest.h>

#include <vector>

#include "flight/flight_model.h"
#include "settings/settings.h"

namespace {

// The draws a generator seeded with `seed` yields, for predicting what the model draws.
std::vector<int32_t> DrawsFrom(uint32_t seed, int count)
{
    RandomGenerator generator;
    SeedRandom(generator, seed);
    std::vector<int32_t> draws;
    for (int i = 0; i < count; ++i) draws.push_back(DrawRandom(generator));
    return draws;
}

class FlightModel : public ::testing::Test {
protected:
    void SetUp() override { params = FlightParametersOf(DefaultSettings()); }
    void TearDown() override { ReleaseFlight(s); }

    // Sets up a flock and leaves the generator seeded with `stepSeed`, so that the next
    // step's six draws are DrawsFrom(stepSeed, 6).
    void Start(int32_t beeCount, int32_t width = 1024, int32_t height = 768, uint32_t stepSeed = 7)
    {
        params.beeCount = beeCount;
        ASSERT_TRUE(InitFlightWithSeed(s, width, height, params, 1));
        SeedRandom(s.random, stepSeed);
    }
    FlightState s;
    FlightParameters params = {};
};

TEST(Random, MatchesTheWindowsRuntimeSequence)
{
    EXPECT_EQ(DrawsFrom(1, 10),
              (std::vector<int32_t>{41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}));
    for (int32_t draw : DrawsFrom(0xDEADBEEF, 1000)) ASSERT_TRUE(draw >= 0 && draw <= 32767);
}

TEST(FlightBorderTest, IsAFiftiethOfWidthPlusHeight)
{
    struct Case {
        int32_t width, height, border;
    };
    for (const Case& c : {Case{640, 480, 22}, Case{1024, 768, 35}, Case{152, 112, 5}, Case{49, 0, 0}}) {
        EXPECT_EQ(FlightBorder(c.width, c.height), c.border) << c.width << "x" << c.height;
    }
    EXPECT_TRUE(WaspBoxFits(3, 3));
    EXPECT_FALSE(WaspBoxFits(0, 100));
    EXPECT_FALSE(WaspBoxFits(100, 2));  // border 2 leaves -2 rows
}

TEST_F(FlightModel, InitDrawsWaspThenFourDrawsPerBeeInOrder)
{
    params.beeCount = 3;
    ASSERT_TRUE(InitFlightWithSeed(s, 1024, 768, params, 99));
    const std::vector<int32_t> d = DrawsFrom(99, 2 + 4 * 3 + 1);

    EXPECT_EQ(s.border, 35);
    EXPECT_EQ(s.colourIndex, 0);
    EXPECT_EQ(s.waspX[0], 35 + d[0] % (1024 - 70));
    EXPECT_EQ(s.waspY[0], 35 + d[1] % (768 - 70));
    EXPECT_EQ(s.waspX[1], s.waspX[0]);
    EXPECT_EQ(s.waspY[1], s.waspY[0]);
    EXPECT_EQ(s.waspXVelocity, 0);
    EXPECT_EQ(s.waspYVelocity, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.beeX[i], d[2 + 4 * i] % 1024);
        EXPECT_EQ(s.beeY[i], d[3 + 4 * i] % 768);
        EXPECT_EQ(s.beeXVelocity[i], d[4 + 4 * i] % 7 - 3);
        EXPECT_EQ(s.beeYVelocity[i], d[5 + 4 * i] % 7 - 3);
        EXPECT_EQ(s.beeX[3 + i], s.beeX[i]);
        EXPECT_EQ(s.beeY[3 + i], s.beeY[i]);
    }
    // Exactly 2 + 4n draws were taken: the next one is the generator's 15th.
    SeedRandom(s.random, 0);
    ASSERT_TRUE(InitFlightWithSeed(s, 1024, 768, params, 99));
    EXPECT_EQ(DrawRandom(s.random), d[14]);
}

TEST_F(FlightModel, FirstStepErasesNothingAndWritesBeforeReading)
{
    params.beeCount = 50;
    ASSERT_TRUE(InitFlightWithSeed(s, 640, 480, params, 5));
    const int16_t waspX = s.waspX[0], waspY = s.waspY[0];
    std::vector<int16_t> startX(s.beeX, s.beeX + 50), startY(s.beeY, s.beeY + 50);
    StepFlight(s, params);
    EXPECT_EQ(s.waspX[1], waspX);
    EXPECT_EQ(s.waspX[2], waspX);
    EXPECT_EQ(s.waspY[2], waspY);
    for (int i = 0; i < 50; ++i) {
        const Segment& old = s.oldSegments[i];
        EXPECT_EQ(old.x1, startX[i]);
        EXPECT_EQ(old.x2, startX[i]);
        EXPECT_EQ(old.y1, startY[i]);
        EXPECT_EQ(old.y2, startY[i]);
    }
}

TEST_F(FlightModel, StepTakesSixDrawsAndKicksWithTheIndexDraws)
{
    Start(5);
    std::vector<int16_t> vx(s.beeXVelocity, s.beeXVelocity + 5), vy(s.beeYVelocity, s.beeYVelocity + 5);
    params.beeAcceleration = 0;  // no attraction: only the kicks change velocities
    params.beeVelocity = 1000;
    const std::vector<int32_t> d = DrawsFrom(7, 7);
    SeedRandom(s.random, 7);
    StepFlight(s, params);
    vx[d[2] % 5] = static_cast<int16_t>(vx[d[2] % 5] + d[3] % 3 - 1);
    vy[d[4] % 5] = static_cast<int16_t>(vy[d[4] % 5] + d[5] % 3 - 1);
    EXPECT_EQ(std::vector<int16_t>(s.beeXVelocity, s.beeXVelocity + 5), vx);
    EXPECT_EQ(std::vector<int16_t>(s.beeYVelocity, s.beeYVelocity + 5), vy);
    EXPECT_EQ(DrawRandom(s.random), d[6]);
}

TEST_F(FlightModel, AttractionTruncatesTowardZero)
{
    Start(1);
    params.beeAcceleration = 3;
    params.beeVelocity = 100;
    // Bee 0 starts 5 left of and 7 below the wasp: dx = 5, dy = -7, dist 12.
    s.beeX[0] = static_cast<int16_t>(s.waspX[0] - 5);
    s.beeY[0] = static_cast<int16_t>(s.waspY[0] + 7);
    s.beeXVelocity[0] = 0;
    s.beeYVelocity[0] = 0;
    const std::vector<int32_t> d = DrawsFrom(7, 6);
    SeedRandom(s.random, 7);
    StepFlight(s, params);
    // With one bee both kicks go to bee 0; 15/12 = 1 and -21/12 = -1, not -2.
    EXPECT_EQ(s.beeXVelocity[0], d[3] % 3 - 1 + 1);
    EXPECT_EQ(s.beeYVelocity[0], d[5] % 3 - 1 - 1);
}

TEST_F(FlightModel, BeeOnTheWaspIsNotAttracted)
{
    Start(1);
    params.beeAcceleration = 1000;
    s.beeX[0] = s.waspX[0];
    s.beeY[0] = s.waspY[0];
    s.beeXVelocity[0] = 2;
    s.beeYVelocity[0] = -2;
    const std::vector<int32_t> d = DrawsFrom(7, 6);
    SeedRandom(s.random, 7);
    StepFlight(s, params);
    EXPECT_EQ(s.beeXVelocity[0], 2 + d[3] % 3 - 1);
    EXPECT_EQ(s.beeYVelocity[0], -2 + d[5] % 3 - 1);
}

TEST_F(FlightModel, WaspBouncesOffTheBorderKeepingItsPreviousCoordinate)
{
    Start(1);
    params.waspAcceleration = 1;  // draw mod 1 - 0: no random change
    s.waspX[0] = 987;
    s.waspY[0] = 400;
    s.waspXVelocity = 3;
    s.waspYVelocity = -2;
    StepFlight(s, params);
    EXPECT_EQ(s.waspXVelocity, -3);
    EXPECT_EQ(s.waspX[0], 987);
    EXPECT_EQ(s.waspY[0], 398);  // the other axis moves normally
    StepFlight(s, params);
    EXPECT_EQ(s.waspX[0], 984);  // the reversed velocity carries into the next step
}

TEST_F(FlightModel, WaspAccelerationSpansAWithTruncatedHalf)
{
    struct Case {
        int32_t a, low, high;
    };
    for (const Case& c : {Case{5, -2, 2}, Case{4, -2, 1}, Case{2, -1, 0}, Case{1, 0, 0}}) {
        SCOPED_TRACE(c.a);
        params.waspAcceleration = c.a;
        params.waspVelocity = 1000;
        int seen[2] = {0, 0};
        for (uint32_t seed = 0; seed < 200; ++seed) {
            Start(1, 1024, 768, seed);
            s.waspXVelocity = 0;
            s.waspYVelocity = 0;
            const std::vector<int32_t> d = DrawsFrom(seed, 2);
            SeedRandom(s.random, seed);
            StepFlight(s, params);
            // A bounce may negate the velocity; the wasp starts well inside the box here.
            const int32_t change = s.waspXVelocity;
            EXPECT_EQ(change, d[0] % c.a - c.a / 2);
            if (change == c.low) seen[0]++;
            if (change == c.high) seen[1]++;
            ASSERT_TRUE(change >= c.low && change <= c.high);
        }
        EXPECT_GT(seen[0], 0);
        EXPECT_GT(seen[1], 0);
    }
}

TEST_F(FlightModel, CapsTestTheUpperLimitFirst)
{
    const std::vector<int32_t> d = DrawsFrom(7, 6);
    const int kickedX = d[2] % 2, kickedY = d[4] % 2;

    struct Case {
        int32_t limit;
        int16_t before;
        int16_t after;
    };
    for (const Case& c : {Case{12, 14, 12}, Case{12, -13, -12}, Case{12, 5, 5}, Case{-5, 0, 5}, Case{-5, -100, 5}}) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " velocity " << c.before);
        Start(2);
        params.beeAcceleration = 0;
        params.beeVelocity = c.limit;
        for (int i = 0; i < 2; ++i) {
            s.beeXVelocity[i] = c.before;
            s.beeYVelocity[i] = c.before;
        }
        StepFlight(s, params);
        EXPECT_EQ(s.beeXVelocity[1 - kickedX], c.after);
        EXPECT_EQ(s.beeYVelocity[1 - kickedY], c.after);
        // A kick of at most 1 is capped in the same step where the cap applies at all.
        if (c.after != c.before) {
            EXPECT_EQ(s.beeXVelocity[kickedX], c.after);
            EXPECT_EQ(s.beeYVelocity[kickedY], c.after);
        }
    }
}

// A velocity change is stored into its 16 bits before the cap tests it, so a sum beyond
// -32768..32767 is capped by the sign it wraps to, not by the sign of the sum.
TEST_F(FlightModel, CapsTestTheStoredVelocityNotTheUnwrappedSum)
{
    Start(1);
    params.beeAcceleration = 40000;
    params.waspAcceleration = 100000;
    s.waspX[0] = 500;
    s.waspY[0] = 400;
    s.beeX[0] = 490;  // 10 left of the wasp: the pull is 40000 * 10 / 10
    s.beeY[0] = 400;
    s.beeXVelocity[0] = 0;
    s.beeYVelocity[0] = 0;
    const std::vector<int32_t> d = DrawsFrom(7, 6);
    SeedRandom(s.random, 7);
    StepFlight(s, params);

    // The wasp's x change, draw - 50000, wraps to a positive velocity above the cap.
    const int16_t waspStored = static_cast<int16_t>(d[0] % 100000 - 50000);
    ASSERT_GT(waspStored, 12);
    EXPECT_EQ(s.waspXVelocity, 12);
    EXPECT_EQ(s.waspYVelocity, static_cast<int16_t>(d[1] % 100000 - 50000) > 12 ? 12 : -12);
    // The bee's kick plus a pull of 40000 wraps to a negative velocity below -12.
    const int16_t beeStored = static_cast<int16_t>(d[3] % 3 - 1 + 40000);
    ASSERT_LT(beeStored, -12);
    EXPECT_EQ(s.beeXVelocity[0], -12);
    EXPECT_EQ(s.beeX[0], 490 - 12);
}

TEST_F(FlightModel, PositionsAndVelocitiesWrapAt16Bits)
{
    Start(1);
    params.beeAcceleration = 0;
    params.beeVelocity = 100000;  // above 32767: velocities wrap instead of being capped
    params.waspAcceleration = 1;
    params.waspVelocity = 100000;
    s.beeX[0] = 32767;
    s.beeXVelocity[0] = 32767;
    s.waspXVelocity = 32767;
    const std::vector<int32_t> d = DrawsFrom(7, 6);
    SeedRandom(s.random, 7);
    StepFlight(s, params);
    const int32_t kicked = 32767 + d[3] % 3 - 1;
    EXPECT_EQ(s.beeXVelocity[0], static_cast<int16_t>(kicked));
    EXPECT_EQ(s.beeX[0], static_cast<int16_t>(32767 + static_cast<int16_t>(kicked)));
    EXPECT_EQ(s.segments[0].x2, 32767);
    EXPECT_EQ(s.segments[0].x1, s.beeX[0]);  // sign-extended into the 32-bit segment
}

TEST_F(FlightModel, LongRunKeepsTheWaspInItsBoxAndEachEraseRetracesTheLastLine)
{
    params.beeCount = 40;
    for (uint32_t seed : {1u, 2u, 12345u}) {
        ASSERT_TRUE(InitFlightWithSeed(s, 640, 480, params, seed));
        std::vector<Segment> last;
        int16_t lastWasp[4] = {};
        for (int step = 0; step < 2000; ++step) {
            StepFlight(s, params);
            ASSERT_GE(s.waspX[0], s.border);
            ASSERT_LE(s.waspX[0], s.width - s.border - 1);
            ASSERT_GE(s.waspY[0], s.border);
            ASSERT_LE(s.waspY[0], s.height - s.border - 1);
            if (step > 0) {
                for (int i = 0; i < 40; ++i) {
                    const Segment& old = s.oldSegments[i];
                    ASSERT_TRUE(old.x1 == last[i].x1 && old.y1 == last[i].y1 && old.x2 == last[i].x2 &&
                                old.y2 == last[i].y2)
                        << "bee " << i << " step " << step;
                }
                // The wasp's erase line (gen 1 -> gen 2) is its last new line (gen 0 -> gen 1).
                ASSERT_EQ(s.waspX[1], lastWasp[0]);
                ASSERT_EQ(s.waspY[1], lastWasp[1]);
                ASSERT_EQ(s.waspX[2], lastWasp[2]);
                ASSERT_EQ(s.waspY[2], lastWasp[3]);
            }
            last.assign(s.segments, s.segments + 40);
            lastWasp[0] = s.waspX[0];
            lastWasp[1] = s.waspY[0];
            lastWasp[2] = s.waspX[1];
            lastWasp[3] = s.waspY[1];
        }
    }
}

TEST_F(FlightModel, SameSeedGivesTheSameFlight)
{
    params.beeCount = 20;
    auto run = [&] {
        EXPECT_TRUE(InitFlightWithSeed(s, 800, 600, params, 1700000000u));
        for (int i = 0; i < 100; ++i) StepFlight(s, params);
        std::vector<int16_t> state(s.beeX, s.beeX + 60);
        state.insert(state.end(), s.beeY, s.beeY + 60);
        state.push_back(s.waspX[0]);
        state.push_back(s.waspY[0]);
        return state;
    };
    const std::vector<int16_t> first = run();
    ReleaseFlight(s);
    EXPECT_EQ(run(), first);
}

TEST_F(FlightModel, UnusableSetUpsFailOrDegradeWithoutDividingByZero)
{
    params.beeCount = 0;
    EXPECT_FALSE(InitFlightWithSeed(s, 640, 480, params, 1));
    EXPECT_EQ(s.segments, nullptr);
    params.beeCount = -5;
    EXPECT_FALSE(InitFlightWithSeed(s, 640, 480, params, 1));

    // Client areas with no room for the wasp's box, or none at all: set-up and steps survive.
    params.beeCount = 3;
    struct Size {
        int32_t width, height;
    };
    for (const Size& size : {Size{0, 0}, Size{1, 1}, Size{2, 300}, Size{-10, -10}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        ASSERT_TRUE(InitFlightWithSeed(s, size.width, size.height, params, 1));
        for (int i = 0; i < 10; ++i) StepFlight(s, params);
    }
}

TEST_F(FlightModel, TwoFlightsSideBySideKeepTheirOwnGeneratorsAndArrays)
{
    params.beeCount = 20;
    auto fly = [&](FlightState& flight, int steps) {
        for (int i = 0; i < steps; ++i) StepFlight(flight, params);
    };
    auto positions = [](const FlightState& flight) {
        std::vector<int16_t> state(flight.beeX, flight.beeX + 3 * flight.beeCount);
        state.push_back(flight.waspX[0]);
        state.push_back(flight.waspY[0]);
        return state;
    };
    // Alone: one flight of seed 3 for 50 steps.
    ASSERT_TRUE(InitFlightWithSeed(s, 800, 600, params, 3));
    fly(s, 50);
    const std::vector<int16_t> alone = positions(s);

    // Interleaved with another flight of another seed and size, step for step.
    FlightState other;
    ASSERT_TRUE(InitFlightWithSeed(s, 800, 600, params, 3));
    ASSERT_TRUE(InitFlightWithSeed(other, 300, 200, params, 77));
    for (int i = 0; i < 50; ++i) {
        fly(s, 1);
        fly(other, 2);
    }
    EXPECT_EQ(positions(s), alone);
    EXPECT_NE(other.segments, s.segments);
    ReleaseFlight(other);
    EXPECT_EQ(other.segments, nullptr);
    EXPECT_NE(s.segments, nullptr);
}

TEST_F(FlightModel, SetUpWithAnotherBeeCountObtainsFittingArrays)
{
    params.beeCount = 2;
    ASSERT_TRUE(InitFlightWithSeed(s, 640, 480, params, 1));
    params.beeCount = 5000;
    ASSERT_TRUE(InitFlightWithSeed(s, 640, 480, params, 1));
    for (int i = 0; i < 3; ++i) StepFlight(s, params);  // AddressSanitizer or a crash would tell
    EXPECT_EQ(s.beeCount, 5000);
}

}  // namespace
