// --idle on the fake X server: its screen-saver timer set to the idle time with nothing of the
// server's own shown, a show on every screen each time the server's saver turns on, the wait
// between shows without a timeout, the server's settings put back however the run ends, the
// settings a killed run left behind recognised by its record, and the runs refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "fake_xlib.h"
#include "linux/settings_file_writer.h"
#include "x11/saver_run.h"
#include "x11/server_saver.h"

#include <X11/keysym.h>

namespace {

struct Outcome {
    int status;
    std::string messages;  // stderr
};

Outcome RunIdle(std::vector<const char*> args, const char* seconds = "1")
{
    args.insert(args.begin(), {"--idle", seconds, "--speed", "0"});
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

const std::pair<Window, std::string> kRecord = {kFakeRoot, std::string(kSaverRecordProperty) + " INTEGER"};
const long kPid = static_cast<long>(getpid());

// Xvfb's defaults, and what a run of --idle 1 sets: no interval, no blanking, no exposures.
const char kDefaults[] = "saver settings 600 600 1 1";
const char kOurs[] = "saver settings 1 0 0 0";

TEST(X11Idle, ShowsEveryScreenWhenTheServersSaverTurnsOnUntilInputAndWaitsWithoutATimeout)
{
    struct Case {
        const char* what;
        bool onAtStart;
        std::deque<int> notices;
        int shows;
    };
    const Case cases[] = {
        {"turned on, off and on", false, {ScreenSaverOn, ScreenSaverOff, ScreenSaverOn}, 2},
        {"on already at the start", true, {ScreenSaverOff, ScreenSaverCycle}, 1},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        FakeX x;
        x.screenCount = 2;
        x.saverOn = e.onAtStart;
        x.saverNotices = e.notices;
        std::vector<long> recorded;
        x.beforeNotice = [&](int) { recorded = x.numberProperties[kRecord]; };
        x.afterFrame = [&x](int frames) {
            if (frames % 4 == 0) x.queue = {KeyPressOf(XK_space)};  // each show's second frame
        };
        const Outcome out = RunIdle({});
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.messages, "");
        EXPECT_EQ(Entries(x, "create over screen").size(), 2u * e.shows);
        EXPECT_EQ(Entries(x, "grab keyboard").size(), static_cast<size_t>(e.shows));
        EXPECT_EQ(Entries(x, "free cursor 0x41").size(), 2u * e.shows);
        EXPECT_EQ(x.idleWaitTimeouts, std::vector<int>(e.notices.size() + 1, -1));  // nothing is polled
        EXPECT_EQ(Entries(x, "saver"), (std::vector<std::string>{kOurs, "saver notices on 0x100", kDefaults}));
        EXPECT_EQ(x.Count("no saver notices on 0x100"), 1);
        EXPECT_EQ(recorded, (std::vector<long>{kPid, 1, 600, 600, PreferBlanking, AllowExposures}));
        EXPECT_EQ(x.numberProperties.count(kRecord), 0u);
        EXPECT_EQ(x.log.back(), "close display");
    }
}

// A show taken away from outside while the server's saver stays on: its cycles bring nothing,
// the next time it turns on brings the show back.
TEST(X11Idle, AShowTakenAwayComesBackWhenTheServersSaverTurnsOnAgain)
{
    FakeX x;
    x.saverNotices = {ScreenSaverOn, ScreenSaverCycle, ScreenSaverOff, ScreenSaverOn};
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

TEST(X11Idle, TheServersSettingsComeBackHoweverTheRunEnds)
{
    struct Case {
        const char* what;
        std::vector<const char*> args;
        std::deque<int> notices;
        int signalAtFrame;  // 0: none
        bool errorAtFirstWait;
        int status;
        const char* messages;
    };
    const Case cases[] = {
        {"a signal between shows", {}, {}, 0, false, 0, ""},
        {"a signal during the show", {}, {ScreenSaverOn}, 3, false, 0, ""},
        {"the frames asked for", {"--frames", "3"}, {ScreenSaverOn}, 0, false, 0, ""},
        {"an X error between shows",
         {},
         {ScreenSaverOn},
         0,
         true,
         1,
         "brimblet: X error BadMatch (request 70, resource 0x300001)\n"},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        FakeX x;
        x.saverNotices = e.notices;
        x.afterFrame = [&e](int frames) {
            if (frames == e.signalAtFrame) kill(getpid(), SIGTERM);
        };
        x.beforeNotice = [&](int waits) {
            if (e.errorAtFirstWait && waits == 1) x.ReportError(BadMatch, kOtherWindow);
        };
        const Outcome out = RunIdle(e.args);
        EXPECT_EQ(out.status, e.status);
        EXPECT_EQ(out.messages, e.messages);
        EXPECT_EQ(Entries(x, "saver settings"), (std::vector<std::string>{kOurs, kDefaults}));
        EXPECT_EQ(x.numberProperties.count(kRecord), 0u);
        EXPECT_EQ(x.log.back(), "close display");
    }
}

// A killed run cannot put the settings back: its record on the root window names what it
// found. A later start that finds the settings as the record says that run left them takes
// the record's as the earlier ones, and puts those back at its end; settings changed since
// (or a record not whole) are the earlier ones themselves.
TEST(X11Idle, ALaterStartPutsBackWhatAKilledRunFoundBeforeIt)
{
    struct Case {
        const char* what;
        std::vector<int> settings;
        std::vector<long> record;  // empty: none
        const char* putBack;
    };
    const Case cases[] = {
        {"no record", {600, 600, 1, 1}, {}, kDefaults},
        {"a killed run's timeout still set", {300, 0, 0, 0}, {12345, 300, 900, 30, 0, 1}, "saver settings 900 30 0 1"},
        {"changed since the killed run", {120, 600, 1, 1}, {12345, 300, 900, 30, 0, 1}, "saver settings 120 600 1 1"},
        {"a record cut short", {300, 0, 0, 0}, {12345, 300, 900}, "saver settings 300 0 0 0"},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        FakeX x;
        std::copy(e.settings.begin(), e.settings.end(), x.saverSettings);
        if (!e.record.empty()) x.numberProperties[kRecord] = e.record;
        std::vector<long> recorded;
        x.beforeNotice = [&](int) { recorded = x.numberProperties[kRecord]; };
        const Outcome out = RunIdle({});
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(Entries(x, "saver settings"), (std::vector<std::string>{kOurs, e.putBack}));
        ASSERT_EQ(recorded.size(), 6u);
        EXPECT_EQ(recorded[0], kPid);
        EXPECT_EQ(recorded[1], 1);
        EXPECT_EQ("saver settings " + std::to_string(recorded[2]) + " " + std::to_string(recorded[3]) + " " +
                      std::to_string(recorded[4]) + " " + std::to_string(recorded[5]),
                  e.putBack);
        EXPECT_EQ(x.numberProperties.count(kRecord), 0u);
    }
}

// Settings someone changed during the run are theirs: they stay. A later run that took the
// record over (a second --idle on the display) puts back the earlier ones itself.
TEST(X11Idle, SettingsChangedOrTakenOverDuringTheRunAreLeftToTheirOwner)
{
    const std::vector<long> laterRecord = {kPid + 1, 1, 600, 600, 1, 1};
    struct Case {
        const char* what;
        std::function<void(FakeX&)> meanwhile;
        bool recordStays;
    };
    const Case cases[] = {
        {"changed with xset", [](FakeX& x) { std::fill(x.saverSettings, x.saverSettings + 4, 900); }, false},
        {"taken over by a later run", [&](FakeX& x) { x.numberProperties[kRecord] = laterRecord; }, true},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        FakeX x;
        x.beforeNotice = [&](int) { e.meanwhile(x); };
        EXPECT_EQ(RunIdle({}).status, 0);
        EXPECT_EQ(Entries(x, "saver settings"), std::vector<std::string>{kOurs});
        EXPECT_EQ(x.numberProperties.count(kRecord), e.recordStays ? 1u : 0u);
    }
}

// With lock = yes input ends the show by asking for the lock; where there is no logind to
// ask (no system bus) the show goes at once, with the one line, and the run waits for the
// next time. Under GNOME with no idle monitor on the session bus the server's timer tells
// the idle time, as everywhere else.
TEST(X11Idle, ALockThatCannotBeAskedForEndsTheShowAtOnceAndGnomeWithoutItsMonitorTakesTheServersTimer)
{
    struct Case {
        const char* what;
        std::vector<const char*> args;
        const char* desktops;  // XDG_CURRENT_DESKTOP; null: unset
        const char* messages;
    };
    const Case cases[] = {
        {"lock = yes, no logind",
         {"--lock"},
         nullptr,
         "brimblet: the session could not be locked: no logind session for this program (no system bus)\n"},
        {"GNOME without its idle monitor", {}, "ubuntu:GNOME", ""},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        if (e.desktops != nullptr) setenv("XDG_CURRENT_DESKTOP", e.desktops, 1);
        FakeX x;
        x.saverNotices = {ScreenSaverOn, ScreenSaverOff, ScreenSaverOn};
        x.afterFrame = [&x](int frames) {
            if (frames % 2 == 0) x.queue = {KeyPressOf(XK_space)};
        };
        const Outcome out = RunIdle(e.args);
        unsetenv("XDG_CURRENT_DESKTOP");
        EXPECT_EQ(out.status, 0);
        // Said at each show's end, as each lock fails anew.
        EXPECT_EQ(out.messages, std::string(e.messages) + e.messages);
        EXPECT_EQ(Entries(x, "create over screen").size(), 2u);
        EXPECT_EQ(Entries(x, "destroy").size(), 2u);
        EXPECT_EQ(Entries(x, "saver"), (std::vector<std::string>{kOurs, "saver notices on 0x100", kDefaults}));
    }
}

// The settings file read again between shows (here renamed into place, as the settings window
// writes it, before the first wait): the server's timeout and the record become the new idle
// time, the next show takes the new flight's settings (no clearing) and the lock (which cannot
// be asked for here: its line), and the user's settings come back at the end. An idle time
// beyond the server's timer is said in one line and the run keeps its own.
TEST(X11Idle, TheSettingsFileReadAgainRetimesTheServerAndReachesTheNextShow)
{
    struct Case {
        const char* what;
        const char* written;
        long timeout;  // the server's, and the record's, after the reading
        const char* messages;
        int fills;  // the show's window cleared
    };
    const char* kNoLock =
        "brimblet: the session could not be locked: no logind session for this program (no system bus)\n";
    const Case cases[] = {
        {"idle, clear and lock", "idle = 2\nclear = no\nlock = yes\n", 2, kNoLock, 0},
        {"an idle time beyond the timer", "idle = 40000\n", 600,
         "brimblet: an idle time of 40000 seconds is beyond the X server's screen-saver timer (at most 32767): the "
         "idle time stays 600 seconds\n",
         1},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        char folder[] = "/tmp/brimblet-x11-reload.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const std::string path = std::string(folder) + "/brimblet.conf";
        ASSERT_EQ(WriteSettingsFile(path, "idle = 600\n"), "");
        const ProgramOptions commandLine = OptionsOf({"--idle", "--speed", "0"});
        ProgramOptions options = commandLine;
        SettingsFileSource source = {path, false, commandLine, {true, "idle = 600\n", ""}, {}};
        ApplySettingsFileReading(source.last, false, options);
        FakeX x;
        x.saverNotices = {ScreenSaverOn};
        std::vector<long> recorded;
        x.beforeNotice = [&](int waits) {
            if (waits == 1) {
                EXPECT_EQ(WriteSettingsFile(path, e.written), "");
            }
            if (waits == 2) recorded = x.numberProperties[kRecord];
        };
        x.afterFrame = [&x](int frames) {
            if (frames == 2) x.queue = {KeyPressOf(XK_space)};
        };
        const XCalls calls = FakeXCalls();
        testing::internal::CaptureStderr();
        const int status = RunSaver(options, calls, &source);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(messages, e.messages);
        std::vector<std::string> saver = {"saver settings 600 0 0 0", "saver notices on 0x100", kDefaults};
        if (e.timeout != 600) saver.insert(saver.end() - 1, "saver settings " + std::to_string(e.timeout) + " 0 0 0");
        EXPECT_EQ(Entries(x, "saver"), saver);
        EXPECT_EQ(recorded, (std::vector<long>{kPid, e.timeout, 600, 600, PreferBlanking, AllowExposures}));
        EXPECT_EQ(Entries(x, "create over screen").size(), 1u);
        EXPECT_EQ(x.Count("fill 0,0 1024x768"), e.fills);
        EXPECT_EQ(x.numberProperties.count(kRecord), 0u);
        ASSERT_EQ(std::system(("rm -rf '" + std::string(folder) + "'").c_str()), 0);
    }
}

TEST(X11Idle, AServerWithoutTheExtensionOrATimeBeyondItsTimerIsRefusedAndNothingChanges)
{
    struct Case {
        const char* what;
        bool extension;
        const char* seconds;
        const char* messages;  // empty: taken
    };
    const Case cases[] = {
        {"no MIT-SCREEN-SAVER", false, "1",
         "brimblet: the X server has no MIT-SCREEN-SAVER extension, which --idle needs on X11\n"},
        {"beyond the timer", true, "32768",
         "brimblet: --idle takes at most 32767 seconds on X11 (the X server's screen-saver timer), not 32768\n"},
        {"the longest it takes", true, "32767", ""},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        FakeX x;
        x.screenSaverExtension = e.extension;
        const Outcome out = RunIdle({}, e.seconds);
        const bool taken = *e.messages == '\0';
        EXPECT_EQ(out.status, taken ? 0 : 1);
        EXPECT_EQ(out.messages, e.messages);
        const std::vector<std::string> taking = {"saver settings 32767 0 0 0", kDefaults};
        EXPECT_EQ(Entries(x, "saver settings"), taken ? taking : std::vector<std::string>{});
        EXPECT_EQ(Entries(x, "create").size(), 0u);
        EXPECT_EQ(x.log.back(), "close display");
    }
}

}  // namespace
