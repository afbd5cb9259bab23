// The Linux program's settings file: what its lines set, where each value came from, and
// the warnings of the lines that cannot be used, under the command line's settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saver/settings_file.h"
#include "program_options.h"

namespace {

std::string Warnings(const std::vector<SettingsFileWarning>& warnings)
{
    std::string text;
    for (const SettingsFileWarning& w : warnings) text += std::to_string(w.line) + ": " + w.why + "\n";
    return text;
}

TEST(SettingsFile, EveryNameTakesWhatItsOptionTakes)
{
    ProgramOptions options = OptionsOf({});
    const std::string text =
        "# Brimblet's settings\n"
        "speed = 0\n"
        "  bee-acceleration=40000  \n"
        "bee-velocity\t=\t7 # slower bees\n"
        "\n"
        "bee-count = 10000\r\n"
        "wasp-acceleration = 1\n"
        "wasp-velocity = 4294967295\n"
        "clear = no\n"
        "idle = 600\n"
        "lock = yes";
    EXPECT_EQ(Warnings(ApplySettingsText(text, options)), "");
    const SaverSettings& s = options.settings;
    EXPECT_EQ(s.speed, 0);
    EXPECT_EQ(s.BeeAcceleration, 40000);
    EXPECT_EQ(s.BeeVelocity, 7);
    EXPECT_EQ(s.BeeCount, 10000);
    EXPECT_EQ(s.WaspAcceleration, 1);
    EXPECT_EQ(s.WaspVelocity, -1);
    EXPECT_EQ(s.Cls, 0);
    EXPECT_EQ(options.idleSeconds, 600u);
    EXPECT_TRUE(options.lockSession);
    EXPECT_EQ(options.mode, ProgramMode::Window);  // idle is the timeout, not the mode
    const uint32_t lines[kOriginCount] = {2, 3, 4, 6, 7, 8, 9, 10, 11};
    for (int row = 0; row < kOriginCount; ++row) {
        EXPECT_EQ(options.origins[row].source, SettingSource::File) << row;
        EXPECT_EQ(options.origins[row].line, lines[row]) << row;
    }
}

// Each line that cannot be used gets one warning naming its line and why; the rest applies
// and the setting keeps its default.
TEST(SettingsFile, LinesThatCannotBeUsed)
{
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"bees = 5", "unknown setting 'bees'"},
        {"Speed = 5", "unknown setting 'Speed'"},
        {"fullscreen = yes", "unknown setting 'fullscreen'"},
        {"seed = 5", "unknown setting 'seed'"},
        {"= 5", "unknown setting ''"},
        {"bee-count = 0", "bee-count takes a number from 1 to 10000, not '0'"},
        {"bee-count = 10001", "bee-count takes a number from 1 to 10000, not '10001'"},
        {"speed = 65536", "speed takes a number from 0 to 65535, not '65536'"},
        {"speed = -1", "speed takes a number from 0 to 65535, not '-1'"},
        {"speed = 0x10", "speed takes a number from 0 to 65535, not '0x10'"},
        {"speed = 1 5", "speed takes a number from 0 to 65535, not '1 5'"},
        {"speed =", "speed takes a number from 0 to 65535, not ''"},
        {"wasp-acceleration = 0", "wasp-acceleration takes a number from 1 to 4294967295, not '0'"},
        {"idle = 0", "idle takes a number from 1 to 4294967, not '0'"},
        {"clear = 1", "clear takes yes or no, not '1'"},
        {"clear = YES", "clear takes yes or no, not 'YES'"},
        {"lock = 1", "lock takes yes or no, not '1'"},
        {"speed 5", "not a 'name = value' line: 'speed 5'"},
        {"speed = = 5", "speed takes a number from 0 to 65535, not '= 5'"},
    };
    for (const auto& c : cases) {
        ProgramOptions options = OptionsOf({});
        const std::string text = std::string("bee-velocity = 9\n") + c.line + "\nwasp-velocity = 8\n";
        EXPECT_EQ(Warnings(ApplySettingsText(text, options)), std::string("2: ") + c.why + "\n") << c.line;
        EXPECT_EQ(options.settings.BeeVelocity, 9);
        EXPECT_EQ(options.settings.WaspVelocity, 8);
        for (int row :
             {int{kSpeedSetting}, int{kBeeCountSetting}, int{kWaspAccelerationSetting}, int{kClsSetting}, kIdleOrigin})
            EXPECT_EQ(options.origins[row].source, SettingSource::Default) << c.line;
        EXPECT_EQ(options.idleSeconds, kDefaultIdleSeconds);
    }
}

// A setting given twice keeps its first value; one refused before does not count.
TEST(SettingsFile, ASettingGivenTwice)
{
    ProgramOptions options = OptionsOf({});
    const auto warnings =
        ApplySettingsText("bee-count = 40\nspeed = x\nbee-count = 50\nspeed = 7\nspeed = 8\n", options);
    EXPECT_EQ(Warnings(warnings),
              "2: speed takes a number from 0 to 65535, not 'x'\n"
              "3: bee-count is set already on line 1: this line is not used\n"
              "5: speed is set already on line 4: this line is not used\n");
    EXPECT_EQ(options.settings.BeeCount, 40);
    EXPECT_EQ(options.settings.speed, 7);
}

// The command line wins over the file; the file's values are checked all the same.
TEST(SettingsFile, TheCommandLineWins)
{
    ProgramOptions options = OptionsOf({"--bee-count", "5", "--clear", "--idle", "20", "--no-lock"});
    const auto warnings =
        ApplySettingsText("bee-count = 70\nclear = no\nidle = 900\nspeed = 3\nbee-velocity = x\nlock = yes\n", options);
    EXPECT_EQ(Warnings(warnings), "5: bee-velocity takes a number from 0 to 4294967295, not 'x'\n");
    EXPECT_FALSE(options.lockSession);
    EXPECT_EQ(options.origins[kLockOrigin].source, SettingSource::CommandLine);
    EXPECT_EQ(options.settings.BeeCount, 5);
    EXPECT_EQ(options.settings.Cls, 1);
    EXPECT_EQ(options.idleSeconds, 20u);
    EXPECT_EQ(options.settings.speed, 3);
    EXPECT_EQ(options.origins[kBeeCountSetting].source, SettingSource::CommandLine);
    EXPECT_EQ(options.origins[kSpeedSetting].source, SettingSource::File);

    options = OptionsOf({"--idle"});  // without a number: the file's
    EXPECT_EQ(Warnings(ApplySettingsText("idle = 900\n", options)), "");
    EXPECT_EQ(options.idleSeconds, 900u);
}

// Junk and oversized files are refused whole, with one warning.
TEST(SettingsFile, FilesRefusedWhole)
{
    ProgramOptions options = OptionsOf({});
    const std::string binary(
        "bee-count = 9\n\x7f"
        "ELF\x02\x01\x01\0\0\0\xff\xfe\n",
        23);
    EXPECT_EQ(Warnings(ApplySettingsText(binary, options)),
              "2: not a text file (a control character): none of it is used\n");
    EXPECT_EQ(options.settings.BeeCount, 30);

    std::string large = "bee-count = 9\n";
    large += std::string(kLargestSettingsFile + 1 - large.size(), '#');
    EXPECT_EQ(Warnings(ApplySettingsText(large, options)), "0: larger than 64 KiB: none of it is used\n");
    large.pop_back();
    EXPECT_EQ(Warnings(ApplySettingsText(large, options)), "");
    EXPECT_EQ(options.settings.BeeCount, 9);
    // Letters beyond ASCII are text, in a comment as anywhere.
    EXPECT_EQ(Warnings(ApplySettingsText("# Bienen \xc3\xbc\nspeed = 4\n", options)), "");
}

// Some editors begin a file with a byte order mark: it is no part of the first name.
TEST(SettingsFile, AByteOrderMarkAtTheStartIsSkipped)
{
    ProgramOptions options = OptionsOf({});
    EXPECT_EQ(Warnings(ApplySettingsText("\xEF\xBB\xBF"
                                         "bee-count = 12\nspeed = 4\n",
                                         options)),
              "");
    EXPECT_EQ(options.settings.BeeCount, 12);
    EXPECT_EQ(options.origins[kBeeCountSetting].line, 1u);
    // Elsewhere it is what it is: part of a name.
    EXPECT_EQ(Warnings(ApplySettingsText("speed = 4\n\xEF\xBB\xBF"
                                         "bee-count = 13\n",
                                         options)),
              "2: unknown setting '\xEF\xBB\xBF"
              "bee-count'\n");
}

TEST(SettingsFile, TheReportSaysWhereEachValueCameFrom)
{
    ProgramOptions options = OptionsOf({"--speed", "9"});
    ApplySettingsText("\nbee-count = 70\nclear = no\n\nlock = yes\n", options);
    EXPECT_EQ(SettingsReport(options, "/home/b/.config/brimblet/brimblet.conf", true),
              "# settings file: /home/b/.config/brimblet/brimblet.conf\n"
              "speed = 9                     # command line\n"
              "bee-acceleration = 3          # default\n"
              "bee-velocity = 12             # default\n"
              "bee-count = 70                # /home/b/.config/brimblet/brimblet.conf:2\n"
              "wasp-acceleration = 5         # default\n"
              "wasp-velocity = 12            # default\n"
              "clear = no                    # /home/b/.config/brimblet/brimblet.conf:3\n"
              "idle = 300                    # default\n"
              "lock = yes                    # /home/b/.config/brimblet/brimblet.conf:5\n");
    // The report reads back as a settings file giving the same values.
    ProgramOptions again = OptionsOf({});
    EXPECT_EQ(Warnings(ApplySettingsText(SettingsReport(options, "f", true), again)), "");
    EXPECT_EQ(again.settings.speed, 9);
    EXPECT_EQ(again.settings.BeeCount, 70);
    EXPECT_EQ(again.settings.Cls, 0);
    EXPECT_TRUE(again.lockSession);
}

// Without a file the report's first line still names the one it looked for, or why there
// was none.
TEST(SettingsFile, TheReportNamesTheFileLookedFor)
{
    const struct {
        std::vector<const char*> arguments;
        const char* file;
        bool found;
        const char* first;
    } cases[] = {
        {{},
         "/home/b/.config/brimblet/brimblet.conf",
         false,
         "# settings file: /home/b/.config/brimblet/brimblet.conf (no such file)"},
        {{}, "", false, "# settings file: none (no HOME, and no absolute XDG_CONFIG_HOME)"},
        {{"--no-config"}, "", false, "# settings file: none (--no-config)"},
    };
    for (const auto& c : cases) {
        const std::string report = SettingsReport(OptionsOf(c.arguments), c.file, c.found);
        EXPECT_EQ(report.substr(0, report.find('\n')), c.first);
    }
}

// A path from the environment or the command line reaches stderr and the report escaped, so
// that no escape sequence in a folder's name acts on the terminal and no line feed in it
// forges a line; and whole, so that it still names the file.
TEST(SettingsFile, ThePathIsShownEscapedAndWhole)
{
    const std::string folder = "/home/b/\x1b]0;owned\x07\nbrimblet: forged\x9b/" + std::string(60, 'f');
    const std::string shown = "/home/b/\\x1b]0;owned\\x07\\nbrimblet: forged\\x9b/" + std::string(60, 'f');
    EXPECT_EQ(SettingsWarningText(folder + "/b.conf", {3, "unknown setting 'bees'"}),
              shown + "/b.conf:3: unknown setting 'bees'");
    EXPECT_EQ(SettingsWarningText(folder, {0, "no such file"}), shown + ": no such file");
    ProgramOptions options = OptionsOf({});
    ApplySettingsText("bee-count = 70\n", options);
    const std::string report = SettingsReport(options, folder, true);
    EXPECT_NE(report.find("# settings file: " + shown + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("# " + shown + ":1\n"), std::string::npos) << report;
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
    EXPECT_EQ(report.find('\x9b'), std::string::npos);
}

}  // namespace
