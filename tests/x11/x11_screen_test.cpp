// One screen's saver on the fake X server, event by event: what each mode opens and what
// its window tells desktops, what X input does through the real session, exposures,
// resizes, changes of the screen, full screen taken back from outside, colours where the
// screen has no TrueColor, the close path and a window destroyed from outside.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "fake_xlib.h"
#include "x11/saver_screen.h"

#include <X11/keysym.h>

namespace {

using Log = std::vector<std::string>;

// The screen's saver started on the fake server for `brimblet ARGS...`.
struct ScreenRun {
    // Takes the saver through the same steps as a real start: connect, open the window, start
    // drawing. The fake is prepared first because opening already reads visuals, windows and the
    // state of the grabs from it. EXPECT is used throughout since GoogleTest's ASSERT macros
    // cannot return from a constructor.
    explicit ScreenRun(std::vector<const char*> args, int keyboardHeldFor = 0, void (*prepare)(FakeX&) = nullptr)
    {
        x.keyboardHeldFor = keyboardHeldFor;
        if (prepare != nullptr) prepare(x);
        EXPECT_TRUE(OpenConnection(connection, calls));
        const ProgramOptions options = OptionsOf(args);
        std::string failure;
        EXPECT_TRUE(OpenSaverScreen(screen, connection, options, 0, true, failure)) << failure;
        EXPECT_TRUE(StartSaverScreen(screen, options));
    }
    ~ScreenRun()
    {
        // Many tests end the run through an event, and then the window and graphics context are
        // already released; ending a second time would release them twice. The connection stays
        // open either way and is closed here.
        if (screen.running) EndSaverScreen(screen);
        CloseConnection(connection);
    }
    // Hands the event straight to the screen's handler, without the queue and the event loop, so
    // its effects are in the log as soon as this returns.
    void Send(const XEvent& event) { HandleXEvent(screen, event); }
    // The requests made from now on.
    Log Since(size_t mark) const { return Log(x.log.begin() + static_cast<long>(mark), x.log.end()); }

    // Declared first so that the fake is built before everything that uses it and destroyed after
    // it.
    FakeX x;
    XCalls calls = FakeXCalls();
    DisplayConnection connection;
    SaverScreen screen;
};

// The whole log is compared, so the order of the requests counts and any extra one fails the test.
// A window that is not the saver's own must not be created, titled, mapped, grabbed or given a
// cursor.
TEST(X11Start, EachModeOpensItsWindowAndSetsTheDrawingUpForItsSize)
{
    struct Case {
        const char* what;
        std::vector<const char*> args;
        const char* daemonWindow;  // XSCREENSAVER_WINDOW, or null when unset
        Log log;
    };
    // The daemon names its window in decimal: 3145729 is 0x300001, the fake's 400x300 window of
    // another client. With the variable set, --root means that window instead of the real root.
    const Case cases[] = {
        {"window", {}, nullptr, {"create 0,0 1024x768", "title Brimblet", "map", "create gc", "fill 0,0 1024x768"}},
        {"full screen, over it and grabbed, no cursor",
         {"--fullscreen"},
         nullptr,
         {"create over screen 0,0 1024x768", "title Brimblet", "map raised", "grab keyboard", "grab pointer",
          "create gc", "cursor 0x41 on 0x200001", "fill 0,0 1024x768"}},
        {"another client's window, kept as it is", {"--window-id", "0x300001", "--no-clear"}, nullptr, {"create gc"}},
        {"the root", {"--root"}, nullptr, {"create gc", "fill 0,0 1024x768"}},
        {"the daemon's window", {"--root"}, "3145729", {"create gc", "fill 0,0 400x300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable has to be set or removed before ScreenRun, whose constructor opens the
        // window.
        if (c.daemonWindow != nullptr)
            setenv("XSCREENSAVER_WINDOW", c.daemonWindow, 1);
        else
            unsetenv("XSCREENSAVER_WINDOW");
        ScreenRun run(c.args);
        EXPECT_EQ(run.x.log, c.log);
        EXPECT_TRUE(run.screen.running);
        EXPECT_EQ(run.screen.session.flight.width, run.screen.window.width);
    }
    // The environment is shared by the whole test program, and a value left here would redirect
    // the --root cases of later tests.
    unsetenv("XSCREENSAVER_WINDOW");
}

TEST(X11Start, AGrabHeldByAnotherClientIsTriedAgainForUpToASecond)
{
    struct Case {
        int heldFor;
        int pauses;
        std::string message;
    };
    // Held for 3 tries, the grab succeeds on the fourth after 3 pauses. Held for 25, the saver
    // gives up after 20 tries with 19 pauses between them, says so and runs on without the
    // keyboard.
    const Case cases[] = {{0, 0, ""}, {3, 3, ""}, {25, 19, "brimblet: could not grab the keyboard\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heldFor);
        // The grabs are made inside ScreenRun's constructor, so the capture must begin before it.
        testing::internal::CaptureStderr();
        ScreenRun run({"--fullscreen"}, c.heldFor);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(run.x.pauses, c.pauses);
        // The fake logs a grab only when it is granted, so there is one entry however many tries
        // came before it. The pointer is still grabbed when the keyboard could not be.
        EXPECT_EQ(run.x.Count("grab keyboard"), c.message.empty() ? 1 : 0);
        EXPECT_EQ(run.x.Count("grab pointer"), 1);
    }
}

// The pointer is at 512,384 when the saver starts.
TEST(X11Input, EndsTheRunOnlyWhereTheModeTakesInput)
{
    const std::vector<const char*> window = {}, full = {"--fullscreen"}, other = {"--window-id", "0x300001"},
                                   root = {"--root"};
    const XEvent closeBox = ClientMessageOf(kFirstOwnWindow, kDeleteWindowAtom);
    struct Case {
        const char* what;
        std::vector<const char*> args;
        std::vector<XEvent> events;
        bool ends;
    };
    // Travel is the horizontal plus the vertical distance from the start, not the length of the
    // path. At 515,385 it is 3 + 1 = 4 and at 512,381 it is 3, so the run goes on, although the
    // path is longer than 5; at 515,386 it is 3 + 2 = 5 and the run ends. The five single steps
    // end it too, because the distance is not counted afresh from each event.
    const Case cases[] = {
        {"window: keys, clicks and travel", window, {KeyPressOf(XK_space), ButtonPressAt(5, 5), MotionTo(0, 0)}, false},
        {"window: q", window, {KeyPressOf(XK_q)}, true},
        {"window: Escape", window, {KeyPressOf(XK_Escape)}, true},
        {"window: the close box", window, {closeBox}, true},
        {"window: another protocol", window, {ClientMessageOf(kFirstOwnWindow, kDeleteWindowAtom + 1)}, false},
        {"full screen: a key", full, {KeyPressOf(XK_space)}, true},
        {"full screen: q", full, {KeyPressOf(XK_q)}, true},
        {"full screen: a click", full, {ButtonPressAt(512, 384)}, true},
        {"full screen: 4 pixels of travel", full, {MotionTo(515, 385), MotionTo(512, 381)}, false},
        {"full screen: 5 pixels", full, {MotionTo(515, 385), MotionTo(515, 386)}, true},
        {"full screen: 5 steps of 1 pixel",
         full,
         {MotionTo(513, 384), MotionTo(514, 384), MotionTo(515, 384), MotionTo(516, 384), MotionTo(517, 384)},
         true},
        {"another client's window: q, clicks, travel",
         other,
         {KeyPressOf(XK_q), ButtonPressAt(5, 5), MotionTo(0, 0), ClientMessageOf(kOtherWindow, kDeleteWindowAtom)},
         false},
        {"the root: q, clicks, travel", root, {KeyPressOf(XK_Escape), ButtonPressAt(5, 5), MotionTo(0, 0)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenRun run(c.args);
        for (const XEvent& event : c.events) run.Send(event);
        EXPECT_EQ(run.screen.running, !c.ends);
        // These counts are read while the ScreenRun still exists; its destructor releases whatever
        // a run that goes on still has.
        EXPECT_EQ(run.x.Count("destroy 0x200001"), c.ends ? 1 : 0);
        EXPECT_EQ(run.x.Count("free gc"), c.ends ? 1 : 0);
    }
}

TEST(X11Close, TheWindowGoesOnceAndWhatComesAfterTheEndIsIgnored)
{
    testing::internal::CaptureStderr();
    ScreenRun run({"--fullscreen"});
    // The frame count is taken before the key ends the run, so a frame delivered afterwards would
    // show as a difference.
    const uint32_t frames = run.screen.session.framesDrawn;
    run.Send(KeyPressOf(XK_space));
    const size_t mark = run.x.log.size();
    // Events like these can still be queued when the run ends, and the DestroyNotify is the
    // server's ordinary answer to the saver destroying its own window. None of them may lead to a
    // request on a window that is gone.
    for (const XEvent& event : {KeyPressOf(XK_q), ButtonPressAt(0, 0), MotionTo(0, 0), UnmapOf(kFirstOwnWindow),
                                VisibilityOf(kFirstOwnWindow, VisibilityFullyObscured), DestroyOf(kFirstOwnWindow),
                                ExposeOf(kFirstOwnWindow, 0, 0, 10, 10), ConfigureOf(kFakeRoot, 800, 600)})
        run.Send(event);
    // A frame that falls due after the end must draw nothing as well.
    DeliverFrame(run.screen);
    EXPECT_EQ(run.Since(mark), Log{});
    EXPECT_EQ(run.x.Count("destroy 0x200001"), 1);
    EXPECT_EQ(run.screen.session.framesDrawn, frames);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // our own window's DestroyNotify is no news
}

TEST(X11Drawing, FramesDrawFourBatchesAndExposuresAreClearedOnlyWithCls)
{
    struct Case {
        const char* what;
        std::vector<const char*> args;
        Window exposed;
        Log log;
    };
    // Only the exposed rectangle is filled, not the whole window. With --no-clear the old contents
    // are left alone, and an exposure of a window that is not the saver's is ignored.
    const Case cases[] = {
        {"Cls", {"--window-id", "0x300001"}, kOtherWindow, {"fill 10,20 30x40"}},
        {"--no-clear", {"--window-id", "0x300001", "--no-clear"}, kOtherWindow, {}},
        {"another window", {"--window-id", "0x300001"}, kFakeRoot, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenRun run(c.args);
        DeliverFrame(run.screen);
        DeliverFrame(run.screen);
        EXPECT_EQ(run.x.drawCalls, 2 * kFrameBatchCount);
        EXPECT_EQ(run.screen.session.framesDrawn, 2u);
        // Marked after the frames, so that the log compared below holds only the answer to the
        // exposure.
        const size_t mark = run.x.log.size();
        run.Send(ExposeOf(c.exposed, 10, 20, 30, 40));
        EXPECT_EQ(run.Since(mark), c.log);
    }
}

TEST(X11Resize, TheFlightIsSetUpAgainOnlyForANewSize)
{
    struct Case {
        const char* clear;
        Log log;
    };
    const Case cases[] = {{"--clear", {"fill 0,0 900x700"}}, {"--no-clear", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clear);
        ScreenRun run({"--window-id", "0x300001", "--seed", "3", c.clear});
        DeliverFrame(run.screen);
        // A reference into the session, so the checks further down see the state after each event.
        const FlightState& flight = run.screen.session.flight;
        // A copy of the values after one step. If the move below started the flight anew, they
        // would differ from it.
        const std::vector<int16_t> stepped(flight.beeX, flight.beeX + 3 * flight.beeCount);
        const size_t mark = run.x.log.size();
        // X sends a ConfigureNotify for moves as well. The window was 400x300 before, so only its
        // position changes and the flight must neither be set up nor cleared again.
        run.Send(ConfigureOf(kOtherWindow, 400, 300, 50, 60));  // moved, not resized
        EXPECT_EQ(run.Since(mark), Log{});
        EXPECT_EQ(std::vector<int16_t>(flight.beeX, flight.beeX + 3 * flight.beeCount), stepped);  // flies on
        run.Send(ConfigureOf(kOtherWindow, 900, 700));
        EXPECT_EQ(run.Since(mark), c.log);
        EXPECT_EQ(flight.width, 900);
        EXPECT_EQ(flight.height, 700);
        DeliverFrame(run.screen);
        // The new size sets the flight up again but does not reset the count of frames: one before
        // the resize and one after make 2.
        EXPECT_EQ(run.screen.session.framesDrawn, 2u);
        EXPECT_TRUE(run.screen.running);
    }
}

// Full screen has to follow the root's new size by resizing its own window. In window mode the
// root's change means nothing, and with --root the root's event is itself the resize of the
// saver's window. Each resize is expected to fill the window just once.
TEST(X11Resize, AChangeOfTheScreenCoversItAgainFullScreenOnly)
{
    struct Case {
        const char* what;
        std::vector<const char*> args;
        Log log;
        int32_t flightWidth;  // after the root's configure and the window's own
    };
    const Case cases[] = {
        {"full screen", {"--fullscreen"}, {"move-resize 0x200001 0,0 800x600", "fill 0,0 800x600"}, 800},
        {"window", {}, {}, 1024},
        {"the root is the saver's window", {"--root"}, {"fill 0,0 800x600"}, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenRun run(c.args);
        const size_t mark = run.x.log.size();
        // The fake's screen is changed before the event goes out, since on a real server a
        // ConfigureNotify reports a change already made.
        run.x.screenWidth = 800;
        run.x.screenHeight = 600;
        // Only full screen answers this with a move-resize. The loop after it walks a copy of the
        // log, because Since returns by value, so sending an event that adds to the log does not
        // disturb it.
        run.Send(ConfigureOf(kFakeRoot, 800, 600));
        // The server's answer to a move-resize of our own window.
        for (const std::string& entry : run.Since(mark))
            if (entry.rfind("move-resize", 0) == 0) run.Send(ConfigureOf(kFirstOwnWindow, 800, 600));
        EXPECT_EQ(run.Since(mark), c.log);
        EXPECT_EQ(run.screen.session.flight.width, c.flightWidth);
        EXPECT_TRUE(run.screen.running);
    }
}

TEST(X11WindowGone, ADestroyedWindowEndsTheRunWithOneLine)
{
    const ArgsCase<Window> cases[] = {
        // the saver's window
        {"another client's window", {"--window-id", "0x300001"}, kOtherWindow},
        {"the window of our own", {}, kFirstOwnWindow},
        {"full screen", {"--fullscreen"}, kFirstOwnWindow},
    };
    for (const ArgsCase<Window>& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        ScreenRun run(c.args);
        run.Send(DestroyOf(0x400001));  // not ours: no news
        EXPECT_TRUE(run.screen.running);
        run.Send(DestroyOf(c.detail));
        // Sent a second time to show that the line is printed once and the graphics context freed
        // once.
        run.Send(DestroyOf(c.detail));
        char line[64];
        // The longest line fits: 23 characters before the digits, at most 16 hex digits and 15
        // characters after them make 54, below the 64 of the buffer.
        std::snprintf(line, sizeof line, "brimblet: the window 0x%lx was destroyed\n", c.detail);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        EXPECT_FALSE(run.screen.running);
        // Destroying the window again would only bring a BadWindow error from the server, but the
        // graphics context is the saver's own and still has to be freed.
        EXPECT_EQ(run.x.Count("destroy 0x200001"), 0);  // it is gone already
        EXPECT_EQ(run.x.Count("free gc"), 1);
    }
}

TEST(X11Start, TheWindowFitsTheScreenAndTellsDesktopsWhatItIs)
{
    struct Case {
        int screenWidth, screenHeight;
        const char* created;
    };
    // Width and height are limited separately, each to the smaller of the wanted 1024x768 and the
    // screen: 1920x600 gives 1024x600, without keeping the proportions.
    const Case cases[] = {
        {1024, 768, "create 0,0 1024x768"},
        {800, 600, "create 0,0 800x600"},
        {1920, 600, "create 0,0 1024x600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.created);
        FakeX x;
        x.screenWidth = c.screenWidth;
        x.screenHeight = c.screenHeight;
        XCalls calls = FakeXCalls();
        DisplayConnection connection;
        ASSERT_TRUE(OpenConnection(connection, calls));
        SaverScreen screen;
        std::string failure;
        // The window is opened but not started, as all of the properties must be in place by the
        // time opening is done.
        ASSERT_TRUE(OpenSaverScreen(screen, connection, OptionsOf({}), 0, true, failure)) << failure;
        EXPECT_EQ(x.log.front(), c.created);
        // The fake files a property under its window and a name that for most of them includes the
        // type, so a property written with the wrong type is not found.
        const auto text = [&x](const char* name) { return x.textProperties[std::make_pair(kFirstOwnWindow, name)]; };
        const auto numbers = [&x](const char* name) {
            return x.numberProperties[std::make_pair(kFirstOwnWindow, name)];
        };
        EXPECT_EQ(text("_NET_WM_NAME UTF8_STRING"), "Brimblet");
        EXPECT_EQ(text("WM_CLASS"), "brimblet,Brimblet");
        EXPECT_EQ(numbers("_NET_WM_PID CARDINAL"), std::vector<long>{getpid()});
        EXPECT_FALSE(text("WM_CLIENT_MACHINE STRING").empty());
        // The bee of res/bee_icon.txt: 32x32, transparent round it, a yellow stripe at 12,12.
        const std::vector<long> icon = numbers("_NET_WM_ICON CARDINAL");
        // Must hold before the elements below are read: width, height and 32 * 32 pixels make 1026
        // values.
        ASSERT_EQ(icon.size(), 2u + 32 * 32);
        EXPECT_EQ(icon[0], 32);
        EXPECT_EQ(icon[1], 32);
        EXPECT_EQ(icon[2 + 0], 0x00000000);
        // Pixels follow the two sizes row by row as ARGB, so row 12, column 12 is element 2 + 384
        // + 12 = 398. The element is a long: where that has 64 bits, a value extended with its
        // sign would not compare equal.
        EXPECT_EQ(icon[2 + 12 * 32 + 12], 0xFFFFFF00);
        EXPECT_EQ(icon[2 + 12 * 32 + 9], 0xFF000000);
        CloseConnection(connection);
    }
}

// Another client unmaps or covers the full-screen window: it maps itself again, takes the
// grabs again once it is mapped, and goes back on top; the window mode leaves that to the
// window manager.
TEST(X11FullScreen, TakesTheScreenBackFromOutside)
{
    struct Case {
        const char* what;
        std::vector<const char*> args;
        XEvent event;
        Log log;
    };
    // After an unmap only the mapping is asked for, because X refuses grabs on a window that is
    // not viewable; they follow with the MapNotify. An unobscured window gets no answer, which
    // also ends the exchange that a raise begins.
    const Case cases[] = {
        {"unmapped", {"--fullscreen"}, UnmapOf(kFirstOwnWindow), {"map raised"}},
        {"mapped again", {"--fullscreen"}, MapOf(kFirstOwnWindow), {"grab keyboard", "grab pointer"}},
        {"partly covered",
         {"--fullscreen"},
         VisibilityOf(kFirstOwnWindow, VisibilityPartiallyObscured),
         {"raise 0x200001"}},
        {"fully covered", {"--fullscreen"}, VisibilityOf(kFirstOwnWindow, VisibilityFullyObscured), {"raise 0x200001"}},
        {"uncovered", {"--fullscreen"}, VisibilityOf(kFirstOwnWindow, VisibilityUnobscured), {}},
        {"another window unmapped", {"--fullscreen"}, UnmapOf(0x400001), {}},
        {"window mode: unmapped", {}, UnmapOf(kFirstOwnWindow), {}},
        {"window mode: covered", {}, VisibilityOf(kFirstOwnWindow, VisibilityFullyObscured), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenRun run(c.args);
        // Leaves the start's own mapping and grabs out of the comparison.
        const size_t mark = run.x.log.size();
        run.Send(c.event);
        EXPECT_EQ(run.Since(mark), c.log);
        EXPECT_TRUE(run.screen.running);
    }
}

// Without TrueColor our own windows get a colormap of their own, installed while full
// screen covers everything; the colours are then had exactly.
TEST(X11Colours, OwnWindowsOnAScreenWithoutTrueColorHaveTheirOwnColormap)
{
    const auto pseudo = [](FakeX& x) { x.defaultVisual = &x.pseudoColour; };
    {
        ScreenRun run({}, 0, pseudo);
        EXPECT_EQ(run.x.log.front(), "create colormap");
        // 0x22 is the colormap the fake hands out when one is created; 0x20, expected in the last
        // block, is the screen's default one.
        EXPECT_EQ(run.screen.window.colormap, Colormap(0x22));
        EXPECT_EQ(run.x.Count("install colormap 0x22"), 0);  // the window manager's task
    }
    {
        ScreenRun run({"--fullscreen"}, 0, pseudo);
        EXPECT_EQ(run.x.log.front(), "create colormap");
        EXPECT_EQ(run.x.Count("install colormap 0x22"), 1);
        run.Send(MapOf(kFirstOwnWindow));
        // Installed once at the start and again here, since being mapped anew is when full screen
        // takes the display back.
        EXPECT_EQ(run.x.Count("install colormap 0x22"), 2);
        EXPECT_EQ(run.screen.drawing.whitePixel, 0xFFFFFFu);  // as asked
    }
    {
        // With TrueColor every colour is already at hand, so full screen keeps the default
        // colormap.
        ScreenRun run({"--fullscreen"});
        EXPECT_EQ(run.x.Count("create colormap"), 0);
        EXPECT_EQ(run.screen.window.colormap, Colormap(0x20));
    }
}

// Another client's window whose colormap is full: the nearest colours it shares.
TEST(X11Colours, AFullColormapOfAnotherWindowGivesTheNearestColoursItHas)
{
    const auto full = [](FakeX& x) {
        x.AddWindow(0x300002, 100, 100, &x.pseudoColour);
        x.coloursRunOut = true;
        XColor black = {}, white = {}, red = {};
        white.red = white.green = white.blue = 0xFFFF;
        red.red = 0xFF00;
        // The keys are the pixel values of the only cells that can be shared: 7 is black, 9 white
        // and 200 red. Every colour the saver wants has to end up as one of them.
        x.sharedCells = {{7, black}, {9, white}, {200, red}};
    };
    ScreenRun run({"--window-id", "0x300002"}, 0, full);
    const XDrawing& g = run.screen.drawing;
    // Black and white are there exactly, so the nearest cell is the very colour asked for.
    EXPECT_EQ(g.blackPixel, 7u);
    EXPECT_EQ(g.whitePixel, 9u);
    int reds = 0;
    for (unsigned long pixel : g.wheelPixels) {
        EXPECT_TRUE(pixel == 7 || pixel == 9 || pixel == 200) << pixel;
        reds += pixel == 200;
    }
    // Some wheel colours lie nearest to red and others nearer to black or white. No reds, or
    // nothing but reds, would mean that the distance was not compared for each entry.
    EXPECT_GT(reds, 0);
    EXPECT_LT(reds, kDrawnWheelEntries);
    DeliverFrame(run.screen);
    EXPECT_EQ(run.screen.session.framesDrawn, 1u);
}

}  // namespace
