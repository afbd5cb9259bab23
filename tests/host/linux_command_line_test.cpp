// The native program's command line: modes, the settings' options and the values they
// accept, the run controls, and what ends the parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saver/linux_command_line.h"

namespace {

// Checks how a list of command-line arguments becomes a verdict, a set of options and a message.
// Parse puts the program's name in front of a test's arguments, runs the parser and returns its
// OptionsResult. Many tests walk a table of cases through it and compare the message in full, so a
// reworded message has to be changed here too. Others call ParseWindowId, EchoedArgument,
// EchoedPath, ProgramUsage and ChooseBackend directly. The tests share no state, so they can run
// in any order.
OptionsResult Parse(std::vector<const char*> arguments)
{
    // The vector came by value, so the insert changes a copy and leaves the caller's table alone.
    // The name fills the place of argv[0]; without it the first real option would stand there and
    // not be read as an option.
    arguments.insert(arguments.begin(), "brimblet");
    // Unlike main's argv, this array has no null pointer after its last entry, so the parser has
    // to go by the count.
    return ParseProgramOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(ProgramOptions, PickTheMode)
{
    // The modes that take no window expect id 0 and an empty text. For the others the text is kept
    // as typed beside its value: "0X00ff" gives 0xff, with the capital X and the zeros still in
    // the text.
    struct Case {
        std::vector<const char*> arguments;
        ProgramMode mode;
        uint32_t windowId;
        const char* idText;
    };
    const Case cases[] = {
        {{}, ProgramMode::Window, 0, ""},
        {{"--window"}, ProgramMode::Window, 0, ""},
        {{"-window"}, ProgramMode::Window, 0, ""},
        {{"--fullscreen"}, ProgramMode::FullScreen, 0, ""},
        {{"-fullscreen"}, ProgramMode::FullScreen, 0, ""},
        {{"--root"}, ProgramMode::Root, 0, ""},
        {{"-root"}, ProgramMode::Root, 0, ""},
        {{"--window-id", "0x1a00005"}, ProgramMode::WindowId, 0x1a00005, "0x1a00005"},
        {{"-window-id", "4194311"}, ProgramMode::WindowId, 4194311, "4194311"},
        {{"--window-id=0X00ff"}, ProgramMode::WindowId, 0xff, "0X00ff"},
    };
    for (const Case& c : cases) {
        const OptionsResult r = Parse(c.arguments);
        // A refused parse ends the test here and prints its message, so the checks below look only
        // at options from a parse that went through.
        ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
        EXPECT_EQ(r.options.mode, c.mode) << c.arguments.size();
        EXPECT_EQ(r.options.windowId, c.windowId);
        EXPECT_EQ(r.options.windowIdText, c.idText);
    }
}

// Two modes cannot both be meant, so none of them wins: the second is refused; and so with
// two display systems.
TEST(ProgramOptions, ASecondModeOrDisplaySystemIsRefused)
{
    struct Case {
        std::vector<const char*> arguments;
        const char* message;
    };
    // The message gives the later option as it was typed, with one dash or two but without a
    // joined value, and the earlier one by its two-dash name: -fullscreen and then --window-id=7
    // reads "--window-id after --fullscreen". Repeating the same mode is refused as well, even
    // --window, which is also the mode without options.
    const Case cases[] = {
        {{"--root", "--fullscreen"}, "--fullscreen after --root: one mode at a time"},
        {{"--window-id", "7", "-root"}, "-root after --window-id: one mode at a time"},
        {{"-fullscreen", "--window-id=7"}, "--window-id after --fullscreen: one mode at a time"},
        {{"--window", "--window"}, "--window after --window: one mode at a time"},
        {{"--idle", "60", "-fullscreen"}, "-fullscreen after --idle: one mode at a time"},
        {{"--root", "--idle=60"}, "--idle after --root: one mode at a time"},
        {{"--x11", "--wayland"}, "--wayland after --x11: one display system at a time"},
        {{"-wayland", "--fps", "-x11"}, "-x11 after --wayland: one display system at a time"},
        {{"--x11", "--x11"}, "--x11 after --x11: one display system at a time"},
    };
    for (const Case& c : cases) {
        const OptionsResult r = Parse(c.arguments);
        EXPECT_EQ(r.verdict, OptionsVerdict::RefusedValue);
        EXPECT_EQ(r.message, c.message);
    }
}

// Each option with one dash or two, its value apart or joined on with "=".
TEST(ProgramOptions, EveryOptionAsPeopleTypeIt)
{
    // The same six options in two-dash, one-dash and mixed joined form must give the same result,
    // so one set of checks serves all three lists. The temporary outer vector lives until the loop
    // ends.
    for (const std::vector<const char*>& arguments : std::vector<std::vector<const char*>>{
             {"--bee-count", "77", "--seed", "5", "--frames", "9", "--fps", "--unpaced", "--no-clear"},
             {"-bee-count", "77", "-seed", "5", "-frames", "9", "-fps", "-unpaced", "-no-clear"},
             {"--bee-count=77", "-seed=5", "--frames=9", "-fps", "--unpaced", "-no-clear"}}) {
        const OptionsResult r = Parse(arguments);
        ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
        EXPECT_EQ(r.options.settings.BeeCount, 77);
        EXPECT_EQ(r.options.seed, 5u);
        EXPECT_EQ(r.options.frameLimit, 9u);
        EXPECT_TRUE(r.options.showFps);
        EXPECT_TRUE(r.options.unpaced);
        EXPECT_EQ(r.options.settings.Cls, 0);
    }
    // Going through the table of settings covers a new row without a new case here, provided its
    // option takes a number.
    for (const SettingField& field : kSettingFields) {
        // Clear is set by a pair of options without a value, so its row cannot be tried with "=".
        // The address comparison works because the loop binds a reference; the address of a copy
        // would never match.
        if (&field == &kSettingFields[kClsSetting]) continue;
        const std::string joined = "-" + std::string(field.option) + "=" + std::to_string(field.maximum);
        const OptionsResult r = Parse({joined.c_str()});
        ASSERT_EQ(r.verdict, OptionsVerdict::Run) << joined << ": " << r.message;
        // The largest value is the telling one: 4294967295 would not survive a parse through a
        // signed 32-bit number.
        EXPECT_EQ(SettingValue(r.options.settings, field), field.maximum) << joined;
    }
}

TEST(ProgramOptions, WithoutSettingOptionsTheSettingsAreTheDefaults)
{
    const OptionsResult r = Parse({"--root"});
    const SaverSettings defaults = DefaultSettings();
    // The comparison is with DefaultSettings, not with written numbers, so a changed default does
    // not fail here; the usage test further down is the one that spells defaults out.
    for (const SettingField& field : kSettingFields)
        EXPECT_EQ(SettingValue(r.options.settings, field), SettingValue(defaults, field)) << field.key;
    // Whether a seed or a frame limit was given is a flag of its own, because 0 is a valid number
    // of frames and could not also mean "not given".
    EXPECT_FALSE(r.options.seeded);
    EXPECT_FALSE(r.options.frameLimited);
    EXPECT_FALSE(r.options.showFps);
    EXPECT_FALSE(r.options.unpaced);
}

// The values the Windows settings guard leaves alone, and no others.
TEST(ProgramOptions, SettingsTakeExactlyTheValuesUsableOnWindows)
{
    // The limits are written out instead of read from kSettingFields, so that an accidental change
    // of that table fails here.
    struct Case {
        const char* option;
        uint32_t minimum, maximum;
        SettingId setting;
    };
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
        // Both ends and a value between them. The middle is taken from the difference because
        // minimum + maximum can wrap: 1 + 4294967295 is 0 in 32 bits. For the bees it is 1 + 9999
        // / 2 = 5000.
        for (uint32_t value : {c.minimum, c.maximum, c.minimum + (c.maximum - c.minimum) / 2}) {
            const std::string text = std::to_string(value);
            const OptionsResult r = Parse({c.option, text.c_str()});
            ASSERT_EQ(r.verdict, OptionsVerdict::Run) << text;
            EXPECT_EQ(SettingValue(r.options.settings, kSettingFields[c.setting]), value);
        }
        // The whole text has to be plain decimal digits: a sign, a space on either side or a hex
        // prefix is refused. The 1ull makes the last sum 64 bits wide; in 32 bits 4294967295 + 1
        // would wrap to 0, which is a valid value where the minimum is 0.
        std::vector<std::string> refused = {
            "", "abc", "-1", "+5", " 5", "5 ", "0x10", "4294967296", std::to_string(c.maximum + 1ull)};
        // Only a minimum above 0 has a number below it; 0 - 1 would wrap to 4294967295, the valid
        // maximum of some settings.
        if (c.minimum > 0) refused.push_back(std::to_string(c.minimum - 1));
        for (const std::string& text : refused) {
            const OptionsResult r = Parse({c.option, text.c_str()});
            EXPECT_EQ(r.verdict, OptionsVerdict::RefusedValue) << "'" << text << "'";
            EXPECT_EQ(r.message, std::string(c.option) + " takes a number " + range + ", not '" + text + "'");
        }
        // The option stands last, so there is no argument left to be its value. That reads "needs
        // a number", while a value that is there but wrong reads "takes a number ..., not ...".
        const OptionsResult missing = Parse({"--fps", c.option});
        EXPECT_EQ(missing.verdict, OptionsVerdict::RefusedValue);
        EXPECT_EQ(missing.message, std::string(c.option) + " needs a number " + range);
        // An "=" with nothing after it is an empty value, not a missing one, and gets the second
        // wording.
        const std::string empty = std::string(c.option) + "=";
        EXPECT_EQ(Parse({empty.c_str()}).message, std::string(c.option) + " takes a number " + range + ", not ''");
    }
}

TEST(ProgramOptions, ClearTurnsClsOnAndNoClearOff)
{
    EXPECT_EQ(Parse({"--no-clear"}).options.settings.Cls, 0);
    // Here the last one wins, unlike the modes, where a second one is refused.
    EXPECT_EQ(Parse({"--no-clear", "--clear"}).options.settings.Cls, 1);
    EXPECT_EQ(Parse({"--clear", "--no-clear"}).options.settings.Cls, 0);
}

// The lock is off by default; the last of --lock and --no-lock wins.
TEST(ProgramOptions, LockAndNoLock)
{
    EXPECT_FALSE(Parse({"--idle"}).options.lockSession);
    EXPECT_EQ(Parse({"--idle"}).options.origins[kLockOrigin].source, SettingSource::Default);
    EXPECT_TRUE(Parse({"--idle", "--lock"}).options.lockSession);
    EXPECT_TRUE(Parse({"-no-lock", "-lock"}).options.lockSession);
    const OptionsResult r = Parse({"--lock", "--no-lock"});
    EXPECT_FALSE(r.options.lockSession);
    // --no-lock leaves the same value as the default, so only the origin shows that the command
    // line asked for it.
    EXPECT_EQ(r.options.origins[kLockOrigin].source, SettingSource::CommandLine);
    EXPECT_EQ(Parse({"--lock=yes"}).message, "--lock takes no value");
}

TEST(ProgramOptions, RunControls)
{
    // The seed is at the top of its 32-bit range, and a limit of 0 frames still counts as a limit.
    const OptionsResult r = Parse({"--seed", "4294967295", "--frames", "0", "--fps", "--bee-count", "10000"});
    ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
    EXPECT_TRUE(r.options.seeded);
    EXPECT_EQ(r.options.seed, 4294967295u);
    EXPECT_TRUE(r.options.frameLimited);
    EXPECT_EQ(r.options.frameLimit, 0u);
    EXPECT_TRUE(r.options.showFps);
    EXPECT_EQ(r.options.settings.BeeCount, 10000);

    EXPECT_EQ(Parse({"--seed", "x"}).verdict, OptionsVerdict::RefusedValue);
    // An option that must have a value takes the next argument whatever it looks like, so "-3" is
    // refused as a number and not reported as an unknown option.
    EXPECT_EQ(Parse({"--frames", "-3"}).message, "--frames takes a number from 0 to 4294967295, not '-3'");
    EXPECT_EQ(Parse({"--window-id", "0xZ"}).message, "--window-id takes a window id, decimal or 0x-hex, not '0xZ'");
    EXPECT_EQ(Parse({"-window-id"}).message, "-window-id needs a window id, decimal or 0x-hex");
}

TEST(ProgramOptions, TheParseEndsAtHelpVersionTheFirstUnknownOptionOrABadValue)
{
    struct Case {
        std::vector<const char*> arguments;
        OptionsVerdict verdict;
        const char* message;
    };
    // Arguments are read from left to right and the first that ends the parse decides: --help
    // before --bogus gives Help, after it UnknownOption. The short -h exists with one dash only.
    // --speed takes a following "--" as its value and refuses it, while --idle, whose number is
    // optional, leaves "--" to end the options. After "--" even an empty argument is one too many,
    // and the first such argument is the one named.
    const Case cases[] = {
        {{"--help"}, OptionsVerdict::Help, ""},
        {{"-help"}, OptionsVerdict::Help, ""},
        {{"-h"}, OptionsVerdict::Help, ""},
        {{"--root", "--help", "--bogus"}, OptionsVerdict::Help, ""},
        {{"--version"}, OptionsVerdict::Version, ""},
        {{"-version"}, OptionsVerdict::Version, ""},
        {{"--bogus", "--help"}, OptionsVerdict::UnknownOption, "unknown option '--bogus'"},
        {{"--h"}, OptionsVerdict::UnknownOption, "unknown option '--h'"},
        {{"---fps"}, OptionsVerdict::UnknownOption, "unknown option '---fps'"},
        {{"-"}, OptionsVerdict::UnknownOption, "unknown option '-'"},
        // "--" ends the options, and no other argument may follow it.
        {{"--"}, OptionsVerdict::Run, ""},
        {{"--fps", "--"}, OptionsVerdict::Run, ""},
        {{"--", "--fps"},
         OptionsVerdict::UnknownOption,
         "unexpected argument '--fps' after --: brimblet takes options only"},
        {{"--root", "--", "x", "y"},
         OptionsVerdict::UnknownOption,
         "unexpected argument 'x' after --: brimblet takes options only"},
        {{"--", ""}, OptionsVerdict::UnknownOption, "unexpected argument '' after --: brimblet takes options only"},
        {{"--idle", "--"}, OptionsVerdict::Run, ""},
        {{"--speed", "--"}, OptionsVerdict::RefusedValue, "--speed takes a number from 0 to 65535, not '--'"},
        {{"root"}, OptionsVerdict::UnknownOption, "unknown option 'root'"},
        {{"--cls"}, OptionsVerdict::UnknownOption, "unknown option '--cls'"},
        {{"--speed-=5"}, OptionsVerdict::UnknownOption, "unknown option '--speed-=5' (did you mean --speed?)"},
        {{"--bee-count", "0", "--help"},
         OptionsVerdict::RefusedValue,
         "--bee-count takes a number from 1 to 10000, not '0'"},
        {{"--fps=1"}, OptionsVerdict::RefusedValue, "--fps takes no value"},
        {{"-fullscreen=yes"}, OptionsVerdict::RefusedValue, "-fullscreen takes no value"},
        {{"--no-clear="}, OptionsVerdict::RefusedValue, "--no-clear takes no value"},
        // A value meant to turn the clear off points to the option that does.
        {{"--clear=no"}, OptionsVerdict::RefusedValue, "--clear takes no value (did you mean --no-clear?)"},
        {{"-clear=0"}, OptionsVerdict::RefusedValue, "-clear takes no value (did you mean --no-clear?)"},
        {{"--clear=off"}, OptionsVerdict::RefusedValue, "--clear takes no value (did you mean --no-clear?)"},
        {{"--clear=yes"}, OptionsVerdict::RefusedValue, "--clear takes no value"},
        {{"-x11=yes"}, OptionsVerdict::RefusedValue, "-x11 takes no value"},
    };
    for (const Case& c : cases) {
        const OptionsResult r = Parse(c.arguments);
        // The first argument labels a failure, so each case in this table needs at least one.
        EXPECT_EQ(r.verdict, c.verdict) << c.arguments[0];
        EXPECT_EQ(r.message, c.message);
    }
}

// A value or an argument of any length is echoed in at most a short line.
TEST(ProgramOptions, LongArgumentsAreEchoedCut)
{
    // Forty characters is the longest argument shown whole; a longer one keeps its beginning and
    // gets three dots and its full length.
    const std::string forty(40, '7');
    EXPECT_EQ(EchoedArgument(forty.c_str()), "'" + forty + "'");
    const std::string huge(100000, 'x');
    const std::string cut = "'" + std::string(40, 'x') + "...' (100000 characters)";
    EXPECT_EQ(EchoedArgument(huge.c_str()), cut);
    EXPECT_EQ(Parse({"--bee-count", huge.c_str()}).message, "--bee-count takes a number from 1 to 10000, not " + cut);
    // For a joined value only the part after "=" is echoed and counted, so the length is 100000
    // here as well.
    const std::string joined = "--speed=" + huge;
    EXPECT_EQ(Parse({joined.c_str()}).message, "--speed takes a number from 0 to 65535, not " + cut);
    // An unknown option is echoed with its dashes, and they count: two dashes and 38 letters fill
    // the 40, and the length is 100002.
    const std::string unknown = "--" + huge;
    EXPECT_EQ(Parse({unknown.c_str()}).message,
              "unknown option '--" + std::string(38, 'x') + "...' (100002 characters)");
}

// What a terminal would act on never reaches it raw: escape sequences, newlines, DEL and the
// C1 controls are shown escaped; a cut never splits a UTF-8 character.
TEST(ProgramOptions, ControlCharactersAreEchoedEscaped)
{
    // The cut is measured on the bytes given, before any escaping. With a newline as byte 41 the
    // forty letters stay and the newline is dropped unseen. With 39 letters and a two-byte
    // character the cut would fall inside that character, so it goes whole, and the length of 42
    // counts its two bytes.
    const std::string forty(40, 'x');
    // Some literals below are split in two because a hex escape takes in every hex digit that
    // follows it: "\x9b31" in one piece would be a single escape, not a byte followed by "31". In
    // a sequence broken off early its bytes are escaped one by one, and the ordinary letter after
    // them is kept.
    const struct {
        std::string given, echoed;
    } cases[] = {
        {"\x1b]0;owned\x07\x1b[2J", "'\\x1b]0;owned\\x07\\x1b[2J'"},
        {"a\nb\rc\td", "'a\\nb\\rc\\td'"},
        {"back\\slash \x7f", "'back\\\\slash \\x7f'"},
        {"csi \xc2\x9b and \xc2\xa0 \xc3\xa9", "'csi \\xc2\\x9b and \xc2\xa0 \xc3\xa9'"},
        // A lone C1 byte is a control on an 8-bit terminal; no byte outside well-formed
        // UTF-8 passes, while every well-formed character does.
        {"8-bit \x9b"
         "31m \x84 \x9d"
         "0;t\x9c",
         "'8-bit \\x9b31m \\x84 \\x9d0;t\\x9c'"},
        {"\xc3\x9b\xe2\x82\xac\xf0\x9f\x90\x9d \xed\x9f\xbf", "'\xc3\x9b\xe2\x82\xac\xf0\x9f\x90\x9d \xed\x9f\xbf'"},
        {"\xc0\x9b \xe0\x82\x9b \xed\xa0\x80 \xf4\x90\x80\x80 \xff\xc3",
         "'\\xc0\\x9b \\xe0\\x82\\x9b \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xff\\xc3'"},
        {"\xe2\x82"
         "x\x9b",
         "'\\xe2\\x82x\\x9b'"},
        {std::string(39, 'x') + "\xc3\xa9!", "'" + std::string(39, 'x') + "...' (42 characters)"},
        {forty + "\n", "'" + forty + "...' (41 characters)"},
        {std::string(30, '\n') + forty, "'" +
                                            [] {
                                                std::string n;
                                                // Thirty newlines use up 30 of the 40 bytes though
                                                // they are shown as 60 characters, which leaves room
                                                // for ten letters; the length is 30 + 40 = 70.
                                                for (int i = 0; i < 30; ++i) n += "\\n";
                                                return n;
                                            }() +
                                            std::string(10, 'x') + "...' (70 characters)"},
    };
    for (const auto& e : cases) EXPECT_EQ(EchoedArgument(e.given.c_str()), e.echoed) << e.given;
    // A refused value goes through the same escaping on its way into the parser's message.
    EXPECT_EQ(Parse({"--speed", "1\x1b[31m"}).message, "--speed takes a number from 0 to 65535, not '1\\x1b[31m'");
    // A cut after 40 bytes keeps whole characters, also next to bytes that are none.
    const std::string thirtyNine(39, 'x');
    // The lone byte is the 40th and has to stay, shown escaped. It has the form of a UTF-8
    // continuation byte, so a cut that merely stepped back over such bytes would lose it. The
    // three-byte character after it falls beyond the cut, and 39 + 1 + 3 makes 43.
    EXPECT_EQ(EchoedArgument((thirtyNine + "\x9b\xe2\x82\xac").c_str()),
              "'" + thirtyNine + "\\x9b...' (43 characters)");
}

// A path is escaped as an argument is, but shown whole, up to the longest path a file has.
TEST(ProgramOptions, PathsAreEchoedEscapedAndWhole)
{
    // Paths get no quotes around them, unlike arguments.
    EXPECT_EQ(EchoedPath("/home/b/\x1b]0;owned\x07\nbrimblet: forged\x9b/b.conf"),
              "/home/b/\\x1b]0;owned\\x07\\nbrimblet: forged\\x9b/b.conf");
    // The slash and the letters together are exactly the limit, the longest path shown whole. Two
    // more characters bring the cut, which keeps just this much.
    const std::string deep = "/" + std::string(kLongestEchoedPath - 1, 'd');
    EXPECT_EQ(EchoedPath(deep), deep);
    EXPECT_EQ(EchoedPath(deep + "/x"), deep + "... (" + std::to_string(kLongestEchoedPath + 2) + " characters)");
}

TEST(ProgramOptions, UsageNamesEverySettingWithItsRangeAndDefault)
{
    const std::string usage = ProgramUsage();
    // The texts are sought with their padding, ranges and defaults, so a change of any of these in
    // the usage has to be made here too.
    for (const char* line :
         {"--speed MS               frame interval, from 0 to 65535 (default 15)",
          "--bee-count N            number of bees, from 1 to 10000 (default 30)",
          "--wasp-acceleration N    wasp acceleration, from 1 to 4294967295 (default 5)", "--clear, --no-clear",
          "--window-id ID", "--seed N", "--frames N", "--fps", "--unpaced", "-h", "--name=VALUE"})
        EXPECT_NE(usage.find(line), std::string::npos) << line;
}

// The usage fits a terminal of 80 columns, in one style: each option's description begins
// at column 27 and goes on there, none ending with a full stop.
TEST(ProgramOptions, UsageFitsSeventyNineColumnsInOneStyle)
{
    // The two builds print different rows, so each text is measured by itself.
    for (const bool waylandBuilt : {true, false}) {
        SCOPED_TRACE(waylandBuilt ? "with Wayland" : "X11 only");
        const std::string usage = ProgramUsage(waylandBuilt);
        size_t rows = 0;
        // Takes the text row by row, from one newline to the next. It counts on each row, the last
        // included, ending in a newline and holding at least one character.
        for (size_t at = 0, end; at < usage.size(); at = end + 1) {
            end = usage.find('\n', at);
            const std::string line = usage.substr(at, end - at);
            EXPECT_LE(line.size(), 79u) << line;
            EXPECT_NE(line.back(), '.') << line;
            // The synopsis, a note or a heading.
            if (line.compare(0, 2, "  ") != 0 || line[line.find_first_not_of(' ')] == '[') continue;
            // A row that starts an option has exactly two spaces and then a dash; any other row
            // that gets this far continues a description.
            const bool option = line.compare(0, 3, "  -") == 0;
            rows += option;
            // In an option row the description is what follows the first gap of two spaces, sought
            // past the indent, so the single space in "--speed MS" does not end the option. There
            // the option ends at 2 + 10 = 12 and 15 spaces lead to 27, counted from 0. An option
            // too long to leave such a gap fails here.
            EXPECT_EQ(line.find_first_not_of(' ', option ? line.find("  ", 2) : 0), 27u) << line;
        }
        // Makes sure that the rows were really recognised; with all of them skipped, the column
        // check would pass without checking anything.
        EXPECT_GT(rows, 20u);
    }
}

// An unknown option names the long option nearest to it, where one is near.
TEST(ProgramOptions, AMisspeltOptionGetsTheNearestOne)
{
    // Near means a letter left out or two swapped, as in --fsp. A short name or a mere beginning
    // such as --full or --nam gets no suggestion, nor does a word without a dash, even "root",
    // which spells an option exactly.
    const struct {
        const char* argument;
        const char* meant;  // "" for none
    } cases[] = {
        {"--fullscren", "fullscreen"},
        {"-fulscreen", "fullscreen"},
        {"--fullsceern", "fullscreen"},
        {"--bee-cont=5", "bee-count"},
        {"--wasp-velocty", "wasp-velocity"},
        {"--fsp", "fps"},
        {"--no-confg", "no-config"},
        {"--setings", "settings"},
        {"--bogus", ""},
        {"--x", ""},
        {"--full", ""},
        {"root", ""},
        {"--nam", ""},
    };
    for (const auto& c : cases) {
        const OptionsResult r = Parse({c.argument});
        ASSERT_EQ(r.verdict, OptionsVerdict::UnknownOption) << c.argument;
        const std::string plain = "unknown option " + EchoedArgument(c.argument);
        // The echo shows the argument whole, a joined value included, while the suggestion is the
        // bare option: --bee-cont=5 leads to --bee-count.
        EXPECT_EQ(r.message, *c.meant == '\0' ? plain : plain + " (did you mean --" + c.meant + "?)");
    }
}

// The settings file's own options, and where each setting of the command line came from.
TEST(ProgramOptions, ConfigFileOptionsAndOrigins)
{
    OptionsResult r = Parse({"--config", "/tmp/b.conf", "--settings", "--bee-count=7", "--no-clear"});
    ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
    EXPECT_EQ(r.options.configFile, "/tmp/b.conf");
    EXPECT_FALSE(r.options.noConfig);
    EXPECT_TRUE(r.options.printSettings);
    for (int row = 0; row < kOriginCount; ++row) {
        // The rows for the idle timeout and the lock are checked in this loop too. Clear counts as
        // given although --no-clear carries no value.
        const bool given = row == kBeeCountSetting || row == kClsSetting;
        EXPECT_EQ(r.options.origins[row].source, given ? SettingSource::CommandLine : SettingSource::Default) << row;
    }
    // The last of the two wins.
    r = Parse({"--config=/a", "--no-config"});
    EXPECT_TRUE(r.options.noConfig);
    // --no-config also forgets the file named before it, and a later --config takes the refusal
    // back, so the two never stand together.
    EXPECT_EQ(r.options.configFile, "");
    r = Parse({"--no-config", "--config", "/b"});
    EXPECT_FALSE(r.options.noConfig);
    EXPECT_EQ(r.options.configFile, "/b");
    EXPECT_FALSE(Parse({}).options.printSettings);

    EXPECT_EQ(Parse({"--config"}).message, "--config needs a file name");
    EXPECT_EQ(Parse({"--config="}).message, "--config takes a file name, not ''");
    EXPECT_EQ(Parse({"--config", ""}).message, "--config takes a file name, not ''");
    // The empty argument is taken as the file name and refused; it is not passed over in favour of
    // the next argument.
    EXPECT_EQ(Parse({"-config", "", "--fps"}).message, "-config takes a file name, not ''");
    EXPECT_EQ(Parse({"--no-config=1"}).message, "--no-config takes no value");
    EXPECT_EQ(Parse({"--settings=yes"}).message, "--settings takes no value");
}

// --idle alone takes the timeout that the settings file gives, else the default.
TEST(ProgramOptions, IdleWithoutANumber)
{
    // The number is optional, so an option that follows --idle must be left to be read as an
    // option and not be refused as a number.
    for (const std::vector<const char*>& arguments :
         std::vector<std::vector<const char*>>{{"--idle"}, {"--idle", "--fps"}, {"-idle", "-fps"}}) {
        const OptionsResult r = Parse(arguments);
        ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
        EXPECT_EQ(r.options.mode, ProgramMode::Idle);
        EXPECT_EQ(r.options.idleSeconds, kDefaultIdleSeconds);
        // The origin belongs to the number, not to the mode: --idle was typed, but the timeout
        // still counts as a default.
        EXPECT_EQ(r.options.origins[kIdleOrigin].source, SettingSource::Default);
        // The lists with more than one argument are the ones that hold the fps option.
        EXPECT_EQ(r.options.showFps, arguments.size() > 1);
    }
    OptionsResult r = Parse({"--idle", "60"});
    EXPECT_EQ(r.options.idleSeconds, 60u);
    EXPECT_EQ(r.options.origins[kIdleOrigin].source, SettingSource::CommandLine);
    // A word that is no option is taken as the number and refused as such, not reported as a stray
    // argument.
    r = Parse({"--idle", "soon"});
    EXPECT_EQ(r.message, "--idle takes a number from 1 to 4294967, not 'soon'");
}

// A build without the Wayland backend leaves its options out of the usage.
TEST(ProgramOptions, UsageOfAnX11OnlyBuild)
{
    // The build is passed in, so both texts are checked whichever backends this test was built
    // with.
    const std::string both = ProgramUsage(true);
    const std::string x11 = ProgramUsage(false);
    // The search minds capitals, so the option and the name in the descriptions are looked for
    // separately.
    for (const char* wayland : {"--wayland", "Wayland", "ext-idle-notify-v1"}) {
        EXPECT_NE(both.find(wayland), std::string::npos) << wayland;
        EXPECT_EQ(x11.find(wayland), std::string::npos) << wayland;
    }
    for (const char* everywhere :
         {"--fullscreen", "--idle [SECONDS]", "MIT-SCREEN-SAVER", "org.gnome.Mutter.IdleMonitor", "--root", "--unpaced",
          "--config FILE", "--settings"})
        EXPECT_NE(x11.find(everywhere), std::string::npos) << everywhere;
}

TEST(ParseWindowIdTest, DecimalOrHexWithinThirtyTwoBits)
{
    struct Case {
        const char* text;
        bool accepted;
        uint32_t id;
    };
    // Decimal and hex share the same upper limit, 4294967295 or 0xFFFFFFFF, and one more is
    // refused in either form. The digits have to reach the end of the text, and a bare "0x" has
    // none.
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
        // What a refused text leaves in id is not checked, so callers should go by the returned
        // bool.
        if (c.accepted) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
}

}  // namespace

// Wayland when WAYLAND_DISPLAY is set, unless --x11 or an X11 mode says otherwise; the
// forced backends win; --idle goes with the display system like the other modes.
TEST(ProgramOptions, TheBackendFollowsTheOptionsAndWaylandDisplay)
{
    struct Case {
        std::vector<const char*> arguments;
        // Stands for the environment variable, so the outcome does not depend on the session the
        // tests run in.
        bool waylandDisplaySet;
        ProgramBackend backend;
    };
    const Case cases[] = {
        {{}, true, ProgramBackend::Wayland},
        {{}, false, ProgramBackend::X11},
        {{"--fullscreen"}, true, ProgramBackend::Wayland},
        {{"--x11"}, true, ProgramBackend::X11},
        {{"--wayland"}, false, ProgramBackend::Wayland},
        {{"--root"}, true, ProgramBackend::X11},
        {{"--window-id", "5"}, true, ProgramBackend::X11},
        {{"--idle", "60"}, false, ProgramBackend::X11},
        {{"--idle", "60"}, true, ProgramBackend::Wayland},
        {{"--x11", "--idle", "5"}, true, ProgramBackend::X11},
    };
    for (const Case& c : cases) {
        const OptionsResult r = Parse(c.arguments);
        ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
        EXPECT_EQ(ChooseBackend(r.options, c.waylandDisplaySet), c.backend) << c.arguments.size();
    }
}

TEST(ProgramOptions, IdleUnpacedAndTheModesOfOneBackend)
{
    OptionsResult r = Parse({"--idle", "300", "--unpaced"});
    ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
    EXPECT_EQ(r.options.mode, ProgramMode::Idle);
    EXPECT_EQ(r.options.idleSeconds, 300u);
    EXPECT_TRUE(r.options.unpaced);
    EXPECT_FALSE(Parse({}).options.unpaced);

    // 0 and 4294968 lie one step outside the range. "--idle=" is refused as an empty number,
    // although --idle alone is accepted. A Wayland request and an X11-only mode clash in either
    // order and give the same message, which names both modes whichever was typed.
    const struct {
        std::vector<const char*> arguments;
        const char* message;
    } refused[] = {
        {{"--idle", "0"}, "--idle takes a number from 1 to 4294967, not '0'"},
        {{"--idle", "4294968"}, "--idle takes a number from 1 to 4294967, not '4294968'"},
        {{"--idle="}, "--idle takes a number from 1 to 4294967, not ''"},
        {{"--wayland", "--root"}, "--root and --window-id draw on X11 windows, not with --wayland"},
        {{"--window-id", "7", "--wayland"}, "--root and --window-id draw on X11 windows, not with --wayland"},
    };
    for (const auto& c : refused) {
        r = Parse(c.arguments);
        EXPECT_EQ(r.verdict, OptionsVerdict::RefusedValue) << c.message;
        EXPECT_EQ(r.message, c.message);
    }
}
