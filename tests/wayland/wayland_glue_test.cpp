// Whole runs of the Wayland backend, unchanged, as the client of the tests' own compositor
// (test_compositor.h): the window and what ends it, the scales, --idle's shows, --fullscreen
// over outputs that come and go and the pointer travel that ends it, and the runs that fail.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef BRIMBLET_GNOME_IDLE
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <mutex>

extern char** environ;
#endif

#include "linux/settings_file_writer.h"
#include "linux/signal_pipe.h"
#include "test_compositor.h"
#include "wayland/wayland_saver.h"
#include "xdg-decoration-server.h"

namespace {

// What a finished run left behind. Finish fills it after joining the client's thread, so both
// values are final. Tests that expect a quiet run compare `messages` with the empty string, so one
// stray line on stderr fails them.
struct Outcome {
    int status;
    std::string messages;  // stderr
};

// Puts a program name in front of the arguments, because the parser takes them in argv form. The
// vector is taken by value so that this insertion stays local. A parse that does not say Run is
// reported with its message but does not stop the test, as EXPECT_EQ is not fatal.
ProgramOptions OptionsOf(std::vector<const char*> args)
{
    args.insert(args.begin(), "brimblet");
    const OptionsResult parsed = ParseProgramOptions(static_cast<int>(args.size()), args.data());
    EXPECT_EQ(parsed.verdict, OptionsVerdict::Run) << parsed.message;
    return parsed.options;
}

// `brimblet --wayland ARGS...` in a thread of its own, the compositor's client through
// WAYLAND_SOCKET, its stderr captured. Finish waits for its end, and finds no protocol error
// raised; going out of scope before that, it drops the client first, so that a failed test
// still ends the run.
struct SaverRun {
    // With `settingsFile`, the run's options are those of the file's last reading over `args`.
    SaverRun(TestCompositor& compositor, std::vector<const char*> args, SettingsFileSource* settingsFile = nullptr)
        : c(compositor)
    {
        args.push_back("--wayland");
        options = OptionsOf(args);
        if (settingsFile != nullptr) {
            settingsFile->commandLine = options;
            settingsFile->said = ApplySettingsFileReading(settingsFile->last, false, options);
        }
        setenv("WAYLAND_SOCKET", std::to_string(c.clientFd).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        testing::internal::CaptureStderr();
        thread = std::thread([this, settingsFile] {
            status = RunWaylandSaver(options, nullptr, settingsFile);
            ended = true;
            c.Wake();
        });
    }
    ~SaverRun()
    {
        if (finished) return;
        c.DropClient();
        Finish();
    }
    bool Ended() const { return ended; }
    // Once the client is gone the run ends by itself.
    Outcome Finish()
    {
        if (!c.ServeUntil([this] { return Ended(); }) && !c.clientGone) {
            ADD_FAILURE() << "the run did not end";
            c.DropClient();
        }
        thread.join();
        c.ServeLastRequests();
        finished = true;
        EXPECT_EQ(c.protocolErrors, std::vector<std::string>{});
        EXPECT_EQ(c.heldBuffersAttached, 0);
        EXPECT_EQ(c.heldBuffersWritten, 0);
        EXPECT_EQ(c.undamagedPixels, 0);
        return {status, testing::internal::GetCapturedStderr()};
    }

    // Held by reference: the thread calls Wake on it at its very end, so it must outlive the run.
    TestCompositor& c;
    ProgramOptions options;
    // Written by the client's thread and read by the test's thread while both run, hence atomic.
    // `status` can be a plain int because it is read only after the join.
    std::atomic<bool> ended{false};
    int status = -1;
    // Keeps the destructor from calling Finish a second time, where joining again would throw.
    bool finished = false;
    std::thread thread;
};

// Takes null so that the result of Last can be passed straight in while the client has made no
// surface yet. Only the newest commit counts: a surface whose commits so far carried no buffer is
// not on show, nor is one that last committed without a buffer.
bool HasBuffer(const TestSurface* s)
{
    return s != nullptr && !s->commits.empty() && s->commits.back().bufferWidth > 0;
}

// Serves until the client has read everything sent so far: two more commits of the surface
// (the second answers the frame callback of the first, sent after everything else), or the
// run's end.
bool Settled(TestCompositor& c, const SaverRun& run, const TestSurface& s)
{
    // The target is fixed at the call, so call this after sending what the client should react to:
    // with 7 commits recorded, it waits for the 9th. It is also true when the run ended, so
    // callers that need the run alive check Ended afterwards. A surface that stops committing
    // makes it fail.
    const size_t commits = s.commits.size() + 2;
    return c.ServeUntil([&] { return s.commits.size() >= commits || run.Ended(); });
}

// Width and height are the buffer's own pixels, not divided by the scale: a 640 x 480 window at
// scale 2 is expected as 1280, 960, 2.
void ExpectBuffer(const TestCommit& commit, int32_t width, int32_t height, int32_t scale)
{
    EXPECT_EQ(commit.bufferWidth, width);
    EXPECT_EQ(commit.bufferHeight, height);
    EXPECT_EQ(commit.bufferScale, scale);
}

// True when the first newline is also the last character: "a\n" finds it at 1, which is size - 1,
// while "a\nb\n" finds it at 1 where 3 is needed. The test for empty is necessary, because size()
// - 1 would wrap round to npos, which is just what find returns for a text without a newline.
bool IsOneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

// Only the start of the message: more may follow on the same line, so it is matched as a prefix.
const char kLost[] = "brimblet: lost the Wayland compositor";

// The compositor goes away: the run ends with 1 and one line that says so.
void ExpectLostCompositorEndsIt(TestCompositor& c, SaverRun& run)
{
    c.DropClient();
    const Outcome out = run.Finish();
    EXPECT_EQ(out.status, 1);
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(out.messages.rfind(kLost, 0), 0u) << out.messages;
    EXPECT_TRUE(IsOneLine(out.messages)) << out.messages;
}

// --- the window ------------------------------------------------------------------------------

TEST(WaylandWindow, IsBrimbletAskingForServerSideDecorationAndFollowsTheConfiguredSize)
{
    TestCompositor c;
    c.AddOutput(0, 0, 1920, 1080);
    SaverRun run(c, {"--window"});
    ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Window)); }));
    // Surfaces are held by unique_ptr and kept after the client destroys them, so this reference
    // stays good while others are added or this one goes.
    TestSurface& window = *c.Last(TestRole::Window);
    EXPECT_EQ(window.title, "Brimblet");
    EXPECT_EQ(window.appId, "brimblet");
    EXPECT_EQ(window.decorationMode, static_cast<uint32_t>(ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE));
    // Configured 0 x 0: the client's own size, all of it damaged at first.
    ExpectBuffer(window.commits.back(), 1024, 768, 1);
    const TestBox whole = window.commits.back().damage;
    EXPECT_EQ(whole.x, 0);
    EXPECT_EQ(whole.y, 0);
    EXPECT_EQ(whole.right, 1024);
    EXPECT_EQ(whole.bottom, 768);

    // Marks where the loop below starts. Commits from here on may still have the old size if they
    // were under way when the configure was sent, so the loop measures each one's damage against
    // its own buffer.
    const size_t before = window.commits.size();
    c.Configure(window, 640, 480);
    ASSERT_TRUE(c.ServeUntil([&] { return window.commits.back().bufferWidth == 640; }));
    ExpectBuffer(window.commits.back(), 640, 480, 1);
    const TestBox resized = window.commits.back().damage;  // all of the new size
    EXPECT_EQ(resized.right - resized.x, 640);
    EXPECT_EQ(resized.bottom - resized.y, 480);
    c.Ping();
    // The pong is sent before the second of the commits waited for here, so the count can be
    // checked right after.
    ASSERT_TRUE(Settled(c, run, window));
    EXPECT_EQ(c.pongs, 1);
    for (size_t i = before; i < window.commits.size(); ++i) {
        const TestCommit& commit = window.commits[i];
        // Without a buffer there are no bounds to hold the damage against.
        if (commit.bufferWidth == 0) continue;
        EXPECT_GE(commit.damage.x, 0);
        EXPECT_GE(commit.damage.y, 0);
        EXPECT_LE(commit.damage.right, commit.bufferWidth);
        EXPECT_LE(commit.damage.bottom, commit.bufferHeight);
    }
    // The test ends with the run still going: the destructor drops the client and makes the checks
    // in Finish, but nobody looks at the exit status.
    EXPECT_EQ(c.Alive(TestRole::Window), 1);
    EXPECT_EQ(c.Alive(TestRole::FullScreenWindow) + c.Alive(TestRole::Overlay), 0);
    EXPECT_EQ(c.heldBuffersAttached, 0);
}

TEST(WaylandWindow, QEscapeOrTheCompositorsCloseEndItWithZeroAnotherKeyDoesNothing)
{
    struct Case {
        const char* what;
        uint32_t key;  // 0: the compositor's close
    };
    const Case cases[] = {{"q", KEY_Q}, {"Escape", KEY_ESC}, {"the compositor's close", 0}};
    // Each case ends its run, so each needs a compositor and a client of its own.
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        TestCompositor c;
        c.AddOutput(0, 0, 1920, 1080);
        SaverRun run(c, {"--window"});
        ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Window)); }));
        TestSurface& window = *c.Last(TestRole::Window);
        for (uint32_t other : {KEY_SPACE, KEY_W, KEY_ENTER}) c.PressKey(other);
        c.PressButton();
        // Gives the client time to read the keys and the button first. Without it, the check that
        // the run goes on could pass merely because the input had not arrived yet.
        ASSERT_TRUE(Settled(c, run, window));
        EXPECT_FALSE(run.Ended());
        if (e.key != 0)
            c.PressKey(e.key);
        else
            c.CloseWindow(window);
        const Outcome out = run.Finish();
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.messages, "");
    }
}

// Where the compositor draws no frame the window asks libdecor for one, on subsurfaces.
// This compositor makes none, so the frame cannot be had here, and not where libdecor or its
// plugins are missing either. Each time the window goes on frameless, the program says so
// in one line, and q and the compositor's close still end it with 0.
TEST(WaylandWindow, WithoutTheCompositorsFrameLibdecorIsAskedAndWithoutItsFrameTheWindowGoesOnInOneLine)
{
    // An empty folder of plugins, of this run's own, gone at the end.
    struct EmptyFolder {
        std::string path = testing::TempDir() + "brimblet-no-libdecor-plugins.XXXXXX";
        EmptyFolder()
        {
            if (mkdtemp(&path[0]) == nullptr) path.clear();
        }
        ~EmptyFolder()
        {
            if (!path.empty()) rmdir(path.c_str());
        }
    } noPlugins;
    ASSERT_FALSE(noPlugins.path.empty()) << std::strerror(errno);
    struct Case {
        const char* what;
        bool subsurfaces;
        const char* library;    // BRIMBLET_LIBDECOR; null: the system's
        const char* pluginDir;  // LIBDECOR_PLUGIN_DIR; null: the system's
        const char* line;       // how the one line begins
    };
    const char kNoFrame[] = "brimblet: the window has no frame: ";
    const Case cases[] = {
#ifdef BRIMBLET_LIBDECOR
        {"no subsurfaces", false, nullptr, nullptr, "the compositor offers no subsurfaces"},
        {"no libdecor", true, "/nonexistent/libdecor-0.so.0", nullptr, "/nonexistent/libdecor-0.so.0"},
        // The file's name is said escaped: it cannot act on the terminal or forge a line.
        {"no libdecor, a name with control characters", true, "/nonexistent/\x1b]0;owned\x07\nbrimblet: \x9b", nullptr,
         "/nonexistent/\\x1b]0;owned\\x07\\nbrimblet: \\x9b"},
        // libdecor itself started: it says so.
        {"no libdecor plugin", true, nullptr, noPlugins.path.c_str(), "libdecor: No plugins found"},
#else
        {"a build without libdecor", true, nullptr, nullptr, "this build has no libdecor"},
#endif
    };
    for (const Case& e : cases) {
        for (const bool byKey : {true, false}) {
            SCOPED_TRACE(std::string(e.what) + (byKey ? ", q" : ", the compositor's close"));
            if (e.library != nullptr) setenv("BRIMBLET_LIBDECOR", e.library, 1);
            if (e.pluginDir != nullptr) setenv("LIBDECOR_PLUGIN_DIR", e.pluginDir, 1);
            CompositorOffers offers;
            offers.decorations = false;
            offers.subcompositor = e.subsurfaces;
            TestCompositor c(offers);
            c.AddOutput(0, 0, 1920, 1080);
            SaverRun run(c, {"--window"});
            ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Window)); }));
            TestSurface& window = *c.Last(TestRole::Window);
            EXPECT_EQ(window.title, "Brimblet");
            EXPECT_EQ(window.decorationMode, 0u);
            ExpectBuffer(window.commits.back(), 1024, 768, 1);
            c.Configure(window, 640, 480);
            ASSERT_TRUE(c.ServeUntil([&] { return window.commits.back().bufferWidth == 640; }));
            if (byKey)
                c.PressKey(KEY_Q);
            else
                c.CloseWindow(window);
            const Outcome out = run.Finish();
            unsetenv("BRIMBLET_LIBDECOR");
            unsetenv("LIBDECOR_PLUGIN_DIR");
            EXPECT_EQ(out.status, 0);
            EXPECT_EQ(out.messages.rfind(kNoFrame + std::string(e.line), 0), 0u) << out.messages;
            EXPECT_TRUE(IsOneLine(out.messages)) << out.messages;
        }
    }
}

bool ShowsAColour(const TestSurface& s)
{
    return std::any_of(s.picture.begin(), s.picture.end(), [](uint32_t pixel) { return (pixel & 0xFFFFFFu) != 0; });
}

// A surface's first buffer already holds the flight's first frame: no picture of black alone
// goes first, for which the flight would wait a frame of the compositor's.
TEST(WaylandBuffers, TheFirstBufferCommittedShowsTheFlight)
{
    const struct {
        const char* mode;
        bool layerShell;
        TestRole role;
    } cases[] = {
        {"--fullscreen", true, TestRole::Overlay},
        {"--fullscreen", false, TestRole::FullScreenWindow},
        {"--window", true, TestRole::Window},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.mode + std::string(e.layerShell ? "" : ", no layer shell"));
        CompositorOffers offers;
        offers.layerShell = e.layerShell;
        TestCompositor c(offers);
        c.AddOutput(0, 0, 1024, 768);
        SaverRun run(c, {e.mode, "--bee-count=100"});
        ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(e.role)); }));
        const TestSurface& s = *c.Last(e.role);
        EXPECT_EQ(
            std::count_if(s.commits.begin(), s.commits.end(), [](const TestCommit& k) { return k.bufferWidth > 0; }),
            1);
        EXPECT_TRUE(ShowsAColour(s));
        c.PressKey(e.role == TestRole::Window ? KEY_Q : KEY_SPACE);
        const Outcome out = run.Finish();
        EXPECT_EQ(out.status, 0);
    }
}

// The compositor keeps both buffers for a while: no commit comes meanwhile and neither is
// drawn into (Finish's checks, at their release), and the flight goes on once they are back.
TEST(WaylandBuffers, WhileTheCompositorHoldsBothBuffersNothingIsDrawnAndTheFlightGoesOnAfter)
{
    for (const char* pace : {"--unpaced", "--speed=1"}) {
        SCOPED_TRACE(pace);
        TestCompositor c;
        c.AddOutput(0, 0, 1920, 1080);
        SaverRun run(c, {"--window", pace});
        ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Window)); }));
        TestSurface& window = *c.Last(TestRole::Window);
        c.HoldReplacedBuffers(true);
        ASSERT_TRUE(c.ServeUntil([&] { return c.HeldBuffers() == 1; }));  // and the other on show
        const size_t commits = window.commits.size();
        c.ServeFor(300);
        EXPECT_EQ(window.commits.size(), commits);
        EXPECT_FALSE(run.Ended());
        c.HoldReplacedBuffers(false);
        ASSERT_TRUE(c.ServeUntil([&] { return window.commits.size() >= commits + 5; }));
        c.PressKey(KEY_Q);
        const Outcome out = run.Finish();
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.messages, "");
    }
}

// --- the keymap -------------------------------------------------------------------------------

// A keymap whose size is beyond its file would fault where the mapping passes the file's
// end: it is refused in one line, and a key still ends the full screen.
TEST(WaylandKeymap, AKeymapSaidToBeLargerThanItsFileIsRefusedAndKeysStillEndTheFullScreen)
{
    TestCompositor sizes;
    const uint32_t file = static_cast<uint32_t>(sizes.keymapText.size());
    for (const uint32_t size : {file + 16 * 4096, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        TestCompositor c;
        c.AddOutput(0, 0, 1024, 768);
        c.ReplaceKeymap(c.keymapText, size);
        SaverRun run(c, {"--fullscreen"});
        ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Overlay)); }));
        ASSERT_TRUE(Settled(c, run, *c.Last(TestRole::Overlay)));
        EXPECT_FALSE(run.Ended());
        c.PressKey(KEY_SPACE);
        const Outcome out = run.Finish();
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.messages, "brimblet: the Wayland compositor's keymap is refused: " + std::to_string(size) +
                                    " bytes said, " + std::to_string(file) + " in its file, at most 4194304 taken\n");
    }
}

// The text need not end with a NUL: one that fills its last page to the end is read within
// its size, and its keys have their symbols (q closes the window).
TEST(WaylandKeymap, AKeymapWithoutAFinalNulIsTakenWithinItsSize)
{
    TestCompositor c;
    c.AddOutput(0, 0, 1024, 768);
    std::string text = c.keymapText;
    text.pop_back();
    text.resize((text.size() / 4096 + 1) * 4096, ' ');
    c.ReplaceKeymap(text, static_cast<uint32_t>(text.size()));
    SaverRun run(c, {"--window"});
    ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Window)); }));
    c.PressKey(KEY_Q);
    const Outcome out = run.Finish();
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.messages, "");
}

// --- scales ------------------------------------------------------------------------------------

TEST(WaylandScale, TheBufferIsTheLogicalSizeTimesTheScaleInDevicePixels)
{
    struct Case {
        const char* what;
        std::vector<const char*> args;
        bool layerShell;
        int32_t outputScale;
        int32_t laterScale;  // the output's scale once the surface shows; 0: unchanged
        // In 120ths, so 180 is 1.5; with 0 the compositor offers no fractional scale at all.
        uint32_t fractional;
        uint32_t laterFractional;  // the preferred scale once the surface shows; 0: unchanged
        bool viewporter;
        int32_t width, height, scale;  // the buffer's
        int32_t viewportWidth;         // -1: none
        int32_t viewportHeight;
    };
    const std::vector<const char*> window = {"--window"}, fullScreen = {"--fullscreen"};
    // Windows are 640 x 480 logical pixels. An output scale of 2 gives 1280 x 960 with buffer
    // scale 2 and no viewport. A fractional 180 / 120 = 1.5 gives 960 x 720 with buffer scale 1,
    // and the viewport brings it back to 640 x 480; it wins over the output's scale, but needs the
    // viewporter. Surfaces that cover an output keep its mode, 1920 x 1080, at either scale: at 2
    // that is 960 x 540 logical pixels, doubled.
    const Case cases[] = {
        {"window, output scale 2", window, true, 2, 0, 0, 0, true, 1280, 960, 2, -1, -1},
        {"window, the output's scale becomes 2", window, true, 1, 2, 0, 0, true, 1280, 960, 2, -1, -1},
        {"window, fractional 1.5", window, true, 1, 0, 180, 0, true, 960, 720, 1, 640, 480},
        {"window, fractional 1.5 over output scale 2", window, true, 2, 0, 180, 0, true, 960, 720, 1, 640, 480},
        {"window, fractional 1.25", window, true, 1, 0, 150, 0, true, 800, 600, 1, 640, 480},
        {"window, fractional 1.5 becomes 2", window, true, 1, 0, 180, 240, true, 1280, 960, 1, 640, 480},
        {"window, fractional without a viewporter", window, true, 2, 0, 180, 0, false, 1280, 960, 2, -1, -1},
        {"overlay, output scale 2", fullScreen, true, 2, 0, 0, 0, true, 1920, 1080, 2, -1, -1},
        {"overlay, the output's scale becomes 2", fullScreen, true, 1, 2, 0, 0, true, 1920, 1080, 2, -1, -1},
        {"full-screen window, output scale 2", fullScreen, false, 2, 0, 0, 0, true, 1920, 1080, 2, -1, -1},
        {"full-screen window, the output's scale becomes 2", fullScreen, false, 1, 2, 0, 0, true, 1920, 1080, 2, -1,
         -1},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        CompositorOffers offers;
        offers.layerShell = e.layerShell;
        offers.fractionalScale120 = e.fractional;
        offers.viewporter = e.viewporter;
        TestCompositor c(offers);
        // Set before the client connects, since it goes into a window's first configure. It does
        // not matter to the full-screen cases, which are sized by their output.
        c.windowWidth = 640;
        c.windowHeight = 480;
        TestOutput& output = c.AddOutput(0, 0, 1920, 1080, e.outputScale);
        // The vectors hold pointers, so == compares addresses, not text. It works because the
        // cases copy `window` itself; a case spelling out its own "--window" might not match.
        const TestRole role = e.args == window ? TestRole::Window
                              : e.layerShell   ? TestRole::Overlay
                                               : TestRole::FullScreenWindow;
        SaverRun run(c, e.args);
        ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(role)); }));
        TestSurface& s = *c.Last(role);
        if (e.laterScale != 0) c.SetOutputScale(output, e.laterScale);
        if (e.laterFractional != 0) c.SetPreferredScale(s, e.laterFractional);
        // The first buffer may have been drawn before a scale arrived, so the expectations are
        // held against the newest commit after the client caught up.
        ASSERT_TRUE(Settled(c, run, s));
        // A reference into the vector of commits: it is good only until the compositor serves
        // again, when a new commit may move the elements.
        const TestCommit& last = s.commits.back();
        ExpectBuffer(last, e.width, e.height, e.scale);
        EXPECT_EQ(last.viewportWidth, e.viewportWidth);
        EXPECT_EQ(last.viewportHeight, e.viewportHeight);
        EXPECT_FALSE(run.Ended());
        EXPECT_EQ(c.heldBuffersAttached, 0);
    }
}

// A compositor's scale beyond any real output's is taken as the largest there is (8), so the
// buffer's size cannot overflow, and a tiny fractional one still leaves a pixel.
TEST(WaylandScale, AScaleBeyondReasonIsClampedAndTheBufferIsOneTheProtocolAllows)
{
    struct Case {
        const char* what;
        int32_t outputScale;
        uint32_t fractional;
        int32_t width, height, scale;  // the buffer's
        int32_t viewportWidth;         // -1: none
    };
    const Case cases[] = {
        {"output scale 1431655765", 1431655765, 0, 512, 384, 8, -1},
        {"output scale 2147483647", INT32_MAX, 0, 512, 384, 8, -1},
        {"output scale -3", -3, 0, 64, 48, 1, -1},
        {"preferred scale 4294967295/120", 1, 0xFFFFFFFF, 512, 384, 1, 64},
        {"preferred scale 1/120", 1, 1, 1, 1, 1, 64},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        CompositorOffers offers;
        offers.fractionalScale120 = e.fractional;
        TestCompositor c(offers);
        c.windowWidth = 64;
        c.windowHeight = 48;
        c.AddOutput(0, 0, 1920, 1080, e.outputScale);
        SaverRun run(c, {"--window"});
        ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Window)); }));
        TestSurface& window = *c.Last(TestRole::Window);
        ASSERT_TRUE(Settled(c, run, window));
        ExpectBuffer(window.commits.back(), e.width, e.height, e.scale);
        EXPECT_EQ(window.commits.back().viewportWidth, e.viewportWidth);
        EXPECT_FALSE(run.Ended());
    }
}

// Another output's scale is not the window's, nor is that of an output it has left.
TEST(WaylandScale, AWindowTakesTheLargestScaleOfTheOutputsItIsOn)
{
    TestCompositor c;
    c.windowWidth = 640;
    c.windowHeight = 480;
    TestOutput& on = c.AddOutput(0, 0, 1920, 1080);
    TestOutput& beside = c.AddOutput(1920, 0, 1920, 1080);
    SaverRun run(c, {"--window"});
    ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Window)); }));
    TestSurface& window = *c.Last(TestRole::Window);
    // A client that took the largest scale of all outputs would now commit 1280 x 960.
    c.SetOutputScale(beside, 2);  // not on it yet
    ASSERT_TRUE(Settled(c, run, window));
    ExpectBuffer(window.commits.back(), 640, 480, 1);
    // The window is now on outputs of scale 1 and 2, and the larger one counts; leaving the second
    // brings it back to 1.
    c.SendEnter(window, beside);
    ASSERT_TRUE(Settled(c, run, window));
    ExpectBuffer(window.commits.back(), 1280, 960, 2);
    c.SendLeave(window, beside);
    ASSERT_TRUE(Settled(c, run, window));
    ExpectBuffer(window.commits.back(), 640, 480, 1);
    // On no output it keeps its scale; one it is not on changes nothing.
    c.RemoveOutput(on);
    // No enter is sent for this output. If its scale were taken anyway, the buffer would become
    // 1920 x 1440.
    c.AddOutput(0, 0, 1920, 1080, 3);
    ASSERT_TRUE(Settled(c, run, window));
    ExpectBuffer(window.commits.back(), 640, 480, 1);
    EXPECT_FALSE(run.Ended());
}

// A real compositor keeps the picture and takes from each buffer only what it damaged: at
// every scale, fractional ones too (preferred 120 first, as KWin sends it, then the
// output's), the damage of each commit covers every pixel that differs from the picture
// shown (SaverRun's Finish counts the rest), through many frames of many bees. At a
// fractional scale every commit damages the whole buffer (KWin loses partial damage
// there); at a whole one, only what changed.
TEST(WaylandScale, EveryCommitDamagesAllThatChangedAtEachScale)
{
    for (const uint32_t scale120 : {150u, 180u, 240u}) {
        SCOPED_TRACE(scale120);
        CompositorOffers offers;
        offers.fractionalScale120 = 120;
        TestCompositor c(offers);
        c.AddOutput(0, 0, 3840, 2160, 2);
        SaverRun run(c, {"--fullscreen", "--bee-count", "200", "--speed", "10"});
        ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Overlay)); }));
        TestSurface& s = *c.Last(TestRole::Overlay);
        c.SetPreferredScale(s, scale120);
        const size_t first = s.commits.size() + 1, commits = first + 30;
        ASSERT_TRUE(c.ServeUntil([&] { return s.commits.size() >= commits; }));
        const int32_t width = static_cast<int32_t>(1920 * scale120 / 120),
                      height = static_cast<int32_t>(1080 * scale120 / 120);
        ExpectBuffer(s.commits.back(), width, height, 1);
        int whole = 0;
        for (size_t i = first; i < s.commits.size(); ++i) {
            const TestBox& d = s.commits[i].damage;
            whole += d.x == 0 && d.y == 0 && d.right == width && d.bottom == height;
        }
        if (scale120 % 120 != 0)
            EXPECT_EQ(whole, static_cast<int>(s.commits.size() - first));
        else
            EXPECT_LT(whole, static_cast<int>(s.commits.size() - first));
        ExpectLostCompositorEndsIt(c, run);
    }
}

// --- --idle ----------------------------------------------------------------------------------

TEST(WaylandIdle, ShowsOnEveryOutputWhenIdledGoesAtAKeyAndShowsAgain)
{
    struct Case {
        const char* what;
        bool ext, kde, layerShell;
    };
    const Case cases[] = {
        {"ext-idle-notify, the layer shell", true, false, true},
        {"ext-idle-notify, full-screen windows", true, false, false},
        {"org_kde_kwin_idle", false, true, true},
        {"both: ext-idle-notify", true, true, true},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        CompositorOffers offers;
        offers.idleNotifier = e.ext;
        offers.kdeIdle = e.kde;
        offers.layerShell = e.layerShell;
        TestCompositor c(offers);
        const TestRole role = e.layerShell ? TestRole::Overlay : TestRole::FullScreenWindow;
        // The two outputs differ in size and scale, so a surface sized for the wrong one is caught
        // below.
        TestOutput& left = c.AddOutput(0, 0, 1024, 768);
        TestOutput& right = c.AddOutput(1024, 0, 1280, 1024, 2);
        SaverRun run(c, {"--idle", "60"});
        ASSERT_TRUE(c.ServeUntil([&] { return !c.idleTimeouts.empty() || !c.kdeIdleTimeouts.empty(); }));
        // The option is in seconds, the request in milliseconds: 60 becomes 60000. The braces make
        // a vector of one element, so a second request would fail too. The other list must be
        // empty, which for the case offering both shows that ext-idle-notify-v1 is preferred.
        EXPECT_EQ(e.ext ? c.idleTimeouts : c.kdeIdleTimeouts, std::vector<uint32_t>{60000});
        EXPECT_EQ(e.ext ? c.kdeIdleTimeouts : c.idleTimeouts, std::vector<uint32_t>{});
        EXPECT_TRUE(c.surfaces.empty());

        for (int show = 1; show <= 2; ++show) {
            SCOPED_TRACE(show);
            c.SetIdle(true);
            ASSERT_TRUE(c.ServeUntil([&] {
                // Counts only surfaces still there. The list keeps the ones from the first show,
                // so in the second it holds four, two of them gone.
                int shown = 0;
                for (const auto& s : c.surfaces)
                    shown += s->resource != nullptr && s->role == role && HasBuffer(s.get());
                return shown == 2;
            }));
            for (const auto& s : c.surfaces) {
                if (s->resource == nullptr) continue;
                // Fatal, because the next line reads through `output`.
                ASSERT_TRUE(s->output == &left || s->output == &right);
                ExpectBuffer(s->commits.back(), s->output->width, s->output->height, s->output->scale);
            }
            // The newest two entries are this show's surfaces. Each is on `left` or `right`, so
            // being on different outputs means one on each.
            EXPECT_NE(c.surfaces[c.surfaces.size() - 1]->output, c.surfaces[c.surfaces.size() - 2]->output);
            c.PressKey(KEY_SPACE);
            // In this mode a key takes the surfaces away without ending the run. They must be gone
            // before the next show, or the wait above could be satisfied by the old ones.
            ASSERT_TRUE(c.ServeUntil([&] { return c.Alive(role) == 0; }));
            c.SetIdle(false);
        }
        // Two shows on two outputs: each show makes new surfaces.
        EXPECT_EQ(c.surfaces.size(), 4u);
        EXPECT_FALSE(run.Ended());
        ExpectLostCompositorEndsIt(c, run);
    }
}

// The compositor may take the overlays away itself: the next idle time shows them again.
TEST(WaylandIdle, OverlaysTheCompositorClosedComeBackWhenIdledAgain)
{
    TestCompositor c;
    c.AddOutput(0, 0, 1024, 768);
    SaverRun run(c, {"--idle", "60"});
    ASSERT_TRUE(c.ServeUntil([&] { return !c.idleTimeouts.empty(); }));
    c.SetIdle(true);
    ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Overlay)); }));
    c.CloseOverlay(*c.Last(TestRole::Overlay));
    ASSERT_TRUE(c.ServeUntil([&] { return c.Alive(TestRole::Overlay) == 0; }));
    // The idle time has to end before another can begin; the second SetIdle stands for a new one.
    c.SetIdle(false);
    c.SetIdle(true);
    // Last passes over surfaces the client destroyed, so the closed overlay with its old commits
    // cannot satisfy this.
    ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Overlay)); }));
    EXPECT_EQ(c.surfaces.size(), 2u);
    EXPECT_FALSE(run.Ended());
}

// The settings file read again (renamed into place, as the settings window writes it): the
// idle notification made anew for the new idle time between shows; a change during a show
// waits for its end.
TEST(WaylandIdle, TheSettingsFileReadAgainRemakesTheIdleNotificationBetweenShows)
{
    for (const bool kde : {false, true}) {
        SCOPED_TRACE(kde ? "org_kde_kwin_idle" : "ext-idle-notify");
        CompositorOffers offers;
        offers.idleNotifier = !kde;
        offers.kdeIdle = kde;
        TestCompositor c(offers);
        c.AddOutput(0, 0, 1024, 768);
        char folder[] = "/tmp/brimblet-wayland-reload.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const std::string path = std::string(folder) + "/brimblet.conf";
        ASSERT_EQ(WriteSettingsFile(path, "idle = 60\n"), "");
        SettingsFileSource source = {path, false, {}, {true, "idle = 60\n", ""}, {}};
        std::vector<uint32_t>& asked = kde ? c.kdeIdleTimeouts : c.idleTimeouts;
        {
            SaverRun run(c, {"--idle"}, &source);
            ASSERT_TRUE(c.ServeUntil([&] { return asked.size() == 1; }));
            ASSERT_EQ(WriteSettingsFile(path, "idle = 2\n"), "");
            ASSERT_TRUE(c.ServeUntil([&] { return asked.size() == 2; }));
            c.SetIdle(true);
            ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Overlay)); }));
            ASSERT_EQ(WriteSettingsFile(path, "idle = 3\n"), "");
            c.ServeFor(300);
            EXPECT_EQ(asked.size(), 2u);
            c.PressKey(KEY_SPACE);
            ASSERT_TRUE(c.ServeUntil([&] { return asked.size() == 3; }));
            EXPECT_EQ(asked, (std::vector<uint32_t>{60000, 2000, 3000}));
            EXPECT_EQ(c.Alive(TestRole::Overlay), 0);
            EXPECT_EQ((kde ? c.kdeIdleTimeoutResources.size() : c.idleNotifications.size()), 1u);
            EXPECT_FALSE(run.Ended());
        }
        ASSERT_EQ(std::system(("rm -rf '" + std::string(folder) + "'").c_str()), 0);
    }
}

#ifdef BRIMBLET_GNOME_IDLE
// --- --idle through GNOME's idle monitor ---------------------------------------------------

pid_t Spawn(const std::vector<const char*>& args, int in, int out, int err = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, 2);
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void EndProcess(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// DBUS_SESSION_BUS_ADDRESS set while it lasts, then as it was.
struct BusAddress {
    explicit BusAddress(const std::string& address)
    {
        const char* was = getenv("DBUS_SESSION_BUS_ADDRESS");
        if (was != nullptr) before = was;
        hadOne = was != nullptr;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~BusAddress()
    {
        if (hadOne)
            setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::string before;
    bool hadOne;
};

// A session bus of the test's own (a dbus-daemon in a temporary folder), named in
// DBUS_SESSION_BUS_ADDRESS while it lasts.
struct PrivateBus {
    PrivateBus()
    {
        char folder[] = "/tmp/brimblet-bus.XXXXXX";
        dir = mkdtemp(folder);
        socket = dir + "/bus";
        const std::string option = "--address=unix:path=" + socket;
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        daemon = Spawn({"dbus-daemon", "--session", option.c_str(), "--nofork", "--print-address"}, -1, null, null);
        close(null);
        struct stat st;
        for (int i = 0; i < 2000 && stat(socket.c_str(), &st) != 0; ++i) usleep(10000);
        address = std::make_unique<BusAddress>("unix:path=" + socket);
    }
    ~PrivateBus()
    {
        address.reset();
        EndProcess(daemon);
        unlink(socket.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, socket;
    pid_t daemon = -1;
    std::unique_ptr<BusAddress> address;
};

// The stub idle monitor (and session manager) of tests/wayland/gnome_stub.cpp: lines to its
// stdin, what it says read in a thread that wakes the compositor's ServeUntil.
struct GnomeStub {
    GnomeStub(TestCompositor& compositor, bool sessionManager) : c(compositor)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid = Spawn({GNOME_STUB, sessionManager ? "--session-manager" : "--monitor-only"}, in[0], out[1]);
        close(in[0]);
        close(out[1]);
        toStub = in[1];
        reader = std::thread([this, from = out[0]] {
            char buffer[256];
            ssize_t n;
            while ((n = read(from, buffer, sizeof buffer)) > 0) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    said.append(buffer, static_cast<size_t>(n));
                }
                c.Wake();
            }
            close(from);
        });
    }
    ~GnomeStub()
    {
        Leave();
        if (reader.joinable()) reader.join();
    }
    void Send(const std::string& line)
    {
        const std::string text = line + "\n";
        EXPECT_EQ(write(toStub, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // It leaves the bus (its stdin closed) and ends.
    void Leave()
    {
        if (toStub >= 0) close(toStub);
        toStub = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
    int Count(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int count = 0;
        const std::string whole = "\n" + said;
        for (size_t at = whole.find("\n" + line + "\n"); at != std::string::npos;
             at = whole.find("\n" + line + "\n", at + 1))
            ++count;
        return count;
    }

    TestCompositor& c;
    pid_t pid = -1;
    int toStub = -1;
    std::thread reader;
    std::mutex mutex;
    std::string said;
};

CompositorOffers WithoutIdleProtocols()
{
    CompositorOffers offers;
    offers.idleNotifier = false;
    offers.kdeIdle = false;
    offers.layerShell = false;  // as mutter: full-screen windows
    return offers;
}

bool FullScreenShown(TestCompositor& c)
{
    return HasBuffer(c.Last(TestRole::FullScreenWindow)) && c.Alive(TestRole::FullScreenWindow) == 1;
}

// Serves for a moment in which nothing is expected to happen.
void ServeAWhile(TestCompositor& c)
{
    std::atomic<bool> over{false};
    std::thread timer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        over = true;
        c.Wake();
    });
    c.ServeUntil([&] { return over.load(); });
    timer.join();
}

// A private bus with the stub on it, a compositor without idle protocols with one output,
// and `brimblet --idle 60` on it, once the stub has its idle watch.
struct GnomeIdleRun {
    explicit GnomeIdleRun(bool sessionManager) : stub(c, sessionManager)
    {
        c.AddOutput(0, 0, 1024, 768);
        if (!c.ServeUntil([&] { return stub.Count("ready") == 1; })) return;
        run = std::make_unique<SaverRun>(c, std::vector<const char*>{"--idle", "60"});
        watched = c.ServeUntil([&] { return stub.Count("idle watch 60000") == 1; });
    }

    PrivateBus bus;
    TestCompositor c{WithoutIdleProtocols()};
    GnomeStub stub;
    std::unique_ptr<SaverRun> run;
    bool watched = false;
};

TEST(WaylandGnomeIdle, TheIdleMonitorsWatchShowsInputEndsItAndForeignWatchesAreIgnored)
{
    GnomeIdleRun g(false);
    ASSERT_TRUE(g.watched);
    TestCompositor& c = g.c;
    g.stub.Send("foreign");
    ServeAWhile(c);
    EXPECT_EQ(c.surfaces.size(), 0u);
    for (int show = 1; show <= 2; ++show) {
        SCOPED_TRACE(show);
        g.stub.Send("idle");
        ASSERT_TRUE(c.ServeUntil([&] { return FullScreenShown(c); }));
        c.PressKey(KEY_SPACE);
        ASSERT_TRUE(c.ServeUntil([&] { return c.Alive(TestRole::FullScreenWindow) == 0; }));
        g.stub.Send("active");
    }
    EXPECT_EQ(c.surfaces.size(), 2u);
    EXPECT_FALSE(g.run->Ended());
    // The idle monitor leaves the bus: one line, and 1.
    g.stub.Leave();
    const Outcome out = g.run->Finish();
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.messages, "brimblet: the idle monitor org.gnome.Mutter.IdleMonitor left the session bus\n");
}

TEST(WaylandGnomeIdle, TheSessionManagersInhibitorHoldsTheShowOffUntilItGoesAndALostBusEndsTheRun)
{
    GnomeIdleRun g(true);
    ASSERT_TRUE(g.watched);
    TestCompositor& c = g.c;
    g.stub.Send("inhibit");
    g.stub.Send("idle");
    ASSERT_TRUE(c.ServeUntil([&] { return g.stub.Count("asked inhibited 8") >= 1; }));
    ServeAWhile(c);
    EXPECT_EQ(c.surfaces.size(), 0u);
    g.stub.Send("uninhibit");
    ASSERT_TRUE(c.ServeUntil([&] { return FullScreenShown(c); }));
    // (The stub's lines come through a pipe its reader thread drains: wait for the second.)
    EXPECT_TRUE(c.ServeUntil([&] { return g.stub.Count("asked inhibited 8") >= 2; }));
    EXPECT_EQ(g.stub.Count("active watch"), 1);  // while held off: activity would end the hold
    c.PressKey(KEY_SPACE);
    ASSERT_TRUE(c.ServeUntil([&] { return c.Alive(TestRole::FullScreenWindow) == 0; }));
    EXPECT_FALSE(g.run->Ended());
    // The bus itself goes all at once: one line, and 1.
    kill(g.bus.daemon, SIGKILL);
    waitpid(g.bus.daemon, nullptr, 0);
    g.bus.daemon = -1;
    const Outcome out = g.run->Finish();
    EXPECT_EQ(out.status, 1);
    // Held off said once, however often it was asked, and its end once.
    EXPECT_EQ(out.messages,
              "brimblet: the show is held off by GNOME's session manager\n"
              "brimblet: the show is no longer held off\n"
              "brimblet: lost the session bus\n");
}

// A session bus that takes the connection and never answers: the run waits on, and an
// ending signal ends it at once with 0.
TEST(WaylandGnomeIdle, AnEndingSignalEndsItWhileTheBusNeverAnswers)
{
    char folder[] = "/tmp/brimblet-bus.XXXXXX";
    const std::string dir = mkdtemp(folder);
    const std::string path = dir + "/bus";
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 4), 0);  // and never accepts
    {
        BusAddress silent("unix:path=" + path);
        TestCompositor c(WithoutIdleProtocols());
        SaverRun run(c, {"--idle", "5"});
        ServeAWhile(c);
        EXPECT_FALSE(run.Ended());
        kill(getpid(), SIGTERM);
        const Outcome out = run.Finish();
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.messages, "");
    }
    close(listening);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

TEST(WaylandGnomeIdle, ABusWithoutTheIdleMonitorOrNoBusIsRefusedInOneLine)
{
    const char* const refusal =
        "brimblet: the Wayland compositor tells no idle time (no ext-idle-notify-v1, org_kde_kwin_idle or "
        "org.gnome.Mutter.IdleMonitor on the session bus)\n";
    {
        PrivateBus bus;
        TestCompositor c(WithoutIdleProtocols());
        SaverRun run(c, {"--idle", "5"});
        const Outcome out = run.Finish();
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.messages, refusal);
    }
    BusAddress none("unix:path=/nonexistent/brimblet-bus");
    TestCompositor c(WithoutIdleProtocols());
    SaverRun run(c, {"--idle", "5"});
    const Outcome out = run.Finish();
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.messages, refusal);
}
#endif

// --- --fullscreen ------------------------------------------------------------------------------

TEST(WaylandFullScreen, EachOutputAddedGetsASurfaceOfItsOwnWhichGoesWithIt)
{
    for (const bool layerShell : {true, false}) {
        SCOPED_TRACE(layerShell ? "the layer shell" : "full-screen windows");
        CompositorOffers offers;
        offers.layerShell = layerShell;
        TestCompositor c(offers);
        const TestRole role = layerShell ? TestRole::Overlay : TestRole::FullScreenWindow;
        TestOutput& first = c.AddOutput(0, 0, 1024, 768);
        SaverRun run(c, {"--fullscreen"});
        ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(role)); }));
        TestSurface& kept = *c.Last(role);
        EXPECT_EQ(kept.output, &first);
        ExpectBuffer(kept.commits.back(), 1024, 768, 1);

        TestOutput& added = c.AddOutput(1024, 0, 800, 600);
        ASSERT_TRUE(c.ServeUntil([&] { return c.Alive(role) == 2 && HasBuffer(c.Last(role)); }));
        TestSurface& other = *c.Last(role);
        EXPECT_EQ(other.output, &added);
        ExpectBuffer(other.commits.back(), 800, 600, 1);

        c.RemoveOutput(added);
        ASSERT_TRUE(c.ServeUntil([&] { return c.Alive(role) == 1; }));
        ASSERT_TRUE(c.ServeUntil([&] { return added.resources.empty(); }));  // the client let it go
        EXPECT_EQ(c.heldBuffersAttached, 0);
        EXPECT_EQ(other.resource, nullptr);
        EXPECT_NE(kept.resource, nullptr);
        ASSERT_TRUE(Settled(c, run, kept));
        EXPECT_FALSE(run.Ended());

        // With no output at all it waits for one.
        c.RemoveOutput(first);
        ASSERT_TRUE(c.ServeUntil([&] { return c.Alive(role) == 0; }));
        TestOutput& again = c.AddOutput(0, 0, 640, 480);
        ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(role)); }));
        EXPECT_EQ(c.Last(role)->output, &again);
        c.PressButton();
        const Outcome out = run.Finish();
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.messages, "");
    }
}

// A screen locker's background client (the locker hands it WAYLAND_SOCKET and offers only
// wl_compositor, wl_shm, the layer shell and the outputs, no seat): one overlay of its
// output's whole size on each output, no protocol error; SIGUSR1 leaves it on, and SIGTERM,
// the locker's way to end it, ends it with 0.
TEST(WaylandFullScreen, ALockersBackgroundWithoutASeatCoversEveryOutput)
{
    TestCompositor c(LockerOffers());
    TestOutput& left = c.AddOutput(0, 0, 1024, 768);
    TestOutput& right = c.AddOutput(1024, 0, 1280, 1024, 2);
    SaverRun run(c, {"--fullscreen"});
    auto covered = [&] {
        int shown = 0;
        for (const auto& s : c.surfaces) shown += s->resource != nullptr && HasBuffer(s.get());
        return shown == 2;
    };
    ASSERT_TRUE(c.ServeUntil(covered));
    EXPECT_EQ(c.surfaces.size(), 2u);
    std::vector<TestOutput*> on;
    for (const auto& s : c.surfaces) {
        EXPECT_EQ(s->role, TestRole::Overlay);
        ASSERT_NE(s->output, nullptr);
        on.push_back(s->output);
        ExpectBuffer(s->commits.back(), s->output->width, s->output->height, s->output->scale);
    }
    EXPECT_TRUE((on == std::vector<TestOutput*>{&left, &right} || on == std::vector<TestOutput*>{&right, &left}));
    kill(getpid(), SIGUSR1);  // an X11 locker's reset: the Wayland program shows on
    ASSERT_TRUE(Settled(c, run, *c.surfaces.front()));
    EXPECT_FALSE(run.Ended());
    EXPECT_EQ(c.Alive(TestRole::Overlay), 2);
    kill(getpid(), SIGTERM);
    const Outcome out = run.Finish();  // and no protocol error
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.messages, "");
}

// An output removed as it came: the client's bind crosses the removal, succeeds (the global
// lingers), and the client lets the output go again; the show goes on on the other one.
TEST(WaylandFullScreen, AnOutputRemovedWhileItsBindIsInFlightIsLetGo)
{
    TestCompositor c;
    c.AddOutput(0, 0, 1024, 768);
    SaverRun run(c, {"--fullscreen"});
    ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Overlay)); }));
    TestSurface& kept = *c.Last(TestRole::Overlay);
    TestOutput& brief = c.AddOutput(1024, 0, 800, 600);
    c.RemoveOutput(brief);  // before the client has read of it
    ASSERT_TRUE(c.ServeUntil([&] { return brief.binds == 1 && brief.resources.empty(); }));
    ASSERT_TRUE(Settled(c, run, kept));
    EXPECT_FALSE(run.Ended());
    EXPECT_EQ(c.Alive(TestRole::Overlay), 1);
    c.PressKey(KEY_SPACE);
    const Outcome out = run.Finish();  // and no protocol error
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.messages, "");
}

// The layer shell is bound at the version of the requests sent to it (its destroy is version
// 3's): no request its version lacks, at the end either.
TEST(WaylandFullScreen, TheLayerShellIsBoundAtTheVersionWhoseRequestsItGets)
{
    const struct {
        uint32_t offered, bound;
    } cases[] = {{1, 1}, {2, 2}, {4, 3}};
    for (const auto& e : cases) {
        SCOPED_TRACE(e.offered);
        CompositorOffers offers;
        offers.layerShellVersion = e.offered;
        TestCompositor c(offers);
        c.AddOutput(0, 0, 1024, 768);
        SaverRun run(c, {"--fullscreen"});
        ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Overlay)); }));
        c.PressKey(KEY_SPACE);
        const Outcome out = run.Finish();  // and no protocol error
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(c.layerShellVersions, std::vector<uint32_t>{e.bound});
    }
}

// The compositor taking one overlay away leaves the rest on show; taking the last one away
// ends the show, and with it the run, as its input would.
TEST(WaylandFullScreen, TheCompositorClosingEveryOverlayEndsItWithZero)
{
    TestCompositor c;
    c.AddOutput(0, 0, 1024, 768);
    c.AddOutput(1024, 0, 800, 600);
    SaverRun run(c, {"--fullscreen"});
    ASSERT_TRUE(c.ServeUntil([&] { return c.Alive(TestRole::Overlay) == 2 && HasBuffer(c.Last(TestRole::Overlay)); }));
    // The oldest surface, while Last gives the newest: with two alive these differ, so the close
    // below hits the other one.
    TestSurface& kept = *c.surfaces.front();
    c.CloseOverlay(*c.Last(TestRole::Overlay));
    ASSERT_TRUE(c.ServeUntil([&] { return c.Alive(TestRole::Overlay) == 1; }));
    ASSERT_TRUE(Settled(c, run, kept));
    EXPECT_FALSE(run.Ended());
    c.CloseOverlay(kept);
    const Outcome out = run.Finish();
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.messages, "");
}

// Two outputs side by side; travel counts on the layout, from the first place the pointer was
// seen, and ends the run above 4 px.
TEST(WaylandFullScreen, PointerTravelOfMoreThanFourPixelsEndsItAButtonToo)
{
    // Positions are relative to the surface entered, not to the layout.
    struct Move {
        int output;  // the surface entered; -1: a motion on the one entered last
        double x, y;
    };
    struct Case {
        const char* what;
        std::vector<Move> moves;
        bool ends;
    };
    // Travel is the sum of both axes: 3 across and 2 down make 5, though the straight line is only
    // about 3.6. It is measured from the first place, not added up along the way, so going to 96,
    // 104 and back stays at 4. The second output starts at 1024, so from 1022 its x = 2 is 1026, 4
    // px away, and x = 3 is 1027, 5 px away.
    const Case cases[] = {
        {"4 px", {{0, 100, 100}, {-1, 102, 100}, {-1, 104, 100}}, false},
        {"5 px, 3 across and 2 down", {{0, 100, 100}, {-1, 103, 100}, {-1, 103, 102}}, true},
        {"to and fro within 4 px", {{0, 100, 100}, {-1, 96, 100}, {-1, 104, 100}, {-1, 100, 96}}, false},
        {"over the seam, 4 px", {{0, 1022, 100}, {1, 2, 100}}, false},
        {"over the seam, 5 px", {{0, 1022, 100}, {1, 3, 100}}, true},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        TestCompositor c;
        c.AddOutput(0, 0, 1024, 768);
        c.AddOutput(1024, 0, 1024, 768);
        SaverRun run(c, {"--fullscreen"});
        // Both surfaces must be up before the pointer moves, since a case may enter either of
        // them.
        ASSERT_TRUE(c.ServeUntil([&] {
            return c.Alive(TestRole::Overlay) == 2 && HasBuffer(c.surfaces[0].get()) && HasBuffer(c.surfaces[1].get());
        }));
        TestSurface* on[2] = {c.surfaces[0].get(), c.surfaces[1].get()};
        // The test does not rely on the order in which the client makes its surfaces: after this,
        // on[i] is the one over outputs[i].
        if (on[0]->output != c.outputs[0].get()) std::swap(on[0], on[1]);
        for (const Move& m : e.moves) {
            if (m.output >= 0)
                c.PointerEnter(*on[m.output], m.x, m.y);
            else
                c.PointerMotion(m.x, m.y);
        }
        // Where the travel must not end the run, the client first gets time to react to it, and
        // then a button ends the run so that Finish does not wait in vain. In the other cases the
        // motion alone has to do it.
        if (!e.ends) {
            ASSERT_TRUE(Settled(c, run, *on[0]));
            EXPECT_FALSE(run.Ended());
            EXPECT_GE(c.cursorsHidden, 1);  // over our surfaces there is no cursor
            c.PressButton();
        }
        const Outcome out = run.Finish();
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.messages, "");
    }
}

// --- --fps ----------------------------------------------------------------------------------------

// --fps reports the frames the compositor took: none, while it answers no frame callback,
// with the flight's steps beside them; --frames counts the steps and ends the run.
TEST(WaylandFps, ACompositorThatTakesNoFramesShowsAsNoneBesideTheSteps)
{
    TestCompositor c;
    c.AddOutput(0, 0, 1024, 768);
    c.holdFrames = true;
    SaverRun run(c, {"--window", "--fps", "--speed", "10", "--frames", "250"});
    const Outcome out = run.Finish();
    EXPECT_EQ(out.status, 0);
    ASSERT_EQ(c.surfaces.size(), 1u);
    const std::vector<TestCommit>& commits = c.surfaces.back()->commits;
    ASSERT_EQ(commits.size(), 2u);  // the first, for the configure; one frame, whose callback never came
    EXPECT_GT(commits.back().bufferWidth, 0);
    std::istringstream lines(out.messages);
    std::string line;
    int reports = 0;
    while (std::getline(lines, line)) {
        ++reports;
        const std::string start = "brimblet: 0.0 frames/s (", end = " steps/s)";
        EXPECT_TRUE(line.size() > start.size() + end.size() && line.rfind(start, 0) == 0 &&
                    line.compare(line.size() - end.size(), end.size(), end) == 0)
            << line;
    }
    EXPECT_GE(reports, 1);
}

// --- failures --------------------------------------------------------------------------------

TEST(WaylandFailure, TheCompositorGoingAwayEndsItWithOneAndOneLine)
{
    TestCompositor c;
    c.AddOutput(0, 0, 1920, 1080);
    SaverRun run(c, {"--window"});
    ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Window)); }));
    ExpectLostCompositorEndsIt(c, run);
}

// A picture no buffer can hold ends the window with 1, not 0, and says why: a size beyond
// what a shared-memory pool can be, or the system's refusal (here a file-size limit that the
// memory file is held to).
TEST(WaylandFailure, AWindowWithoutBuffersForItsSizeEndsItWithOneAndTheCause)
{
    {
        TestCompositor c;
        c.AddOutput(0, 0, 1920, 1080);
        SaverRun run(c, {"--window"});
        ASSERT_TRUE(c.ServeUntil([&] { return HasBuffer(c.Last(TestRole::Window)); }));
        c.Configure(*c.Last(TestRole::Window), 30000, 30000);
        const Outcome out = run.Finish();
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.messages,
                  "brimblet: a 30000x30000 picture is larger than a Wayland shared-memory buffer can be (2 GiB)\n");
    }
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1 << 20;  // below a 1024x768 picture's 3 MiB
    const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Outcome out;
    {
        TestCompositor c;
        c.AddOutput(0, 0, 1920, 1080);
        SaverRun run(c, {"--window"});
        out = run.Finish();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.messages,
              "brimblet: no shared memory for a 1024x768 picture: " + std::string(std::strerror(EFBIG)) + "\n");
}

// A compositor that took the connection and never answers its first round trip: each ending
// signal still ends the run, with 0 and no message.
TEST(WaylandFailure, AnEndingSignalEndsItWhileTheCompositorNeverAnswers)
{
    ASSERT_TRUE(CatchEndSignals());
    unsetenv("WAYLAND_DISPLAY");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        setenv("WAYLAND_SOCKET", std::to_string(ends[1]).c_str(), 1);
        const ProgramOptions options = OptionsOf({"--fullscreen", "--wayland"});
        std::atomic<bool> ended{false};
        int status = -1;
        testing::internal::CaptureStderr();
        std::thread run([&] {
            status = RunWaylandSaver(options);
            ended = true;
        });
        pollfd asked = {ends[0], POLLIN, 0};  // its first requests: it waits for the answer
        EXPECT_EQ(poll(&asked, 1, 10000), 1);
        kill(getpid(), signal);
        for (int i = 0; i < 1000 && !ended; ++i) usleep(10000);
        EXPECT_TRUE(ended) << "the signal did not end the run";
        close(ends[0]);  // a run still waiting sees its compositor go
        run.join();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(TakeEndSignal());  // the run took it
    }
}

TEST(WaylandFailure, ACompositorWithoutWhatTheModeNeedsEndsItWithOneAndWhy)
{
    struct Case {
        const char* what;
        CompositorOffers offers;
        std::vector<const char*> args;
        const char* messages;
    };
    auto with = [](auto change) {
        CompositorOffers offers;
        change(offers);
        return offers;
    };
#ifdef BRIMBLET_GNOME_IDLE
    const char* const noIdle =
        "brimblet: the Wayland compositor tells no idle time (no ext-idle-notify-v1, org_kde_kwin_idle or "
        "org.gnome.Mutter.IdleMonitor on the session bus)\n";
#else
    const char* const noIdle =
        "brimblet: the Wayland compositor tells no idle time (no ext-idle-notify-v1 or org_kde_kwin_idle)\n";
#endif
    const char* const noWmBase = "brimblet: the Wayland compositor offers no xdg_wm_base\n";
    const Case cases[] = {
        {"wl_compositor 3",
         with([](CompositorOffers& o) { o.compositorVersion = 3; }),
         {"--window"},
         "brimblet: the Wayland compositor offers no wl_compositor 4 or no wl_shm\n"},
        {"no xdg_wm_base for a window", with([](CompositorOffers& o) { o.wmBase = false; }), {"--window"}, noWmBase},
        {"no xdg_wm_base nor a layer shell for full screen",
         with([](CompositorOffers& o) { o.wmBase = o.layerShell = false; }),
         {"--fullscreen"},
         noWmBase},
        {"no idle notifier", with([](CompositorOffers& o) { o.idleNotifier = false; }), {"--idle", "5"}, noIdle},
        {"no seat to be idle", with([](CompositorOffers& o) { o.seat = false; }), {"--idle", "5"}, noIdle},
        {"closed at once", {}, {"--window"}, "brimblet: the Wayland compositor closed the connection\n"},
    };
    for (const Case& e : cases) {
        SCOPED_TRACE(e.what);
        TestCompositor c(e.offers);
        c.AddOutput(0, 0, 1920, 1080);
        if (e.what == std::string("closed at once")) c.DropClient();
        SaverRun run(c, e.args);
        const Outcome out = run.Finish();
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.messages, e.messages);
        EXPECT_TRUE(c.surfaces.empty());
    }
}

}  // namespace
