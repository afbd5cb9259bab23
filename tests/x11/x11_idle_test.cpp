// --idle on the fake X server: the idle times it tells, read only when they could reach the
// threshold, a show on every screen at each fresh idle time that input ends, a show taken
// away, a client that keeps resetting the idle time, and a server without the extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_xlib.h"
#include "x11/saver_run.h"

#include <X11/keysym.h>

namespace {

struct Outcome {
    int status;
    std::string messages;  // stderr
};

Outcome RunIdle(std::vector<const char*> args)
{
    args.insert(args.begin(), {"--idle", "1", "--speed", "0"});
    const XCalls calls = FakeXCalls();
    testing::internal::CaptureStderr();
    const int status = RunSaver(OptionsOf(args), calls);
    return {status, testing::internal::GetCapturedStderr()};
}

// The log's entries that begin with `prefix`.
std::vector<std::string> Entries(const FakeX& x, const std::string& prefix)
{
    std::vector<std::string> found;
    std::copy_if(x.log.begin(), x.log.end(), std::back_inserter(found),
                 [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    return found;
}

TEST(X11Idle, ShowsEveryScreenAtEachFreshIdleTimeUntilInputAndGivesItAllBack)
{
    FakeX x;
    x.screenCount = 2;
    // 1 ms short, then there; after the first show's key a new stretch 1 ms short, then there.
    x.idleTimes = {999, 5000, 999, 1000};
    x.afterFrame = [&x](int frames) {
        if (frames % 4 == 0) x.queue = {KeyPressOf(XK_space)};  // each show's second frame
    };
    const Outcome out = RunIdle({});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.messages, "");
    EXPECT_EQ(x.Count("query idle time on 0x100"), 5);
    EXPECT_EQ(Entries(x, "create over screen").size(), 4u);
    EXPECT_EQ(Entries(x, "grab keyboard").size(), 2u);
    const std::vector<std::string> destroyed = {"destroy 0x200001", "destroy 0x200002", "destroy 0x200003",
                                                "destroy 0x200004"};
    EXPECT_EQ(Entries(x, "destroy"), destroyed);
    EXPECT_EQ(Entries(x, "free cursor 0x41").size(), 4u);
    EXPECT_EQ(x.log.back(), "close display");
}

TEST(X11Idle, AShowTakenAwayComesBackOnlyAfterANewStretch)
{
    FakeX x;
    // Shown; destroyed from outside; the same stretch goes on (nothing), then a new one.
    x.idleTimes = {5000, 5010, 1000};
    x.afterFrame = [&x](int frames) {
        if (frames == 2) x.queue = {DestroyOf(kFirstOwnWindow)};
        if (frames == 4) x.queue = {KeyPressOf(XK_space)};
    };
    const Outcome out = RunIdle({});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.messages, "brimblet: the window 0x200001 was destroyed\n");
    EXPECT_EQ(Entries(x, "create over screen").size(), 2u);
    EXPECT_EQ(Entries(x, "destroy"), std::vector<std::string>{"destroy 0x200002"});
}

TEST(X11Idle, ResetIdleTimesHoldTheShowOffAndAServerWithoutTheExtensionIsRefused)
{
    {
        FakeX x;
        x.idleTimes = {999, 2, 998, 0};  // another client resets the idle time again and again
        const Outcome out = RunIdle({});
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(Entries(x, "create").size(), 0u);
        EXPECT_EQ(x.Count("query idle time on 0x100"), 5);
    }
    {
        FakeX x;
        x.screenSaverExtension = false;
        const Outcome out = RunIdle({});
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.messages,
                  "brimblet: the X server has no MIT-SCREEN-SAVER extension, which --idle needs on X11\n");
        EXPECT_EQ(Entries(x, "create").size(), 0u);
        EXPECT_EQ(x.log.back(), "close display");
    }
}

}  // namespace
