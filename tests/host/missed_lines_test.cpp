// A copy of the picture that missed frames is brought up to date by the lines it missed:
// byte for byte the picture that saw every frame, over a black start (Cls) or over an old
// picture (no Cls), for small and large flocks; and the lines are given up past their budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "flight/canvas.h"
#include "flight/missed_lines.h"
#include "settings/settings.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;

struct Pixels {
    Pixels() : pixels(static_cast<size_t>(kWidth) * kHeight), canvas{pixels.data(), kWidth, kWidth, kHeight} {}
    std::vector<uint32_t> pixels;
    Canvas canvas;
};

}  // namespace

// After k missed frames (k from 1 to 50, one after another in one run) the copy catches up
// and both draw the next frame: the two are the same. Over black, so is a copy that erases
// only its own lines and draws the next frame over black, and that frame's damage holds
// what the frame changed in the picture.
TEST(MissedLines, ACopyCatchingUpByTheLinesItMissedIsThePictureByteForByte)
{
    CanvasColours colours;
    FillXrgbColours(colours);
    struct Case {
        int32_t bees;
        bool blackStart;  // Cls: the picture starts black; otherwise over an old picture
    };
    for (const Case& e : {Case{30, true}, Case{30, false}, Case{10000, true}, Case{10000, false}}) {
        SCOPED_TRACE(std::to_string(e.bees) + (e.blackStart ? " bees on black" : " bees on an old picture"));
        FlightParameters parameters = FlightParametersOf(DefaultSettings());
        parameters.beeCount = e.bees;
        FlightState flight;
        ASSERT_TRUE(InitFlightWithSeed(flight, kWidth, kHeight, parameters, 7));
        Pixels every, copy, own;
        for (size_t i = 0; i < every.pixels.size(); ++i)
            every.pixels[i] = e.blackStart ? colours.black : 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        copy.pixels = every.pixels;
        own.pixels = every.pixels;
        FramePlan plan;
        MissedLines missed;
        for (int32_t k = 1; k <= 50; ++k) {
            StartMissedLines(missed, INT64_MAX, INT64_MAX);
            for (int32_t frame = 0; frame < k; ++frame) {
                PlanFrame(plan, flight, parameters);
                DrawFramePlan(every.canvas, plan, colours);
                NoteMissedFrame(missed, plan);
            }
            ASSERT_TRUE(missed.complete);
            ReplayMissedLines(copy.canvas, missed, colours.black);
            if (e.blackStart) EraseOwnLines(own.canvas, missed, colours.black);
            PlanFrame(plan, flight, parameters);
            const std::vector<uint32_t> before = every.pixels;
            const CanvasBox changed = DrawFramePlan(every.canvas, plan, colours);
            DrawFramePlan(copy.canvas, plan, colours);
            ASSERT_EQ(std::memcmp(every.pixels.data(), copy.pixels.data(), every.pixels.size() * 4), 0)
                << "after " << k << " missed frames";
            if (!e.blackStart) continue;
            const CanvasBox damage = DrawFramePlanOverBlack(own.canvas, plan, colours);
            ASSERT_EQ(std::memcmp(every.pixels.data(), own.pixels.data(), every.pixels.size() * 4), 0)
                << "over black, after " << k << " missed frames";
            ASSERT_TRUE(changed.x >= damage.x && changed.y >= damage.y && changed.right <= damage.right &&
                        changed.bottom <= damage.bottom)
                << "after " << k << " missed frames";
            for (size_t i = 0; i < before.size(); ++i) {
                const int32_t x = static_cast<int32_t>(i % kWidth), y = static_cast<int32_t>(i / kWidth);
                if (before[i] == every.pixels[i]) continue;
                ASSERT_TRUE(x >= damage.x && x < damage.right && y >= damage.y && y < damage.bottom)
                    << "pixel " << x << "," << y << " after " << k << " missed frames";
            }
        }
        ReleaseFlight(flight);
    }
}

// Past the cost or the number of lines they may take, the lines are given up and draw
// nothing; a new start keeps them again.
TEST(MissedLines, AreGivenUpPastTheirBudget)
{
    FlightParameters parameters = FlightParametersOf(DefaultSettings());
    parameters.beeCount = 30;
    FlightState flight;
    ASSERT_TRUE(InitFlightWithSeed(flight, kWidth, kHeight, parameters, 3));
    FramePlan plan;
    for (int frame = 0; frame < 5; ++frame) PlanFrame(plan, flight, parameters);  // the bees under way
    int64_t frameCost = 0;
    for (const FrameBatch& batch : {plan.batches[kEraseWasp], plan.batches[kEraseBees]})
        for (int32_t i = 0; i < batch.count; ++i) frameCost += LineCost(batch.segments[i]);
    struct Case {
        const char* what;
        int64_t budget, lineBudget;
        bool keptAfterOne;
    };
    const Case cases[] = {
        {"the cost just fits", frameCost, 31, true},
        {"the cost runs over", frameCost - 1, 31, false},
        {"the lines run over", frameCost, 30, false},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        MissedLines missed;
        StartMissedLines(missed, e.budget, e.lineBudget);
        NoteMissedFrame(missed, plan);
        EXPECT_EQ(missed.complete, e.keptAfterOne);
        EXPECT_EQ(missed.lines.size(), e.keptAfterOne ? 31u : 0u);
        EXPECT_EQ(missed.cost, e.keptAfterOne ? frameCost : 0);
        Pixels copy;
        EXPECT_EQ(BoxIsEmpty(ReplayMissedLines(copy.canvas, missed, 0xFF000000u)), !e.keptAfterOne);
        NoteMissedFrame(missed, plan);
        EXPECT_FALSE(missed.complete) << "a second frame never fits";
    }
    MissedLines missed;
    StartMissedLines(missed, INT64_MAX, INT64_MAX);
    NoteMissedFrame(missed, plan);
    GiveUpMissedLines(missed);
    NoteMissedFrame(missed, plan);
    EXPECT_FALSE(missed.complete);
    EXPECT_TRUE(missed.lines.empty());
    ReleaseFlight(flight);
}
