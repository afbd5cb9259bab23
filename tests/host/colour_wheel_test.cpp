// The hue wheel: the rule interplay of StepHue, the 255 entries, the 236-index cycle.
#include <gtest/gtest.h>

#include "flight/colour_wheel.h"

namespace {

struct Rgb {
    int32_t r, g, b;
};

TEST(StepHue, LaterRulesSeeWhatEarlierRulesLeft)
{
    struct Case {
        Rgb before, after;
    };
    const Case cases[] = {
        {{255, 252, 0}, {249, 255, 0}},  // rule 1 raises g to 258, rule 2 clamps it and lowers r
        {{3, 255, 0}, {0, 255, 6}},      // rule 2 lowers r to -3, rule 3 clamps it and raises b
        {{255, 0, 3}, {255, 0, -3}},     // only rule 6
        {{255, 0, -3}, {255, 6, 0}},     // rule 1 from the overshoot
        {{255, 0, 0}, {255, 6, 0}},
    };
    for (const Case& c : cases) {
        Rgb v = c.before;
        StepHue(v.r, v.g, v.b, 255, 0, 6);
        EXPECT_EQ(v.r, c.after.r) << c.before.r << "," << c.before.g << "," << c.before.b;
        EXPECT_EQ(v.g, c.after.g);
        EXPECT_EQ(v.b, c.after.b);
    }
}

TEST(WheelEntries, WalkTheCubeEdgesInStepsOfSix)
{
    WheelEntry entries[kWheelEntryCount];
    FillWheelEntries(entries);
    struct Case {
        int index;
        Rgb colour;
    };
    const Case cases[] = {
        {0, {255, 6, 0}},    {1, {255, 12, 0}},  {41, {255, 252, 0}},  {42, {249, 255, 0}},
        {83, {3, 255, 0}},   {84, {0, 255, 6}},  {126, {0, 249, 255}}, {168, {6, 0, 255}},
        {235, {255, 0, 99}}, {251, {255, 0, 3}}, {252, {255, 0, 253}}, {254, {255, 12, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(entries[c.index].red, c.colour.r);
        EXPECT_EQ(entries[c.index].green, c.colour.g);
        EXPECT_EQ(entries[c.index].blue, c.colour.b);
    }
    // Each segment of the table: entries 84..125 are (0, 255, 6(j - 83)).
    for (int j = 84; j <= 125; ++j) EXPECT_EQ(entries[j].blue, 6 * (j - 83));
}

TEST(NextColourIndex, CyclesThroughZeroTo235)
{
    EXPECT_EQ(NextColourIndex(0), 1);
    EXPECT_EQ(NextColourIndex(234), 235);
    EXPECT_EQ(NextColourIndex(235), 0);
    EXPECT_EQ(NextColourIndex(254), 0);
    int index = 0, length = 0;
    do {
        index = NextColourIndex(index);
        ++length;
    } while (index != 0);
    EXPECT_EQ(length, 236);
}

}  // namespace
