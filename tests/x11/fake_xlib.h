// A fake X server behind the backend's Xlib seam, for the in-process tests: screens with
// root windows (one unless a test asks for more), windows of other clients that tests put
// there, a queue of events, a pointer, grabs that may be held, colormaps that may be full,
// the properties set on windows, the screen-saver timer and its notices, and a record of
// the requests that change what is seen.
// Its Display is a token that is never looked into.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The core before Xlib, whose macros would clash with its names.
#include "flight/frame_plan.h"
#include "saver/linux_command_line.h"

#include "x11/x_calls.h"

constexpr Window kFakeRoot = 0x100;           // screen N's root is kFakeRoot + N
constexpr Window kFirstOwnWindow = 0x200001;  // the id of the first window the backend makes
constexpr Window kOtherWindow = 0x300001;     // a window of another client, 400x300
constexpr Atom kDeleteWindowAtom = 77;
constexpr int kSaverEventBase = 90;  // MIT-SCREEN-SAVER's first event

struct FakeX {
    FakeX();
    ~FakeX();

    // The server as the backend finds it.
    bool displayOpens = true;
    std::string displayName;  // what DISPLAY names
    int screenCount = 1;
    int defaultScreen = 0;
    int screenWidth = 1024;  // of every screen
    int screenHeight = 768;
    Visual trueColour = {};
    Visual pseudoColour = {};  // 256 entries
    Visual* defaultVisual = &trueColour;
    std::map<Window, XWindowAttributes> windows;  // the windows of other clients, and the root
    int pointerX = 512;
    int pointerY = 384;
    int keyboardHeldFor = 0;                      // tries of a keyboard grab that fail before one succeeds
    bool coloursRunOut = false;                   // only the shared cells below can still be had
    std::map<unsigned long, XColor> sharedCells;  // read-only cells by pixel; every other reads grey
    std::deque<XEvent> queue;
    bool screenSaverExtension = true;  // MIT-SCREEN-SAVER
    // The server's screen-saver settings (timeout, interval, blanking, exposures), and whether
    // its saver is on (as XScreenSaverQueryInfo tells).
    int saverSettings[4] = {600, 600, PreferBlanking, AllowExposures};
    bool saverOn = false;
    // The server's saver turning on or off (ScreenSaverOn, ScreenSaverOff, ScreenSaverCycle),
    // one notice per wait of --idle between shows; once they run out, the wait sends the
    // process SIGTERM (the test is over).
    std::deque<int> saverNotices;
    // Called at each wait of --idle between shows, before the notice, with the waits so far.
    std::function<void(int waits)> beforeNotice;
    // Called when a frame's requests are flushed, with the number of frames drawn so far.
    std::function<void(int frames)> afterFrame;

    // What the backend did.
    std::vector<std::string> log;  // requests that make, change or free what is seen
    int drawCalls = 0;             // XDrawSegments, one per batch
    int syncs = 0;
    int flushes = 0;
    int pauses = 0;
    std::vector<int> idleWaitTimeouts;  // of each wait of --idle between shows
    XErrorHandler errorHandler = nullptr;
    XIOErrorHandler ioErrorHandler = nullptr;
    // Properties by name: 8-bit ones as text, 32-bit ones as their items.
    std::map<std::pair<Window, std::string>, std::string> textProperties;
    std::map<std::pair<Window, std::string>, std::vector<long>> numberProperties;
    Window lastMade = None;

    int Count(const std::string& entry) const;
    // Delivers an X error to the backend's handler, as the server would.
    void ReportError(unsigned char code, XID resource, unsigned char request = 70);
    void AddWindow(Window id, int width, int height, Visual* visual, int windowClass = InputOutput);
};

// The table of calls into the one FakeX that exists.
XCalls FakeXCalls();
Display* FakeDisplay();

// Events as the server sends them. The fake keyboard maps each keycode to the KeySym of the
// same number.
XEvent KeyPressOf(KeySym symbol);
XEvent ButtonPressAt(int x, int y);
XEvent MotionTo(int x, int y);
XEvent ExposeOf(Window window, int x, int y, int width, int height);
XEvent ConfigureOf(Window window, int width, int height, int x = 0, int y = 0);
XEvent ClientMessageOf(Window window, Atom protocol);
XEvent DestroyOf(Window window);
XEvent UnmapOf(Window window);
XEvent MapOf(Window window);
XEvent VisibilityOf(Window window, int state);
XEvent SaverNoticeOf(int state);  // ScreenSaverNotify on the first screen's root

// A row of a table of cases: the saver run as `brimblet ARGS...`, and what it meets or
// what is expected of it.
template <typename Detail>
struct ArgsCase {
    const char* what;
    std::vector<const char*> args;
    Detail detail;
};

// The options of `brimblet ARGS...`.
ProgramOptions OptionsOf(std::vector<const char*> args);
