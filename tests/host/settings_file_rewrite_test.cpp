// The settings window's writing back into the settings file: the values it changes land in
// their own lines, every other byte stays, the file reads back with the new values, and
// it has no more warnings than before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saver/settings_file_rewrite.h"

namespace {

// The byte order mark that some editors begin a file with.
const std::string kMark = "\xEF\xBB\xBF";

// A refusal is reported with its reason through a non-fatal check, so the caller's comparison
// still runs on whatever text came back and the test shows both failures.
std::string Rewritten(const std::string& text, const std::vector<SettingsFileChange>& changes)
{
    const SettingsFileRewrite r = RewriteSettingsText(text, changes);
    EXPECT_FALSE(r.refused) << r.why;
    return r.text;
}

// Reads the text as a settings file and keeps only how many lines drew a warning; the options it
// gives are dropped.
size_t WarningCount(const std::string& text)
{
    std::vector<SettingsFileWarning> warnings;
    SettingsOfText(text, &warnings);
    return warnings.size();
}

TEST(SettingsFileRewrite, AHandWrittenFileKeepsWhatTheWindowDoesNotOwn)
{
    const std::string text =
        "# My bees\n"
        "speed = 20   # a bit slower\n"
        "\n"
        "  bee-count=100\n"
        "colour = blue\n"
        "clear = no\n";
    // Speed, bee-count and clear have lines, so only their values change: the trailing comment,
    // the indent and the missing blanks around the equals sign stay. Wasp-velocity and idle have
    // none and are added at the end. A clear value of 1 is written as yes.
    const std::string expected =
        "# My bees\n"
        "speed = 5   # a bit slower\n"
        "\n"
        "  bee-count=400\n"
        "colour = blue\n"
        "clear = yes\n"
        "wasp-velocity = 20\n"
        "idle = 600\n";
    EXPECT_EQ(Rewritten(text, {{kSpeedSetting, 5},
                               {kBeeCountSetting, 400},
                               {kWaspVelocitySetting, 20},
                               {kClsSetting, 1},
                               {kIdleOrigin, 600},
                               {kBeeAccelerationSetting, 3}}),  // the default, as the file has it
              expected);
    // The same count as the text had before: neither the replaced values nor the two added lines
    // may draw a warning of their own.
    EXPECT_EQ(WarningCount(expected), 1u);  // the unknown colour, as before
}

TEST(SettingsFileRewrite, WhereEachValueGoes)
{
    // Each case is a whole file before and after, compared byte by byte, so a lost blank, line end
    // or comment fails as surely as a wrong value.
    const struct {
        const char* what;
        std::string text;
        std::vector<SettingsFileChange> changes;
        std::string expected;
    } cases[] = {
        {"a value in effect already changes nothing, however it is written",
         "bee-count = 0030\nclear = no\n",
         {{kBeeCountSetting, 30}, {kClsSetting, 0}, {kSpeedSetting, 15}},
         "bee-count = 0030\nclear = no\n"},
        {"a value back to its default stays in its line",
         "bee-count = 40\n",
         {{kBeeCountSetting, 30}},
         "bee-count = 30\n"},
        {"a refused value is replaced", "bee-count = 0 # none\n", {{kBeeCountSetting, 40}}, "bee-count = 40 # none\n"},
        {"the line that applies, not a refused one before it",
         "bee-count = 0\nbee-count = 50\n",
         {{kBeeCountSetting, 60}},
         "bee-count = 0\nbee-count = 60\n"},
        {"the line that applies, not a repeated one after it",
         "bee-count = 40\nbee-count = 50\n",
         {{kBeeCountSetting, 60}},
         "bee-count = 60\nbee-count = 50\n"},
        {"an empty value",
         "speed =\nbee-count =  # later\n",
         {{kSpeedSetting, 5}, {kBeeCountSetting, 9}},
         "speed = 5\nbee-count = 9 # later\n"},
        {"a last line without a line feed", "bee-count = 40", {{kIdleOrigin, 600}}, "bee-count = 40\nidle = 600\n"},
        {"CRLF line ends",
         "bee-count = 40\r\n",
         {{kBeeCountSetting, 50}, {kIdleOrigin, 600}},
         "bee-count = 50\r\nidle = 600\r\n"},
        {"an empty file", "", {{kBeeCountSetting, 40}, {kClsSetting, 0}}, "bee-count = 40\nclear = no\n"},
        {"blanks and tabs around the value",
         "\twasp-velocity\t=\t7\t# slow\n",
         {{kWaspVelocitySetting, 4294967295u}},
         "\twasp-velocity\t=\t4294967295\t# slow\n"},
        {"a line that is no setting keeps its place",
         "speed 5\nspeed = 9\n",
         {{kSpeedSetting, 7}},
         "speed 5\nspeed = 7\n"},
        {"a byte order mark stays, and the first line after it is the setting's",
         kMark + "bee-count = 40\r\n",
         {{kBeeCountSetting, 50}, {kIdleOrigin, 600}},
         kMark + "bee-count = 50\r\nidle = 600\r\n"},
        {"a file of only a byte order mark", kMark, {{kClsSetting, 0}}, kMark + "clear = no\n"},
    };
    // Where a setting has several lines, the one in effect must be edited. With 40 then 50, the
    // first applies and becomes 60; changing the second would leave 40 in force. With 0 then 50,
    // the 0 is refused, so the second changes.
    for (const auto& c : cases) EXPECT_EQ(Rewritten(c.text, c.changes), c.expected) << c.what;
}

// Whatever the file holds, the rewritten one gives the values asked for, keeps the others,
// and has no more warnings.
TEST(SettingsFileRewrite, ReadsBackWithTheValuesAndNoMoreWarnings)
{
    // The third file has refused values, a repeated speed and no usable bee-count, so a rewrite
    // has to pick the right line among several bad ones.
    const std::string files[] = {
        "",
        "# only a comment",
        "bee-count = 0\nbee-count = 20000\nspeed = x\nspeed = 8\nspeed = 9\nclear = maybe\n",
        "idle = 0\nidle = 60\nunknown = 3\nno equals here\nwasp-acceleration = 0\n",
        "clear = yes\r\nbee-velocity = 1\r\n= 4\r\n",
        kMark + "speed = 3\nbee-count = 0\n",
    };
    // The last set holds the defaults: it asks nothing of the empty file, but must still overwrite
    // a line such as speed = 3. No set names lock, which therefore has to come through unchanged.
    const std::vector<SettingsFileChange> changeSets[] = {
        {{kBeeCountSetting, 77}},
        {{kSpeedSetting, 0}, {kClsSetting, 0}, {kIdleOrigin, 120}, {kWaspAccelerationSetting, 4}},
        {{kSpeedSetting, 15},
         {kBeeAccelerationSetting, 3},
         {kBeeVelocitySetting, 12},
         {kBeeCountSetting, 30},
         {kWaspAccelerationSetting, 5},
         {kWaspVelocitySetting, 12},
         {kClsSetting, 1},
         {kIdleOrigin, 300}},
    };
    for (const std::string& file : files) {
        const ProgramOptions before = SettingsOfText(file);
        for (const auto& changes : changeSets) {
            const std::string text = Rewritten(file, changes);
            std::vector<SettingsFileWarning> warnings;
            const ProgramOptions after = SettingsOfText(text, &warnings);
            // Fewer warnings are allowed, since replacing a refused value removes its warning:
            // bee-count = 0 in the last file draws one, and bee-count = 77 in its place draws
            // none.
            EXPECT_LE(warnings.size(), WarningCount(file)) << file << "\n->\n" << text;
            for (int row = 0; row < kOriginCount; ++row) {
                // A row that no change names must keep the value it had before, whether that came
                // from a line or from the default.
                uint32_t wanted = SettingsFileValue(before, row);
                for (const SettingsFileChange& change : changes)
                    if (change.row == row) wanted = change.value;
                EXPECT_EQ(SettingsFileValue(after, row), wanted) << SettingsFileName(row) << " in\n" << text;
            }
        }
    }
}

TEST(SettingsFileRewrite, FilesLeftAsTheyAre)
{
    const std::string binary("bee-count = 9\n\x01\x02\n", 16);
    SettingsFileRewrite r = RewriteSettingsText(binary, {{kBeeCountSetting, 40}});
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.why, "it is left as it is, not a text file (a control character) on line 2");

    // One byte over the limit and nothing but a comment, so size is the only ground for refusing
    // it.
    std::string large(kLargestSettingsFile + 1, '#');
    r = RewriteSettingsText(large, {{kBeeCountSetting, 40}});
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.why, "it is left as it is, larger than 64 KiB");

    // A file that the new line would take past the largest size.
    large.resize(kLargestSettingsFile - 4);
    // The text is 4 bytes under the limit. The addition needs 16: a line feed to end the comment,
    // then the 15 bytes of "bee-count = 40" and its own line feed. That would end 12 bytes over.
    r = RewriteSettingsText(large, {{kBeeCountSetting, 40}});
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.why, "it is left as it is, since it would grow larger than 64 KiB");
    // 30 is the default and so already in effect; no line is added and the size stays as it was.
    EXPECT_FALSE(RewriteSettingsText(large, {{kBeeCountSetting, 30}}).refused);  // nothing to add

    // A byte order mark is not counted, as the program does not count it.
    const std::string marked = kMark + std::string(kLargestSettingsFile - 16, '#') + "\n";  // 64 KiB with the new line
    // Without the mark the result is exactly the limit, which is still allowed: the limit less 16,
    // plus 1 for the line feed and 15 for the new line. Counting the mark's 3 bytes would refuse
    // it.
    EXPECT_FALSE(RewriteSettingsText(marked, {{kBeeCountSetting, 40}}).refused);
}

}  // namespace
