// What the configuration dialog decides without the platform: where the speed scroll bar
// moves, and which fields OK refuses to save.
#include <gtest/gtest.h>

#include <cstring>

#include "settings/settings.h"

namespace {

using Scroll = SpeedScrollAction;

TEST(SpeedScroll, PositionIsHundredMinusSpeed)
{
    EXPECT_EQ(SpeedScrollPosition(DefaultSettings().speed), 85);
    EXPECT_EQ(SpeedScrollPosition(99), 1);
    EXPECT_EQ(SpeedScrollPosition(0), 100);
    EXPECT_EQ(SpeedScrollPosition(500), -400);
    EXPECT_EQ(SpeedScrollPosition(65535), -65435);
}

TEST(SpeedScroll, MovesClampsAndReportsChange)
{
    struct Case {
        uint16_t speed;
        Scroll code;
        int16_t thumb;
        bool changed;
        int32_t position;
        uint16_t newSpeed;
    };
    const Case cases[] = {
        // From 85: a line right, then pages right up to the end, where nothing changes.
        {15, Scroll::LineRight, 0, true, 86, 14},
        {14, Scroll::PageRight, 0, true, 96, 4},
        {4, Scroll::PageRight, 0, true, 100, 0},
        {0, Scroll::PageRight, 0, false, 0, 0},
        {0, Scroll::LineRight, 0, false, 0, 0},
        {15, Scroll::LineLeft, 0, true, 84, 16},
        {15, Scroll::PageLeft, 0, true, 75, 25},
        // At the "Slower" end a line or page left changes nothing; a page from near it stops at 1.
        {99, Scroll::LineLeft, 0, false, 0, 0},
        {99, Scroll::PageLeft, 0, false, 0, 0},
        {95, Scroll::PageLeft, 0, true, 1, 99},
        // The thumb counts only on release, taken as a signed 16-bit position and clamped;
        // while it is dragged, nothing changes.
        {15, Scroll::Other, 40, false, 0, 0},
        {15, Scroll::ThumbPosition, 40, true, 40, 60},
        {15, Scroll::ThumbPosition, 85, false, 0, 0},
        {15, Scroll::ThumbPosition, 0, true, 1, 99},
        {15, Scroll::ThumbPosition, -5, true, 1, 99},
        {15, Scroll::ThumbPosition, 32767, true, 100, 0},
        // Events that carry no movement leave an in-range position alone.
        {15, Scroll::Other, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        const SpeedScroll r = ScrollSpeed(c.speed, c.code, c.thumb);
        EXPECT_EQ(r.changed, c.changed) << "speed " << c.speed << " code " << static_cast<int>(c.code);
        if (!c.changed) continue;
        EXPECT_EQ(r.position, c.position) << "speed " << c.speed << " code " << static_cast<int>(c.code);
        EXPECT_EQ(r.speed, c.newSpeed) << "speed " << c.speed << " code " << static_cast<int>(c.code);
    }
}

TEST(SpeedScroll, SpeedAboveTheRangeClampsToTheSlowerEndForEveryCodeButThumbRelease)
{
    for (const uint16_t speed : {uint16_t{110}, uint16_t{500}, uint16_t{65535}}) {
        for (Scroll code : {Scroll::LineLeft, Scroll::LineRight, Scroll::PageLeft, Scroll::PageRight, Scroll::Other}) {
            const SpeedScroll r = ScrollSpeed(speed, code, 50);
            SCOPED_TRACE(testing::Message() << "speed " << speed << " code " << static_cast<int>(code));
            EXPECT_TRUE(r.changed);
            EXPECT_EQ(r.position, 1);
            EXPECT_EQ(r.speed, 99);
        }
        const SpeedScroll released = ScrollSpeed(speed, Scroll::ThumbPosition, 50);
        EXPECT_TRUE(released.changed);
        EXPECT_EQ(released.position, 50);
        EXPECT_EQ(released.speed, 50);
    }
}

// The configuration dialog's tab order of the fields it refuses: the wasp's come first.
const SettingId kTabOrder[] = {kWaspVelocitySetting, kWaspAccelerationSetting, kBeeVelocitySetting,
                               kBeeAccelerationSetting, kBeeCountSetting};

TEST(UnusableSettings, RefusesExactlyWhatTheGuardWouldChange)
{
    struct Case {
        uint32_t waspAcceleration;
        uint32_t beeCount;
        const char* refused;
    };
    const Case cases[] = {
        {5, 30, nullptr},
        {1, 1, nullptr},
        {1, kMaxBeeCount, nullptr},
        // Read as unsigned: 4294967295 is a (negative) wasp acceleration the guard passes.
        {4294967295u, 30, nullptr},
        {0, 30, "WaspAcceleration"},
        {5, 0, "BeeCount"},
        {5, kMaxBeeCount + 1, "BeeCount"},
        {5, 4294967295u, "BeeCount"},
        // Both unusable: the wasp's field comes first in the tab order.
        {0, 0, "WaspAcceleration"},
    };
    for (const Case& c : cases) {
        SaverSettings s = DefaultSettings();
        s.WaspAcceleration = static_cast<int32_t>(c.waspAcceleration);
        s.BeeCount = static_cast<int32_t>(c.beeCount);
        const SettingField* refused = FirstUnusableSetting(s, kTabOrder, 5);
        EXPECT_STREQ(refused != nullptr ? refused->key : nullptr, c.refused) << c.waspAcceleration << " " << c.beeCount;
        SaverSettings guarded = s;
        GuardSettings(guarded);
        EXPECT_EQ(refused == nullptr, guarded.WaspAcceleration == s.WaspAcceleration && guarded.BeeCount == s.BeeCount);
    }
}

TEST(UnusableSettings, OtherFieldsAreNeverRefused)
{
    const SaverSettings zeros = {0, 0, 0, 1, 1, 0, 0};
    EXPECT_EQ(FirstUnusableSetting(zeros, kTabOrder, 5), nullptr);
    const SaverSettings huge = {65535, -1, -1, 1, 1, -1, -1};
    EXPECT_EQ(FirstUnusableSetting(huge, kTabOrder, 5), nullptr);
}

// The refusals' words, shared by the dialog, the page's panel and the settings window; a
// buffer too small gets the message cut, always terminated, and the whole length back.
TEST(UnusableSettings, RefusalMessages)
{
    char text[80];
    const struct {
        SettingId setting;
        const char* message;
    } cases[] = {
        {kBeeCountSetting, "Number of bees must be from 1 to 10000."},
        {kWaspAccelerationSetting, "Wasp acceleration must be 1 or more."},
        {kBeeVelocitySetting, "Bee velocity must be 0 or more."},
        {kSpeedSetting, "Frame interval must be from 0 to 65535."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatSettingRefusal(kSettingFields[c.setting], text, sizeof text), std::strlen(c.message));
        EXPECT_STREQ(text, c.message);
    }
    EXPECT_EQ(FormatRangeRefusal("Idle time", 1, 4294967295u, text, sizeof text), 39u);
    EXPECT_STREQ(text, "Idle time must be from 1 to 4294967295.");
    char small[8];
    EXPECT_EQ(FormatSettingRefusal(kSettingFields[kBeeCountSetting], small, sizeof small), 39u);
    EXPECT_STREQ(small, "Number ");
}

}  // namespace
