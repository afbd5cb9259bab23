// The command-line grammar: the tail after the module path, the walk to the mode letter,
// the window handle text.
#include <gtest/gtest.h>

#include <string>

#include "saver/module_command_line.h"

namespace {

// CommandTail asks this predicate whether a byte starts a two-byte character. Answering false for
// each byte makes it read the line one byte at a time.
bool NoLeadBytes(unsigned char) { return false; }
bool Lead0x81(unsigned char byte) { return byte == 0x81; }

TEST(CommandTail, CutsTheModulePathAndTheBlanksAfterIt)
{
    struct Case {
        const char* line;
        // Compared as text, so a line with nothing after the path must give an empty string; a
        // null pointer would fail the check.
        const char* tail;
    };
    // A quoted path ends at its closing quote, even with no blank after it, and an unclosed one
    // takes the whole line. An unquoted path ends at the first blank. Tab and \x01 are skipped
    // like spaces, but only in front of the tail: blanks inside it stay.
    const Case cases[] = {
        {"C:\\WINDOWS\\BRIMBLET.SCR /s", "/s"},
        {"brimblet.scr\t \x01/p 170", "/p 170"},
        {"\"C:\\Program Files\\Brimblet.scr\" /c:170", "/c:170"},
        {"\"C:\\Program Files\\Brimblet.scr\"/s", "/s"},
        {"\"unterminated /s", ""},
        {"brimblet.scr", ""},
        {"brimblet.scr   ", ""},
        {"", ""},
        {"\"\" -s", "-s"},
        {"a.scr /s  trailing", "/s  trailing"},
    };
    for (const Case& c : cases) EXPECT_STREQ(CommandTail(c.line, NoLeadBytes), c.tail) << c.line;
}

TEST(CommandTail, TheSecondByteOfADoubleByteCharacterNeverEndsAQuotedPath)
{
    // With 0x81 as a lead byte, the quote after it belongs to the character, so the path runs on
    // to the quote after .scr.
    EXPECT_STREQ(CommandTail("\"C:\\\x81\"x.scr\" /s", Lead0x81), "/s");
    EXPECT_STREQ(CommandTail("\"C:\\\x81\"x.scr\" /s", NoLeadBytes), "x.scr\" /s");
    // A lead byte right before the end never steps past the terminating NUL.
    const char line[] = "\"abc\x81";
    // Two char pointers under EXPECT_EQ compare as addresses. The line holds 5 bytes and the NUL,
    // so the result must be offset 5; stepping two bytes from the lead byte would give 6.
    EXPECT_EQ(CommandTail(line, Lead0x81), line + sizeof line - 1);
}

TEST(DecideMode, WalksSeparatorsToTheFirstModeLetter)
{
    struct Case {
        const char* tail;
        SaverMode mode;
        // Null marks a mode that carries no argument; an empty string marks one that takes an
        // argument but got none.
        const char* argument;
    };
    // Dash, slash and space are walked over, a tab is not, so "/\ts" is refused. Only one letter
    // counts, hence "/save" runs full screen. Spaces before an argument are dropped, while a colon
    // or tab stays in it.
    const Case cases[] = {
        {"", SaverMode::ConfigureNoParent, nullptr},
        {"- /", SaverMode::ConfigureNoParent, nullptr},
        {"/s", SaverMode::FullScreen, nullptr},
        {"-S", SaverMode::FullScreen, nullptr},
        {"//s", SaverMode::FullScreen, nullptr},
        {"/s 17", SaverMode::FullScreen, nullptr},
        {"/save", SaverMode::FullScreen, nullptr},
        {"/c", SaverMode::ConfigureForeground, nullptr},
        {"/c:170", SaverMode::ConfigureForeground, nullptr},
        {"C", SaverMode::ConfigureForeground, nullptr},
        {"/p 170", SaverMode::Preview, "170"},
        {"/p170", SaverMode::Preview, "170"},
        {"/p   170", SaverMode::Preview, "170"},
        {"/P:170", SaverMode::Preview, ":170"},
        {"/p\t170", SaverMode::Preview, "\t170"},
        {"/l 170", SaverMode::Preview, "170"},
        {"L", SaverMode::Preview, ""},
        {"/a 170", SaverMode::ChangePassword, "170"},
        {"/A", SaverMode::ChangePassword, ""},
        {"/a:170", SaverMode::ChangePassword, ":170"},
        {"x", SaverMode::Refused, nullptr},
        {"/x", SaverMode::Refused, nullptr},
        {"170", SaverMode::Refused, nullptr},
        {"/\ts", SaverMode::Refused, nullptr},
        {"/\x80s", SaverMode::Refused, nullptr},
        {"\xff", SaverMode::Refused, nullptr},
        {"\x01", SaverMode::Refused, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const ModeDecision decision = DecideMode(c.tail);
        EXPECT_EQ(decision.mode, c.mode);
        if (c.argument == nullptr) {
            EXPECT_EQ(decision.argument, nullptr);
        } else {
            ASSERT_NE(decision.argument, nullptr);
            EXPECT_STREQ(decision.argument, c.argument);
        }
    }
}

TEST(ParseWindowHandle, ReadsLeadingDigitsWrappingAt32Bits)
{
    struct Case {
        const char* text;
        uint32_t handle;
    };
    // No blank or sign is skipped, so " 170" and "-170" give 0. Larger numbers keep their low 32
    // bits: 4294967466 - 4294967296 = 170.
    const Case cases[] = {
        {"170", 170},      {"17x", 17},         {"", 0},
        {"x", 0},          {"-170", 0},         {" 170", 0},
        {"0", 0},          {"0170", 170},       {"4294967295", 4294967295u},
        {"4294967296", 0}, {"4294967466", 170}, {"99999999999", 1215752191u},
        {"12\xb3", 12},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseWindowHandle(c.text), c.handle) << c.text;
}

}  // namespace
