// The saver window's message tables as decisions, the wake test and the password timing.
#include <gtest/gtest.h>

#include "shell/close_policy.h"

namespace {

using namespace saver_message;

// Each row is one independent call with no window behind it, so the table shows how the answer
// depends on the message, wParam and the two flags alone. Once closing is allowed, the paint, key
// and mouse move rows go straight to default processing, while kClose is still passed on.
TEST(RouteWindowMessage, FollowsTheClassProcedureTable)
{
    // Rows are filled by position, and preview and closeAllowed are both bool, so swapping the two
    // in a row still compiles and tests another case.
    struct Case { uint32_t message; uint32_t wParam; bool preview; bool closeAllowed; WindowRoute route; };
    // The three kPaint rows separate the flags: closeAllowed gives default processing, neither
    // flag hides the cursor first, and preview alone just passes the message on. For kSysCommand
    // the whole wParam must match: masking with 0xFFF0 would turn 0xF141 into 0xF140 and swallow
    // it.
    const Case cases[] = {
        {kCreate, 0, false, false, WindowRoute::Create},
        {kCreate, 0, true, true, WindowRoute::Create},
        {kDestroy, 0, false, true, WindowRoute::Destroy},
        {kSetText, 0, false, false, WindowRoute::ReturnZero},
        {kSetText, 0, true, false, WindowRoute::ReturnZero},
        {kPaint, 0, false, true, WindowRoute::DefaultProcessing},
        {kPaint, 0, false, false, WindowRoute::HideCursorAndPassOn},
        {kPaint, 0, true, false, WindowRoute::PassOn},
        {kHelp, 0, true, false, WindowRoute::ForwardToParent},
        {kContextMenu, 0, true, true, WindowRoute::ForwardToParent},
        {kHelp, 0, false, false, WindowRoute::PassOn},
        {kContextMenu, 0, false, false, WindowRoute::PassOn},
        {kKeyDown, 0, false, true, WindowRoute::DefaultProcessing},
        {kMouseMove, 0, true, true, WindowRoute::DefaultProcessing},
        {kMiddleButtonDown, 0, false, false, WindowRoute::PassOn},
        {kSysKeyDown, 0, true, false, WindowRoute::PassOn},
        {kSysCommand, 0xF040, false, false, WindowRoute::ReturnZero},
        {kSysCommand, 0xF050, false, false, WindowRoute::ReturnZero},
        {kSysCommand, 0xF140, false, true, WindowRoute::ReturnZero},
        {kSysCommand, 0xF141, false, false, WindowRoute::PassOn},   // low bits are not masked off
        {kSysCommand, 0xF060, false, false, WindowRoute::PassOn},
        {kSysCommand, 0xF140, true, false, WindowRoute::PassOn},    // preview passes every command on
        {kTimer, 1, false, true, WindowRoute::ReturnZero},
        {kTimer, 7, false, false, WindowRoute::YieldAndPassOn},
        {kTimer, 1, true, false, WindowRoute::YieldAndPassOn},
        {kClose, 0, false, true, WindowRoute::PassOn},
        {kSetCursor, 0, false, false, WindowRoute::PassOn},
        {kAskVerifier, 0, false, false, WindowRoute::PassOn},
        {0x0202 /* button up */, 0, false, true, WindowRoute::PassOn},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT lets the loop go on, so one run reports every wrong row.
        // std::hex stays in force, so wParam is printed in hex as well.
        EXPECT_EQ(RouteWindowMessage(c.message, c.wParam, c.preview, c.closeAllowed), c.route)
            << std::hex << "message 0x" << c.message << " wParam 0x" << c.wParam << " preview " << c.preview
            << " closeAllowed " << c.closeAllowed;
    }
}

// Several rows of the routing table can fit one message, so their order is part of the behaviour
// and has to survive any rearrangement.
TEST(RouteDefaultMessage, TakesTheFirstMatchingRow)
{
    struct Case {
        uint32_t message; uint32_t wParam; bool preview; bool closeAllowed; bool checking; bool verifier;
        DefaultRoute route;
    };
    // Example of the order: kClose with checking set gives VerifyClose, though the checking row
    // alone would give Default. With preview set, the same kClose stops at row 1 and no password
    // is asked for.
    const Case cases[] = {
        // Row 1: preview or approved closing adds nothing to default processing.
        {kClose, 0, true, false, false, true, DefaultRoute::Default},
        {kAskVerifier, 0, true, false, false, true, DefaultRoute::Default},
        {kKeyDown, 0, true, false, false, false, DefaultRoute::Default},
        {kClose, 0, false, true, false, false, DefaultRoute::Default},
        // Rows 2-5 come before the checking-password row.
        {kClose, 0, false, false, true, true, DefaultRoute::VerifyClose},
        {kAskVerifier, 0, false, false, true, true, DefaultRoute::AskVerifier},
        {kAskVerifier, 0, false, false, false, false, DefaultRoute::ApproveWithoutVerifier},
        // Row 6: while the verifier runs, input gets default processing only.
        {kKeyDown, 0, false, false, true, true, DefaultRoute::Default},
        {kSetCursor, 0, false, false, true, true, DefaultRoute::Default},
        {kMouseMove, 0, false, false, true, true, DefaultRoute::Default},
        // Rows 7-12.
        {kShowWindow, 1, false, false, false, false, DefaultRoute::HideCursorThenDefault},
        {kShowWindow, 0, false, false, false, false, DefaultRoute::Default},
        {kSetCursor, 0, false, false, false, false, DefaultRoute::HideCursorReturnTrue},
        {kKeyDown, 0, false, false, false, false, DefaultRoute::RequestCloseThenDefault},
        {kSysKeyDown, 0, false, false, false, true, DefaultRoute::RequestCloseThenDefault},
        {kLeftButtonDown, 0, false, false, false, false, DefaultRoute::RequestCloseThenDefault},
        {kRightButtonDown, 0, false, false, false, false, DefaultRoute::RequestCloseThenDefault},
        {kMiddleButtonDown, 0, false, false, false, false, DefaultRoute::RequestCloseThenDefault},
        {kMouseMove, 0, false, false, false, false, DefaultRoute::MouseTestThenDefault},
        {0x0101 /* key up */, 0, false, false, false, false, DefaultRoute::Default},
        {0x0102 /* character */, 0, false, false, false, false, DefaultRoute::Default},
        {0x0203 /* double click */, 0, false, false, false, false, DefaultRoute::Default},
        {kTimer, 0, false, false, false, false, DefaultRoute::Default},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RouteDefaultMessage(c.message, c.wParam, c.preview, c.closeAllowed, c.checking, c.verifier), c.route)
            << std::hex << "message 0x" << c.message << " preview " << c.preview << " closeAllowed "
            << c.closeAllowed << " checking " << c.checking << " verifier " << c.verifier;
    }
}

// The tick count is 32 bits wide and returns to zero, so a later time can be the smaller number.
// Unsigned subtraction still gives the distance: 100 - 0xFFFFFF00 is 356 modulo 2^32.
TEST(TickDeltaTest, CountsAcrossTheWrap)
{
    EXPECT_EQ(TickDelta(1000, 1199), 199u);
    EXPECT_EQ(TickDelta(0xFFFFFF00u, 100), 356u);  // 256 ms before the wrap, 100 ms after
    EXPECT_EQ(TickDelta(5, 5), 0u);
}

TEST(PasswordCheckedRecentlyTest, RefusesForTwoHundredMillisecondsAfterACheck)
{
    // Having had no check is a state of its own, not a time: it must answer false even at tick 0,
    // where a distance in ticks might look short.
    EXPECT_FALSE(PasswordCheckedRecently(kNoPasswordCheckYet, 0));
    EXPECT_FALSE(PasswordCheckedRecently(kNoPasswordCheckYet, 0xFFFFFFFFu));  // a check that ended at the last tick
    EXPECT_TRUE(PasswordCheckedRecently(1000, 1000));
    // The interval is half open: 199 ms after the check still counts as recent, 200 ms no longer
    // does.
    EXPECT_TRUE(PasswordCheckedRecently(1000, 1199));
    EXPECT_FALSE(PasswordCheckedRecently(1000, 1200));
    EXPECT_FALSE(PasswordCheckedRecently(0xFFFFFF00u, 100));  // 356 ms apart across the wrap
    // Here 16 ms before the wrap and 10 after make 26 ms, so the check is still recent although
    // the current tick is the smaller number.
    EXPECT_TRUE(PasswordCheckedRecently(0xFFFFFFF0u, 10));
}

// The distance is the sum of the absolute movements on both axes, measured from the start position
// 100,100.
TEST(MouseTravelWakesTest, NeedsMoreThanFourPixelsInAll)
{
    struct Case { int32_t x, y; bool wakes; };
    // 103,101 travels 3 + 1 = 4 and does not wake; 103,102 travels 3 + 2 = 5 and does, though
    // neither axis alone exceeds 4. 97,98 also makes 5, which shows that leftward and upward
    // movement counts as positive.
    const Case cases[] = {
        {100, 100, false}, {103, 101, false}, {103, 102, true}, {96, 100, false}, {95, 100, true},
        {100, 105, true},  {98, 98, false},   {97, 98, true},
    };
    for (const Case& c : cases) EXPECT_EQ(MouseTravelWakes(c.x, c.y, 100, 100, kWakeThreshold), c.wakes) << c.x << "," << c.y;
}

}  // namespace
