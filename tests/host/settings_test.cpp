// The settings records: defaults, the 16-bit speed, and the guard for stored values.
#include <gtest/gtest.h>

#include "settings/settings.h"

namespace {

TEST(Settings, DefaultsAreTheSaversOwn)
{
    const SaverSettings& d = kDefaultSettings;
    EXPECT_EQ(d.speed, 15);
    EXPECT_EQ(d.BeeAcceleration, 3);
    EXPECT_EQ(d.BeeVelocity, 12);
    EXPECT_EQ(d.BeeCount, 30);
    EXPECT_EQ(d.WaspAcceleration, 5);
    EXPECT_EQ(d.WaspVelocity, 12);
    EXPECT_EQ(d.Cls, 1);
}

TEST(Settings, SpeedKeepsTheLow16BitsAndWidensWithoutSign)
{
    EXPECT_EQ(SpeedFromStored(65536 + 15), 15);
    EXPECT_EQ(SpeedFromStored(65535), 65535);
    EXPECT_EQ(SpeedFromStored(4294967295u), 65535);
    EXPECT_EQ(SpeedToStored(65535), 65535u);
}

TEST(Settings, GuardKeepsBeeCountAndWaspAccelerationUsable)
{
    struct Case { uint32_t stored; int32_t beeCount; int32_t waspAcceleration; };
    const Case cases[] = {
        {0, 1, 1},
        {1, 1, 1},
        {30, 30, 30},
        {kMaxBeeCount, static_cast<int32_t>(kMaxBeeCount), static_cast<int32_t>(kMaxBeeCount)},
        {kMaxBeeCount + 1, static_cast<int32_t>(kMaxBeeCount), static_cast<int32_t>(kMaxBeeCount + 1)},
        // Stored text is unsigned: 4294967295 is a huge count, and a wasp acceleration of -1.
        {4294967295u, static_cast<int32_t>(kMaxBeeCount), -1},
        {2147483648u, static_cast<int32_t>(kMaxBeeCount), INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuardBeeCount(c.stored), c.beeCount) << c.stored;
        EXPECT_EQ(GuardWaspAcceleration(c.stored), c.waspAcceleration) << c.stored;
    }
}

TEST(Settings, GuardLeavesEveryOtherFieldAlone)
{
    SaverSettings s = {0, -7, 0, 0, 0, -1, 0};
    GuardSettings(s);
    EXPECT_EQ(s.speed, 0);
    EXPECT_EQ(s.BeeAcceleration, -7);
    EXPECT_EQ(s.BeeVelocity, 0);
    EXPECT_EQ(s.BeeCount, 1);
    EXPECT_EQ(s.WaspAcceleration, 1);
    EXPECT_EQ(s.WaspVelocity, -1);
    EXPECT_EQ(s.Cls, 0);
}

}  // namespace
