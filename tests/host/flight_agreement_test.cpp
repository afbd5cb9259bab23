// The model's step against the plain rendering of the same rules (tests/support/plain_flight):
// bit for bit, over flocks that fill the eight-bee blocks of the vector step and leave
// a tail, over settings beyond 16 bits, negative and at INT32_MIN, and over pulls whose
// quotients are whole numbers or just short of them, where a rounded division would slip.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "flight/flight_model.h"
#include "plain_flight.h"

namespace {

class FlightAgreement : public ::testing::Test {
protected:
    FlightState flight;
    void TearDown() override
    {
        ReleaseFlight(flight);
        ReleasePlainFlight(plain);
    }
    void Start(int32_t width, int32_t height, uint32_t seed)
    {
        ASSERT_TRUE(InitFlightWithSeed(flight, width, height, params, seed));
        ReleasePlainFlight(plain);
        ASSERT_TRUE(InitPlainFlight(plain, width, height, params, seed));
    }
    void Step()
    {
        StepFlight(flight, params);
        StepPlainFlight(plain, params);
    }
    // Everything the drawing and the next step read.
    ::testing::AssertionResult Agree()
    {
        const FlightState& s = flight;
        const size_t n = static_cast<size_t>(s.beeCount);
        auto same = [](const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; };
        if (!same(s.beeX, plain.beeX, 3 * n * sizeof(int16_t)) || !same(s.beeY, plain.beeY, 3 * n * sizeof(int16_t)))
            return ::testing::AssertionFailure() << "positions differ";
        if (!same(s.beeXVelocity, plain.beeXVelocity, n * sizeof(int16_t)) ||
            !same(s.beeYVelocity, plain.beeYVelocity, n * sizeof(int16_t)))
            return ::testing::AssertionFailure() << "velocities differ";
        if (!same(s.segments, plain.segments, n * sizeof(Segment)) ||
            !same(s.oldSegments, plain.oldSegments, n * sizeof(Segment)))
            return ::testing::AssertionFailure() << "lines differ";
        if (!same(s.waspX, plain.waspX, sizeof s.waspX) || !same(s.waspY, plain.waspY, sizeof s.waspY) ||
            s.waspXVelocity != plain.waspXVelocity || s.waspYVelocity != plain.waspYVelocity)
            return ::testing::AssertionFailure() << "the wasp differs";
        return ::testing::AssertionSuccess();
    }
    FlightParameters params = {};
    PlainFlight plain = {};
};

TEST_F(FlightAgreement, LongFlightsAgreeForEveryKindOfSetting)
{
    struct Case {
        int32_t bees, beeAcceleration, beeVelocity, waspAcceleration, waspVelocity;
    };
    const Case cases[] = {
        {30, 3, 12, 5, 12},  // the defaults
        {1, 3, 12, 5, 12},
        {7, 3, 12, 5, 12},
        {8, 3, 12, 5, 12},
        {9, 3, 12, 5, 12},
        {1003, 3, 12, 5, 12},
        {17, 40000, 70000, 100000, 50000},  // beyond 16 bits: velocities wrap
        {24, -4, -3, -7, -12},              // negative gains and limits
        {13, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        {40, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {33, 2000000000, 32767, 3, 32768},
        {50, 65536, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bees << " bees, " << c.beeAcceleration << " " << c.beeVelocity << " "
                                        << c.waspAcceleration << " " << c.waspVelocity);
        params = {c.bees, c.beeAcceleration, c.beeVelocity, c.waspAcceleration, c.waspVelocity};
        Start(1024, 768, static_cast<uint32_t>(c.bees) * 7919u);
        for (int step = 0; step < 300; ++step) {
            Step();
            ASSERT_TRUE(Agree()) << "step " << step;
        }
    }
}

// Bees placed so that every pull's division is an edge: a whole quotient (dy = 0, so the
// pull is exactly the gain), one short of a whole number, the largest distance, and the
// bee on the wasp.
TEST_F(FlightAgreement, PullsAtTheEdgesOfTheDivisionAgree)
{
    params = {8 * 64 + 5, 0, INT_MAX, 1, 0};
    Start(1024, 768, 11);
    FlightState& s = flight;
    const int32_t n = s.beeCount;
    // The wasp stays where it is: no random acceleration, a velocity limit of 0.
    const int16_t waspX = 0, waspY = 0;
    for (int32_t gain : {1, 3, -3, 7, 65535, 40000, -40000, INT_MAX, INT_MIN, 1 << 30}) {
        SCOPED_TRACE(gain);
        params.beeAcceleration = gain;
        for (int32_t i = 0; i < n; ++i) {
            int32_t dx, dy;
            switch (i % 5) {
            case 0: dx = 1 + i * 97, dy = 0; break;                    // whole: gain * dx / dx
            case 1: dx = -(1 + i * 89), dy = 1; break;                 // just short of whole
            case 2: dx = 32767, dy = (i & 1) ? -32768 : 32767; break;  // near the largest distance
            case 3: dx = 0, dy = 0; break;                             // on the wasp
            default: dx = i * 131 - 30000, dy = 30000 - i * 53; break;
            }
            s.beeX[i] = plain.beeX[i] = static_cast<int16_t>(waspX - dx);
            s.beeY[i] = plain.beeY[i] = static_cast<int16_t>(waspY - dy);
            s.beeXVelocity[i] = plain.beeXVelocity[i] = 0;
            s.beeYVelocity[i] = plain.beeYVelocity[i] = 0;
        }
        s.waspX[0] = plain.waspX[0] = waspX;
        s.waspY[0] = plain.waspY[0] = waspY;
        s.waspXVelocity = plain.waspXVelocity = 0;
        s.waspYVelocity = plain.waspYVelocity = 0;
        Step();
        ASSERT_TRUE(Agree());
    }
}

}  // namespace
