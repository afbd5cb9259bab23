// The native program's command line: modes, the settings' options and the values they
// accept, the run controls, and what ends the parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saver/linux_command_line.h"

namespace {

OptionsResult Parse(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "brimblet");
    return ParseProgramOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(ProgramOptions, PickTheModeTheLastModeOptionWinning)
{
    struct Case { std::vector<const char*> arguments; ProgramMode mode; uint32_t windowId; };
    const Case cases[] = {
        {{}, ProgramMode::Window, 0},
        {{"--window"}, ProgramMode::Window, 0},
        {{"-window"}, ProgramMode::Window, 0},
        {{"--fullscreen"}, ProgramMode::FullScreen, 0},
        {{"--root"}, ProgramMode::Root, 0},
        {{"-root"}, ProgramMode::Root, 0},
        {{"--window-id", "0x1a00005"}, ProgramMode::WindowId, 0x1a00005},
        {{"-window-id", "4194311"}, ProgramMode::WindowId, 4194311},
        {{"--root", "--fullscreen"}, ProgramMode::FullScreen, 0},
        {{"--window-id", "7", "-root"}, ProgramMode::Root, 7},
    };
    for (const Case& c : cases) {
        const OptionsResult r = Parse(c.arguments);
        ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
        EXPECT_EQ(r.options.mode, c.mode) << c.arguments.size();
        EXPECT_EQ(r.options.windowId, c.windowId);
    }
}

TEST(ProgramOptions, WithoutSettingOptionsTheSettingsAreTheDefaults)
{
    const OptionsResult r = Parse({"--root"});
    const SaverSettings defaults = DefaultSettings();
    for (const SettingField& field : kSettingFields)
        EXPECT_EQ(SettingValue(r.options.settings, field), SettingValue(defaults, field)) << field.key;
    EXPECT_FALSE(r.options.seeded);
    EXPECT_FALSE(r.options.frameLimited);
    EXPECT_FALSE(r.options.showFps);
}

// The values the Windows settings guard leaves alone, and no others.
TEST(ProgramOptions, SettingsTakeExactlyTheValuesUsableOnWindows)
{
    struct Case { const char* option; uint32_t minimum, maximum; SettingId setting; };
    const Case cases[] = {
        {"--speed", 0, 65535, kSpeedSetting},
        {"--bee-count", 1, 10000, kBeeCountSetting},
        {"--bee-velocity", 0, 4294967295u, kBeeVelocitySetting},
        {"--bee-acceleration", 0, 4294967295u, kBeeAccelerationSetting},
        {"--wasp-velocity", 0, 4294967295u, kWaspVelocitySetting},
        {"--wasp-acceleration", 1, 4294967295u, kWaspAccelerationSetting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string range = "from " + std::to_string(c.minimum) + " to " + std::to_string(c.maximum);
        for (uint32_t value : {c.minimum, c.maximum, c.minimum + (c.maximum - c.minimum) / 2}) {
            const std::string text = std::to_string(value);
            const OptionsResult r = Parse({c.option, text.c_str()});
            ASSERT_EQ(r.verdict, OptionsVerdict::Run) << text;
            EXPECT_EQ(SettingValue(r.options.settings, kSettingFields[c.setting]), value);
        }
        std::vector<std::string> refused = {"", "abc", "-1", "+5", " 5", "5 ", "0x10", "4294967296",
                                            std::to_string(c.maximum + 1ull)};
        if (c.minimum > 0) refused.push_back(std::to_string(c.minimum - 1));
        for (const std::string& text : refused) {
            const OptionsResult r = Parse({c.option, text.c_str()});
            EXPECT_EQ(r.verdict, OptionsVerdict::RefusedValue) << "'" << text << "'";
            EXPECT_EQ(r.message, std::string(c.option) + " takes a number " + range + ", not '" + text + "'");
        }
        const OptionsResult missing = Parse({"--fps", c.option});
        EXPECT_EQ(missing.verdict, OptionsVerdict::RefusedValue);
        EXPECT_EQ(missing.message, std::string(c.option) + " needs a number " + range);
    }
}

TEST(ProgramOptions, ClearTurnsClsOnAndNoClearOff)
{
    EXPECT_EQ(Parse({"--no-clear"}).options.settings.Cls, 0);
    EXPECT_EQ(Parse({"--no-clear", "--clear"}).options.settings.Cls, 1);
    EXPECT_EQ(Parse({"--clear", "--no-clear"}).options.settings.Cls, 0);
}

TEST(ProgramOptions, RunControls)
{
    const OptionsResult r = Parse({"--seed", "4294967295", "--frames", "0", "--fps", "--bee-count", "10000"});
    ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
    EXPECT_TRUE(r.options.seeded);
    EXPECT_EQ(r.options.seed, 4294967295u);
    EXPECT_TRUE(r.options.frameLimited);
    EXPECT_EQ(r.options.frameLimit, 0u);
    EXPECT_TRUE(r.options.showFps);
    EXPECT_EQ(r.options.settings.BeeCount, 10000);

    EXPECT_EQ(Parse({"--seed", "x"}).verdict, OptionsVerdict::RefusedValue);
    EXPECT_EQ(Parse({"--frames", "-3"}).message, "--frames takes a number from 0 to 4294967295, not '-3'");
    EXPECT_EQ(Parse({"--window-id", "0xZ"}).message, "--window-id takes a window id, decimal or 0x-hex, not '0xZ'");
    EXPECT_EQ(Parse({"-window-id"}).message, "-window-id needs a window id, decimal or 0x-hex");
}

TEST(ProgramOptions, TheParseEndsAtHelpVersionOrTheFirstUnknownOption)
{
    struct Case { std::vector<const char*> arguments; OptionsVerdict verdict; const char* message; };
    const Case cases[] = {
        {{"--help"}, OptionsVerdict::Help, ""},
        {{"--root", "--help", "--bogus"}, OptionsVerdict::Help, ""},
        {{"--version"}, OptionsVerdict::Version, ""},
        {{"--bogus", "--help"}, OptionsVerdict::UnknownOption, "unknown option '--bogus'"},
        // Single dashes only for the screen-saver daemon's own spellings.
        {{"-fullscreen"}, OptionsVerdict::UnknownOption, "unknown option '-fullscreen'"},
        {{"-speed", "5"}, OptionsVerdict::UnknownOption, "unknown option '-speed'"},
        {{"--speed=5"}, OptionsVerdict::UnknownOption, "unknown option '--speed=5'"},
        {{"root"}, OptionsVerdict::UnknownOption, "unknown option 'root'"},
        {{"--cls"}, OptionsVerdict::UnknownOption, "unknown option '--cls'"},
        {{"--bee-count", "0", "--help"}, OptionsVerdict::RefusedValue,
         "--bee-count takes a number from 1 to 10000, not '0'"},
    };
    for (const Case& c : cases) {
        const OptionsResult r = Parse(c.arguments);
        EXPECT_EQ(r.verdict, c.verdict) << c.arguments[0];
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(ProgramOptions, UsageNamesEverySettingWithItsRangeAndDefault)
{
    const std::string usage = ProgramUsage();
    for (const char* line : {"--speed MS               Frame interval, from 0 to 65535 (default 15)",
                             "--bee-count N            Number of bees, from 1 to 10000 (default 30)",
                             "--wasp-acceleration N    Wasp acceleration, from 1 to 4294967295 (default 5)",
                             "--clear, --no-clear", "--window-id ID", "--seed N", "--frames N", "--fps"})
        EXPECT_NE(usage.find(line), std::string::npos) << line;
}

TEST(ParseWindowIdTest, DecimalOrHexWithinThirtyTwoBits)
{
    struct Case { const char* text; bool accepted; uint32_t id; };
    const Case cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"0x1A", true, 0x1A},
        {"0XfF", true, 0xFF},
        {"4294967295", true, 0xFFFFFFFF},
        {"0xFFFFFFFF", true, 0xFFFFFFFF},
        {"", false, 0},
        {"0x", false, 0},
        {"4294967296", false, 0},
        {"0x100000000", false, 0},
        {"-1", false, 0},
        {"12a", false, 0},
        {"0x1g", false, 0},
        {" 1", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        EXPECT_EQ(ParseWindowId(c.text, id), c.accepted) << "'" << c.text << "'";
        if (c.accepted) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
}

}  // namespace
