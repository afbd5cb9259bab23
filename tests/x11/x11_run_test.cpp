// Whole runs of the X11 saver on the fake X server, through its event loop: the frames asked
// for, a close through the loop, the ending signals while a frame is far off, errors that
// X reports, a lost connection, full screen on every screen, and what ends a run before it
// starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_xlib.h"
#include "x11/saver_run.h"
#include "linux/signal_pipe.h"

#include <X11/keysym.h>

namespace {

struct Outcome {
    int status;
    std::string messages;  // stderr
};

// `brimblet ARGS...` on the fake server of the test.
Outcome RunBrimblet(std::vector<const char*> args)
{
    // The fake is not passed in, so a test declares its FakeX and sets it up before calling this,
    // then reads the log and counters from it afterwards.
    const XCalls calls = FakeXCalls();
    // GoogleTest allows one stderr capture at a time, so a test that calls RunBrimblet must not
    // have a capture of its own open.
    testing::internal::CaptureStderr();
    const int status = RunSaver(OptionsOf(args), calls);
    return {status, testing::internal::GetCapturedStderr()};
}

TEST(X11Run, EndsWithZeroOnceTheFramesAskedForAreDrawn)
{
    struct Case {
        const char* pace;
        int syncs;  // unpaced, each frame but the first waits for the one before
        int flushes;
    };
    const Case cases[] = {{"--unpaced", 4, 5}, {"--speed=0", 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pace);
        FakeX x;
        const Outcome out = RunBrimblet({"--window-id", "0x300001", "--frames", "5", c.pace});
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.messages, "");
        EXPECT_EQ(x.drawCalls, 5 * kFrameBatchCount);
        EXPECT_EQ(x.syncs, c.syncs + 2);  // and the two of the window's check
        EXPECT_EQ(x.flushes, c.flushes);
        EXPECT_EQ(x.Count("free gc"), 1);
        EXPECT_EQ(x.log.back(), "close display");
    }
}

TEST(X11Run, AQueuedCloseEndsItThroughTheLoopAndStopsTheFrames)
{
    const ArgsCase<XEvent> cases[] = {
        // the input that closes
        {"window: q", {}, KeyPressOf(XK_q)},
        {"window: the close box", {}, ClientMessageOf(kFirstOwnWindow, kDeleteWindowAtom)},
        {"full screen: a click", {"--fullscreen"}, ButtonPressAt(0, 0)},
    };
    for (const ArgsCase<XEvent>& c : cases) {
        SCOPED_TRACE(c.what);
        FakeX x;
        x.afterFrame = [&x, &c](int frames) {
            // Three events wait at once. The motion is 1 + 1 = 2 pixels from the pointer's start
            // at 512,384, too little to end even full screen, so the run must read on to the
            // closing input. The space key behind it has to stay unread.
            if (frames == 3) x.queue = {MotionTo(513, 385), c.detail, KeyPressOf(XK_space)};
        };
        std::vector<const char*> args = c.args;
        // The limit of 100 frames only stops a run that missed its close; the count of 3 frames
        // below then tells the two endings apart.
        args.insert(args.end(), {"--speed", "0", "--frames", "100"});
        const Outcome out = RunBrimblet(args);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.messages, "");
        EXPECT_EQ(x.drawCalls, 3 * kFrameBatchCount);
        EXPECT_EQ(x.Count("destroy 0x200001"), 1);
        EXPECT_EQ(x.queue.size(), 1u);  // nothing is read after the end
    }
}

// Each signal comes from another thread while the loop waits 65 s for the next frame.
TEST(X11Run, AnEndingSignalEndsItWithZeroWhileItWaits)
{
    // The handlers have to be in place before the first kill, because the default action of all
    // three signals would end the test program itself.
    ASSERT_TRUE(CatchEndSignals());
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        FakeX x;
        std::thread sender;
        // RunBrimblet blocks until the run is over, so the signal has to be arranged from inside
        // it. The first frame starts the thread, and the 50 ms give the loop time to get from
        // drawing into its wait.
        x.afterFrame = [&sender, signal](int frames) {
            if (frames != 1) return;
            sender = std::thread([signal] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                kill(getpid(), signal);
            });
        };
        const Outcome out = RunBrimblet({"--window-id", "0x300001", "--speed", "65535"});
        // The thread must be joined before the std::thread leaves scope, or its destructor calls
        // std::terminate. It has been started whenever a first frame was drawn.
        sender.join();
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.messages, "");
        EXPECT_EQ(x.drawCalls, kFrameBatchCount);
        EXPECT_EQ(x.Count("free gc"), 1);
        EXPECT_EQ(x.Count("close display"), 1);
        // A signal left untaken would still be pending for the next pass and could end that run
        // before its wait.
        EXPECT_FALSE(TakeEndSignal());  // the run took it
    }
}

// SIGUSR1 (a screen locker's, when its prompt closes) while the loop waits 65 s for the next
// frame: the window is cleared for a new flight whose first frame comes at once, and the run
// goes on until SIGTERM.
TEST(X11Run, SigUsr1StartsANewFlightAtOnceAndTheRunGoesOn)
{
    ASSERT_TRUE(CatchEndSignals());
    FakeX x;
    std::thread sender;
    std::atomic<bool> secondFrame{false};
    x.afterFrame = [&](int frames) {
        if (frames == 2) secondFrame = true;
        if (frames != 1) return;
        sender = std::thread([&secondFrame] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(getpid(), SIGUSR1);
            for (int i = 0; i < 1000 && !secondFrame; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kill(getpid(), SIGTERM);
        });
    };
    const Outcome out = RunBrimblet({"--root", "--speed", "65535"});
    sender.join();
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.messages, "");
    EXPECT_EQ(x.drawCalls, 2 * kFrameBatchCount);
    EXPECT_EQ(x.Count("fill 0,0 1024x768"), 2);
    EXPECT_EQ(x.Count("free gc"), 1);
    EXPECT_FALSE(TakeSignal(SignalRequest::NewFlight));  // the run took it
}

// Where a run waits inside Xlib for a server that does not answer (a read that goes on after
// EINTR), the program's deadline ends the process with 0 after each signal. In a child
// process, as the deadline ends the whole process.
TEST(X11Run, AnEndingSignalEndsTheProgramWithZeroWhileItWaitsOutsideTheLoop)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        int never[2];
        ASSERT_EQ(pipe(never), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!EndProcessSoonAfterEndSignals()) _exit(3);
            kill(getpid(), signal);
            char byte;
            while (read(never[0], &byte, 1) != 0) {
                // as Xlib waits: again after an interruption
            }
            _exit(2);
        }
        int status = -1;
        pid_t ended = 0;
        for (int i = 0; i < 2000 && ended == 0; ++i) {
            ended = waitpid(child, &status, WNOHANG);
            if (ended == 0) usleep(10000);
        }
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "still waiting after 20 s";
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        close(never[0]);
        close(never[1]);
        char bytes[16];  // the child's byte, in the signal pipe it shares with this process
        while (read(EndSignalFd(), bytes, sizeof bytes) > 0) {}
    }
}

// Code and resource decide together. BadWindow or BadDrawable naming the saver's own target,
// 0x300001, is an ordinary end with status 0; the same BadWindow about 0x123, or a BadMatch about
// the target, is a failure with status 1. Each way the graphics context is freed and the display
// closed.
TEST(X11Run, AnErrorAboutItsWindowIsTheWindowGoneAnyOtherEndsItWithOne)
{
    struct Case {
        const char* what;
        unsigned char code;
        XID resource;
        int status;
        const char* messages;
    };
    const Case cases[] = {
        {"BadWindow", BadWindow, kOtherWindow, 0, "brimblet: the window 0x300001 was destroyed\n"},
        {"BadDrawable", BadDrawable, kOtherWindow, 0, "brimblet: the window 0x300001 was destroyed\n"},
        {"BadWindow of another window", BadWindow, 0x123, 1,
         "brimblet: X error BadSomething (request 70, resource 0x123)\n"},
        {"BadMatch", BadMatch, kOtherWindow, 1, "brimblet: X error BadMatch (request 70, resource 0x300001)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeX x;
        x.afterFrame = [&x, &c](int frames) {
            // The error arrives after the second frame, and the count of draw calls below shows
            // that no third frame is begun once it has been reported.
            if (frames == 2) x.ReportError(c.code, c.resource);
        };
        const Outcome out = RunBrimblet({"--window-id", "0x300001", "--speed", "0", "--frames", "100"});
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.messages, c.messages);
        EXPECT_EQ(x.drawCalls, 2 * kFrameBatchCount);
        EXPECT_EQ(x.Count("free gc"), 1);
        EXPECT_EQ(x.Count("close display"), 1);
    }
}

TEST(X11Run, WithNowhereToDrawItSaysWhyInOneLineAndEndsWithOne)
{
    struct Case {
        const char* what;
        std::vector<const char*> args;
        void (*prepare)(FakeX&);
        const char* messages;
    };
    const Case cases[] = {
        {"no DISPLAY",
         {},
         [](FakeX& x) { x.displayOpens = false; },
         "brimblet: cannot open display: DISPLAY is not set\n"},
        {"a display that is not there",
         {},
         [](FakeX& x) {
             x.displayOpens = false;
             x.displayName = "nowhere.invalid:0";  // a host name that cannot resolve anywhere
         },
         "brimblet: cannot open display 'nowhere.invalid:0'\n"},
        {"no such window", {"--window-id", "0x3fffff0"}, [](FakeX&) {}, "brimblet: 0x3fffff0 is not a window\n"},
        {"an input-only window",
         {"--window-id", "0x300002"},
         [](FakeX& x) { x.AddWindow(0x300002, 10, 10, &x.trueColour, InputOnly); },
         "brimblet: 0x300002 is an input-only window, which cannot be drawn into\n"},
        {"a full colormap",
         {"--window-id", "0x300002"},
         [](FakeX& x) {
             x.AddWindow(0x300002, 10, 10, &x.pseudoColour);
             x.coloursRunOut = true;
         },
         "brimblet: cannot allocate even black and white in the window's colormap\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeX x;
        c.prepare(x);
        const Outcome out = RunBrimblet(c.args);
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.messages, c.messages);
        EXPECT_EQ(x.drawCalls, 0);
        EXPECT_EQ(x.Count("close display"), x.displayOpens ? 1 : 0);
    }
}

// Xlib takes any screen number from DISPLAY; one the display does not have is no display.
TEST(X11Run, AScreenTheDisplayDoesNotHaveCannotBeOpened)
{
    // With two screens the valid numbers are 0 and 1. The values tried are one below the range,
    // one just past its end and the largest int.
    for (int screen : {-1, 2, 2147483647}) {
        SCOPED_TRACE(screen);
        FakeX x;
        x.screenCount = 2;
        x.defaultScreen = screen;
        x.displayName = ":5." + std::to_string(screen);
        const Outcome out = RunBrimblet({"--fullscreen"});
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.messages, "brimblet: cannot open display ':5." + std::to_string(screen) + "'\n");
        // The connection itself does open here, so it has to be closed again, and nothing else may
        // be requested on a screen that does not exist.
        EXPECT_EQ(x.log, std::vector<std::string>{"close display"});
    }
}

TEST(X11Run, ALostConnectionIsOneLineAndExitStatusOne)
{
    FakeX x;
    // A complete run comes first because it installs the I/O error handler, which the fake still
    // holds afterwards for the test to call.
    const Outcome out = RunBrimblet({"--window-id", "0x300001", "--frames", "1"});
    EXPECT_EQ(out.status, 0);
    ASSERT_NE(x.ioErrorHandler, nullptr);
    // The handler ends the process, as Xlib expects of it, so EXPECT_EXIT calls it in a child
    // process. The pattern is anchored at both ends to allow no second line.
    EXPECT_EXIT(x.ioErrorHandler(FakeDisplay()), testing::ExitedWithCode(1),
                "^brimblet: the connection to the X server was lost\n$");
}

// Three screens, the second the default: it is covered first and holds the grabs; each
// screen has its window and flight, and input on any of them ends the run on all.
TEST(X11Run, FullScreenCoversEveryScreenEachWithAFlightOfItsOwn)
{
    FakeX x;
    x.screenCount = 3;
    x.defaultScreen = 1;
    x.afterFrame = [&x](int frames) {
        // The frame count given to afterFrame runs over all screens together, so 6 means two
        // rounds of three.
        if (frames == 3 * 2) x.queue = {KeyPressOf(XK_space)};  // two frames on each screen
    };
    const Outcome out = RunBrimblet({"--fullscreen", "--unpaced", "--frames", "100"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.messages, "");
    // The order goes from the default screen upwards and wraps round: 1, 2, 0. The fake's log
    // leaves the number out for screen 0.
    const std::vector<std::string> made = {"create over screen 0,0 1024x768 on screen 1",
                                           "create over screen 0,0 1024x768 on screen 2",
                                           "create over screen 0,0 1024x768"};
    std::vector<std::string> created;
    for (const std::string& entry : x.log)
        if (entry.rfind("create over", 0) == 0) created.push_back(entry);
    EXPECT_EQ(created, made);
    EXPECT_EQ(x.Count("grab keyboard"), 1);
    EXPECT_EQ(x.Count("grab pointer"), 1);
    EXPECT_EQ(x.drawCalls, 3 * 2 * kFrameBatchCount);
    EXPECT_EQ(x.Count("free gc"), 3);
    EXPECT_EQ(x.Count("destroy 0x200001"), 1);  // the key came to the grabbing window
}

// With the default screen set to 2, a run that wrongly took screen 0 would show in the first log
// entry, and one that covered several screens in the number of graphics contexts.
TEST(X11Run, EveryOtherModeDrawsOnTheDefaultScreenAlone)
{
    FakeX x;
    x.screenCount = 3;
    x.defaultScreen = 2;
    const Outcome out = RunBrimblet({"--frames", "2", "--unpaced"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(x.log.front(), "create 0,0 1024x768 on screen 2");
    EXPECT_EQ(x.Count("create gc"), 1);
}

TEST(X11Run, AKeyOnAnyScreensWindowEndsTheRunOnAll)
{
    FakeX x;
    x.screenCount = 2;
    x.afterFrame = [&x](int frames) {
        if (frames != 2) return;
        XEvent key = KeyPressOf(XK_space);
        // Windows are numbered in the order they are created, so 0x200002 belongs to the second
        // screen. It does not hold the grabs, yet its key must end both flights, after one frame
        // on each.
        key.xkey.window = kFirstOwnWindow + 1;  // the second screen's
        x.queue = {key};
    };
    const Outcome out = RunBrimblet({"--fullscreen", "--unpaced", "--frames", "100"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(x.drawCalls, 2 * kFrameBatchCount);
    EXPECT_EQ(x.Count("destroy 0x200002"), 1);
    EXPECT_EQ(x.Count("free gc"), 2);
}

}  // namespace
