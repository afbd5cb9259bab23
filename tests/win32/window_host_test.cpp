// The saver window host: full-screen and preview runs through RunSaverWindow with its
// message loop, and the class procedure's rows on real windows.
#include "shell_test_support.h"

#include "resource_ids.h"

#include <functional>

#include "flight/flight_model.h"
#include "saver/session.h"
#include "win32/session_backend.h"
#include "win32/saver_window.h"
#include "win32/window_guard.h"

namespace {

const char kSaverClass[] = BRIMBLET_WINDOW_CLASS;

// Runs RunSaverWindow and, once its window exists, `check` from inside its message loop.
int32_t RunWith(HWND parent, const std::function<void()>& check)
{
    // The check has to end the run itself, by posting a key or destroying the window. If it does
    // not, the loop goes on until the 60-second fallback destroys the window.
    return RunInsideLoop([&] { return RunSaverWindow(parent); }, [] { return IsWindow(SaverWindow()) != FALSE; }, check,
                         [] { DestroyWindow(SaverWindow()); });
}

class WindowHost : public ShellTest {};

// Whether the saver's quit message waits in the queue; takes it.
bool TakeQuit()
{
    MSG quit;
    return PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

struct SentMessage {
    HWND window;
    UINT message;
};
DWORD WINAPI SendSentMessage(void* what)
{
    const SentMessage& sent = *static_cast<SentMessage*>(what);
    SendMessageA(sent.window, sent.message, 0, 0);
    return 0;
}

// SendMessage from a thread of its own, as another program's would arrive; this thread takes
// the message meanwhile.
void SendFromAnotherThread(HWND window, UINT message)
{
    SentMessage sent = {window, message};
    HANDLE thread = CreateThread(nullptr, 0, SendSentMessage, &sent, 0, nullptr);
    MSG peeked;
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1)
        PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    CloseHandle(thread);
}

HHOOK swallowingHook;
// A later hook of the thread that lets destructions happen without passing them on.
LRESULT CALLBACK KeepDestructionsToItself(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_DESTROYWND) return 0;
    return CallNextHookEx(swallowingHook, code, wParam, lParam);
}

TEST_F(WindowHost, ARealDestructionEndsTheSessionWhateverTheThreadsHooksDo)
{
    HWND window = CreateSaverWindow();
    swallowingHook = SetWindowsHookExA(WH_CBT, KeepDestructionsToItself, nullptr, GetCurrentThreadId());
    ASSERT_NE(swallowingHook, nullptr);
    DestroyWindow(window);
    UnhookWindowsHookEx(swallowingHook);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(SaverWindowDestroyed());
    EXPECT_TRUE(TakeQuit());
    EXPECT_EQ(SaverSession().flight.segments, nullptr);
}

TEST_F(WindowHost, DestructionMessagesFromAnotherThreadAreForgedButItsCloseRequestIsNot)
{
    HWND window = CreateSaverWindow();
    for (UINT message : {WM_DESTROY, WM_NCDESTROY}) {
        SendFromAnotherThread(window, message);
        EXPECT_TRUE(IsWindow(window)) << message;
        EXPECT_FALSE(SaverWindowDestroyed()) << message;
        EXPECT_FALSE(TakeQuit()) << message;
        EXPECT_NE(SaverSession().flight.segments, nullptr) << message;
    }
    // Without a verifier the request is approved, and the destruction that follows, while
    // the other thread's message is still being answered, is real.
    SendFromAnotherThread(window, WM_CLOSE);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(SaverWindowDestroyed());
    EXPECT_TRUE(TakeQuit());
}

TEST_F(WindowHost, AQuitMessageFromOutsideEndsAPreviewButNotTheFullScreenSaver)
{
    HWND parent = CreatePlainWindow();
    // The preview ends with the quit message's parameter, its window left to the process's end.
    EXPECT_EQ(RunWith(parent, [] { PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 7, 0); }), 7);
    EXPECT_TRUE(IsWindow(SaverWindow()));
    DestroyWindow(SaverWindow());
    TakeQuit();

    PrepareSaverSession(false);
    UnregisterClassA(kSaverClass, GetModuleHandleA(nullptr));
    EXPECT_EQ(RunWith(nullptr,
                      [] {
                          PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 7, 0);
                          PostMessageA(SaverWindow(), WM_KEYDOWN, 'K', 0);
                      }),
              0);
}

TEST_F(WindowHost, FullScreenRunCoversTheScreenTopmostAndEndsOnAKeyWithZero)
{
    // No metrics are faked here, so the host sees the same real values. The rectangle checks below
    // therefore presume that the primary monitor is the whole display set.
    int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT rect = {};
    LONG style = 0, extendedStyle = 0;
    char title[64] = "", className[64] = "";
    int hidesAtStart = 0;
    // Everything is copied out while the window exists, because it is already destroyed when
    // RunWith returns.
    const int32_t result = RunWith(nullptr, [&] {
        HWND w = SaverWindow();
        GetWindowRect(w, &rect);
        style = GetWindowLongA(w, GWL_STYLE);
        extendedStyle = GetWindowLongA(w, GWL_EXSTYLE);
        GetWindowTextA(w, title, sizeof title);
        GetClassNameA(w, className, sizeof className);
        hidesAtStart = fakeSystem.cursorHides;
        // Posted, not sent, so that the run's own message loop picks it up after this check has
        // returned.
        PostMessageA(w, WM_KEYDOWN, 'K', 0);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, screenWidth);
    EXPECT_EQ(rect.bottom, screenHeight);
    // The upper half is WS_POPUP 0x80000000, WS_VISIBLE 0x10000000, WS_CLIPSIBLINGS 0x04000000 and
    // WS_CLIPCHILDREN 0x02000000 added together. The lower 16 bits are masked out.
    EXPECT_EQ(static_cast<DWORD>(style) & 0xFFFF0000u, 0x96000000u);
    EXPECT_TRUE(extendedStyle & WS_EX_TOPMOST);
    EXPECT_STREQ(title, "Screen Saver");
    EXPECT_STREQ(className, kSaverClass);
    EXPECT_GT(hidesAtStart, 0);            // the cursor is hidden from creation on
    EXPECT_EQ(fakeSystem.keyOpenings, 1);  // the password setting was consulted
    // Holds both for a null handle and for one whose window is gone.
    EXPECT_FALSE(IsWindow(SaverWindow()));
    EXPECT_EQ(SaverSession().flight.segments, nullptr);  // destruction released the flight
}

// The display set as the screen metrics tell it: the virtual screen's origin and size, and
// the primary monitor's size.
struct Displays {
    int x, y, width, height, primaryWidth, primaryHeight;
};
void FakeDisplays(const Displays& d)
{
    // Replaces the whole map, so nothing of an earlier display set remains. Metrics not listed
    // still come from the system.
    fakeSystem.metrics = {{SM_XVIRTUALSCREEN, d.x},      {SM_YVIRTUALSCREEN, d.y},
                          {SM_CXVIRTUALSCREEN, d.width}, {SM_CYVIRTUALSCREEN, d.height},
                          {SM_CXSCREEN, d.primaryWidth}, {SM_CYSCREEN, d.primaryHeight}};
}

// A snapshot of the window's screen rectangle beside the size the flight was set up for, so that
// the two can be compared after the run.
struct Covered {
    RECT window;
    int32_t flightWidth, flightHeight;
};
Covered CoveredNow()
{
    // Must be taken while the window is alive, since its destruction releases the flight.
    Covered c = {};
    GetWindowRect(SaverWindow(), &c.window);
    c.flightWidth = SaverSession().flight.width;
    c.flightHeight = SaverSession().flight.height;
    return c;
}
void ExpectRect(const RECT& got, const RECT& want, const char* what)
{
    EXPECT_EQ(got.left, want.left) << what;
    EXPECT_EQ(got.top, want.top) << what;
    EXPECT_EQ(got.right, want.right) << what;
    EXPECT_EQ(got.bottom, want.bottom) << what;
}
void ExpectCovers(const Covered& c, const RECT& area, const char* what)
{
    // The window must match in position and size. The flight has no origin here, so only its
    // extent is compared: an area from -1280 to 1024 asks for a flight 2304 wide.
    ExpectRect(c.window, area, what);
    EXPECT_EQ(c.flightWidth, area.right - area.left) << what;
    EXPECT_EQ(c.flightHeight, area.bottom - area.top) << what;
}

TEST_F(WindowHost, FullScreenCoversEveryMonitorAndTheFlightFillsThem)
{
    struct Case {
        const char* what;
        Displays displays;
        RECT area;
    };
    // The expected right and bottom edges are origin plus size: -1280 + 2304 = 1024 for the
    // left-hand monitor, -600 + 1368 = 768 for the one above. Where the virtual screen's size
    // reads 0, the primary size of 640 by 480 has to be used.
    const Case cases[] = {
        {"a second monitor to the left", {-1280, 0, 2304, 1024, 1024, 768}, {-1280, 0, 1024, 1024}},
        {"a second monitor above", {0, -600, 1024, 1368, 1024, 768}, {0, -600, 1024, 768}},
        {"one monitor", {0, 0, 800, 600, 800, 600}, {0, 0, 800, 600}},
        {"no virtual-screen metrics", {0, 0, 0, 0, 640, 480}, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        // The fixture prepares only one session, and each pass of this loop is a run of its own.
        PrepareSaverSession(false);
        FakeDisplays(c.displays);
        Covered covered = {};
        EXPECT_EQ(RunWith(nullptr,
                          [&] {
                              // Captured before the key is posted, because that key ends the run.
                              covered = CoveredNow();
                              PostMessageA(SaverWindow(), WM_KEYDOWN, 'K', 0);
                          }),
                  0)
            << c.what;
        ExpectCovers(covered, c.area, c.what);
        UnregisterClassA(kSaverClass, GetModuleHandleA(nullptr));  // the next run registers it again
    }
}

TEST_F(WindowHost, ADisplayChangeCoversTheNewDisplaySetAndSetsTheFlightUpAgain)
{
    FakeDisplays({0, 0, 800, 600, 800, 600});
    Covered plugged = {}, unchanged = {};
    int32_t colourAfterChange = -1, colourAfterSameSize = -1, colourAfterSameDisplays = -1;
    RunWith(nullptr, [&] {
        HWND w = SaverWindow();
        // Each timer message draws one frame and moves colourIndex on by one. It stands at 3
        // before the change, so a 0 afterwards proves a new start.
        for (int frame = 0; frame < 3; ++frame) SendMessageA(w, WM_TIMER, 1, 0);
        // A monitor plugged in to the left of the primary one.
        FakeDisplays({-1024, 0, 1824, 768, 800, 600});
        // The message carries only the primary size of 800 by 600. The host has to ask the metrics
        // to find the full area, which runs from -1024 to -1024 + 1824 = 800.
        SendMessageA(w, WM_DISPLAYCHANGE, 32, MAKELPARAM(800, 600));
        plugged = CoveredNow();
        colourAfterChange = SaverSession().flight.colourIndex;  // a flight set up anew starts at 0
        // Three more frames lift the index off 0 again. A value still at 3 after the next two
        // messages then means that neither restarted the flight.
        for (int frame = 0; frame < 3; ++frame) SendMessageA(w, WM_TIMER, 1, 0);
        // Neither a size message of the same size nor a change that moved nothing starts it anew.
        SendMessageA(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1824, 768));
        // Sent messages are handled before SendMessageA returns, so the index can be read straight
        // away.
        colourAfterSameSize = SaverSession().flight.colourIndex;
        SendMessageA(w, WM_DISPLAYCHANGE, 32, MAKELPARAM(800, 600));
        colourAfterSameDisplays = SaverSession().flight.colourIndex;
        unchanged = CoveredNow();
        PostMessageA(w, WM_KEYDOWN, 'K', 0);
    });
    ExpectCovers(plugged, {-1024, 0, 800, 768}, "after the change");
    ExpectCovers(unchanged, {-1024, 0, 800, 768}, "after a change that moved nothing");
    EXPECT_EQ(colourAfterChange, 0);
    EXPECT_EQ(colourAfterSameSize, 3);
    EXPECT_EQ(colourAfterSameDisplays, 3);
}

TEST_F(WindowHost, APreviewStaysInItsParentWhenTheDisplaysChange)
{
    // These are client sizes, which CreatePlainWindow guarantees, so they are also the size
    // expected of the preview.
    HWND parent = CreatePlainWindow(152, 112);
    HWND preview = CreateSaverWindow(parent);
    // One frame brings colourIndex to 1. If the display change set the flight up anew, it would be
    // 0 at the end.
    SendMessageA(preview, WM_TIMER, 1, 0);
    FakeDisplays({-1024, 0, 2048, 768, 1024, 768});
    SendMessageA(preview, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
    RECT rect;
    GetWindowRect(preview, &rect);
    // A RECT is mapped as its two corner points, from screen coordinates (the null window) into
    // the parent's client area.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    ExpectRect(rect, {0, 0, 152, 112}, "the preview in its parent");
    EXPECT_EQ(SaverSession().flight.width, 152);
    EXPECT_EQ(SaverSession().flight.colourIndex, 1);
}

TEST_F(WindowHost, SecondFullScreenStartGivesWayToTheRunningSaver)
{
    HWND running = CreateSaverWindow();
    ASSERT_NE(running, nullptr);
    // Makes the session forget the first window, as a second start would know nothing of it. The
    // window itself stays open and can be found by its class.
    PrepareSaverSession(false);
    EXPECT_EQ(RunSaverWindow(nullptr), 0);
    EXPECT_EQ(SaverWindow(), nullptr);     // nothing was created
    EXPECT_EQ(fakeSystem.keyOpenings, 0);  // the verifier was not loaded
    EXPECT_TRUE(IsWindow(running));
    // The search continues after the running window, so it would report another top-level saver
    // window behind it.
    EXPECT_EQ(FindWindowExA(nullptr, running, kSaverClass, "Screen Saver"), nullptr);
}

// How another full-screen window is marked: not at all (another program's saver; hidden, as
// one of ours is while it is destroyed), as one of ours that has not said yet when it
// started, or with that time, relative to now.
constexpr int32_t kNotOurs = INT32_MIN, kNoTimeYet = INT32_MIN + 1, kHiddenNotOurs = INT32_MIN + 2;

// Another full-screen saver's window, of a class of the same name registered apart, that
// comes up after the start's check for a running saver and before its window is made.
class SaverStartedAlongside {
public:
    SaverStartedAlongside()
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = kInstance;
        windowClass.lpszClassName = kSaverClass;
        RegisterClassA(&windowClass);
    }
    ~SaverStartedAlongside()
    {
        if (window != nullptr) DestroyWindow(window);
        UnregisterClassA(kSaverClass, kInstance);
    }
    void ComeUpWith(int32_t mark)
    {
        const DWORD shown = mark == kHiddenNotOurs ? 0 : WS_VISIBLE;
        window = CreateWindowExA(WS_EX_TOPMOST, kSaverClass, "Screen Saver", WS_POPUP | shown, 0, 0, 100, 100, nullptr,
                                 nullptr, kInstance, nullptr);
        Mark(mark);
    }
    void Mark(int32_t mark)
    {
        if (mark == kNotOurs || mark == kHiddenNotOurs) return;
        const DWORD value = mark == kNoTimeYet ? 1 : GetTickCount() + mark;
        SetPropA(window, BRIMBLET_START_PROPERTY, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)));
    }
    HWND window = nullptr;

private:
    const HINSTANCE kInstance = GetModuleHandleA("kernel32.dll");
};

TEST_F(WindowHost, OfFullScreenSaversStartedTogetherTheLaterGivesWayToTheEarlier)
{
    const struct {
        const char* what;
        int32_t mark;       // as the other window comes up
        int32_t markLater;  // once this saver runs (0: no change)
        DWORD markAfter;    // milliseconds after it came up
        LONG_PTR userData;  // what the other window keeps in its window data
        bool runs;
        bool givesWay;
        bool leavesSwitchOn;
    } cases[] = {
        {"one of ours that started earlier", -1000, 0, 0, 0, false, true, true},
        {"one of ours that started later: it gives way when it looks", 1000, 0, 0, 0, true, false, false},
        {"another program's saver", kNotOurs, 0, 0, 0, false, true, false},
        {"another program's saver with an early tick count in its window data", kNotOurs, 0, 0,
         static_cast<LONG_PTR>(GetTickCount() - 60000), false, true, false},
        {"a hidden saver window without a mark, as one of ours that gave way is while it goes", kHiddenNotOurs, 0, 0, 0,
         true, false, false},
        // Meanwhile the saver runs: the script acts from inside its message loop.
        {"one of ours with no time yet, which then started earlier", kNoTimeYet, -1000, 0, 0, true, true, true},
        {"one of ours with no time yet, which then started later", kNoTimeYet, 1000, 0, 0, true, false, false},
        // Long after any start of ours would have marked its window.
        {"a window with no time yet that says only seconds later that it started earlier", kNoTimeYet, -10000, 6000, 0,
         true, false, false},
    };
    for (const auto& c : cases) {
        PrepareSaverSession(false);
        UnregisterClassA(kSaverClass, GetModuleHandleA(nullptr));
        SaverStartedAlongside other;
        fakeSystem = FakeSystem();
        fakeSystem.whenKeyOpens = [&] {
            other.ComeUpWith(c.mark);
            SetWindowLongPtrA(other.window, GWLP_USERDATA, c.userData);
        };
        fakeSystem.desktopKeyOpens = true;  // a password is asked for: the saver-running switch goes on
        fakeSystem.verifierAnswer = TRUE;
        bool ran = false;
        EXPECT_EQ(RunWith(nullptr,
                          [&] {
                              ran = true;
                              Sleep(c.markAfter);
                              if (c.markLater != 0) other.Mark(c.markLater);
                              if (!c.givesWay) PostMessageA(SaverWindow(), WM_KEYDOWN, 'K', 0);
                          }),
                  0)
            << c.what;
        EXPECT_EQ(ran, c.runs) << c.what;
        EXPECT_TRUE(IsWindow(other.window)) << c.what;
        if (c.givesWay) {
            EXPECT_EQ(SaverWindow(), nullptr) << c.what;
        }
        // Left on only for one of ours, which turns it off at its end.
        const std::vector<UINT> switchCalls = c.leavesSwitchOn ? std::vector<UINT>{1} : std::vector<UINT>{1, 0};
        EXPECT_EQ(fakeSystem.saverRunning, switchCalls) << c.what;
        EXPECT_EQ(fakeSystem.frees, 1) << c.what;
        while (TakeQuit()) {}
    }
}

TEST_F(WindowHost, PreviewFillsTheParentIgnoresInputAndEndsWhenDestroyed)
{
    HWND parent = CreatePlainWindow(152, 112);
    // Remembered before the run, to show at the end that the preview did not take the foreground.
    HWND foreground = GetForegroundWindow();
    RECT client = {}, rect = {};
    // Starting at -1 sets every bit, so the topmost check below fails if the style was never read.
    LONG style = 0, extendedStyle = -1;
    bool aliveAfterInput = false;
    const int32_t result = RunWith(parent, [&] {
        HWND preview = FindWindowExA(parent, nullptr, kSaverClass, "Preview");
        // A failed assertion only leaves this lambda. The run then goes on until the fallback
        // destroys the window.
        ASSERT_EQ(preview, SaverWindow());
        GetClientRect(parent, &client);
        GetWindowRect(preview, &rect);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
        style = GetWindowLongA(preview, GWL_STYLE);
        extendedStyle = GetWindowLongA(preview, GWL_EXSTYLE);
        // These arrive with the cursor at rest. The move after them comes with the cursor far from
        // where it started, which would make a full-screen saver ask to close.
        for (UINT message : {WM_KEYDOWN, WM_LBUTTONDOWN, WM_MOUSEMOVE}) SendMessageA(preview, message, 0, 0);
        fakeSystem.cursor = {900, 900};
        SendMessageA(preview, WM_MOUSEMOVE, 0, 0);
        MSG pending;
        // Input asks for closing through a posted WM_CLOSE, so the queue is what shows a reaction;
        // the window would still exist either way.
        aliveAfterInput = !PeekMessageA(&pending, preview, WM_CLOSE, WM_CLOSE, PM_NOREMOVE);
        DestroyWindow(preview);  // as the Display control panel does when it closes
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(aliveAfterInput);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, client.right);
    EXPECT_EQ(rect.bottom, client.bottom);
    // WS_CHILD 0x40000000, WS_VISIBLE 0x10000000 and WS_CLIPCHILDREN 0x02000000 add up to this
    // value.
    EXPECT_EQ(static_cast<DWORD>(style) & 0xFFFF0000u, 0x52000000u);
    EXPECT_EQ(extendedStyle & WS_EX_TOPMOST, 0);
    EXPECT_EQ(fakeSystem.cursorHides, 0);
    EXPECT_EQ(fakeSystem.keyOpenings, 0);
    EXPECT_EQ(GetForegroundWindow(), foreground);
    EXPECT_TRUE(IsWindow(parent));
}

// When the parent's thread ends, Wine may send the preview WM_NCDESTROY alone, from another
// thread, with no WM_DESTROY before it.
TEST_F(WindowHost, APreviewGivenWMNCDestroyAloneEndsWithZero)
{
    HWND parent = CreatePlainWindow(152, 112);
    bool gaveUp = false;
    const int32_t result =
        RunInsideLoop([&] { return RunSaverWindow(parent); }, [] { return IsWindow(SaverWindow()) != FALSE; },
                      [] { SendFromAnotherThread(SaverWindow(), WM_NCDESTROY); },
                      [&] {
                          gaveUp = true;
                          DestroyWindow(SaverWindow());
                      });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(gaveUp) << "the run went on after its window's WM_NCDESTROY";
    DestroyWindow(SaverWindow());
    TakeQuit();
}

TEST_F(WindowHost, AWindowThatCannotBeMadeEndsTheRunWithMinusOne)
{
    // Same name and same instance as the saver's class, because registration collides only when
    // both agree. TearDown unregisters it by that name.
    WNDCLASSA taken = {};
    taken.lpfnWndProc = DefWindowProcA;
    taken.hInstance = GetModuleHandleA(nullptr);
    taken.lpszClassName = kSaverClass;
    ASSERT_NE(RegisterClassA(&taken), 0);  // so the host's own registration fails
    EXPECT_EQ(RunSaverWindow(nullptr), -1);
    EXPECT_EQ(SaverWindow(), nullptr);
}

TEST_F(WindowHost, TitleNeverChanges)
{
    HWND parent = CreatePlainWindow();
    for (HWND window : {CreateSaverWindow(), CreateSaverWindow(parent)}) {
        char before[64], after[64];
        GetWindowTextA(window, before, sizeof before);
        // Default handling would store the text and return TRUE, so the 0 shows that the message
        // was swallowed.
        EXPECT_EQ(SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Changed")), 0);
        GetWindowTextA(window, after, sizeof after);
        EXPECT_STREQ(after, before);
    }
}

TEST_F(WindowHost, FullScreenSwallowsExactlyTheWindowSwitchingAndSaverCommands)
{
    HWND window = CreateSaverWindow();
    for (WPARAM command : {SC_NEXTWINDOW, SC_PREVWINDOW, SC_SCREENSAVE})
        EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, command, 0), 0) << std::hex << command;
    // A close command with low bits set is not one of them: it reaches default handling,
    // whose close request the input watch then verifies and approves.
    SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE | 1, 0);
    // DefWindowProc ignores the low four bits of the command, so 0xF061 still counts as SC_CLOSE
    // and sends WM_CLOSE. No verifier is loaded in this test, and the request is approved without
    // a question.
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowHost, FramesStopOnceClosingIsApproved)
{
    HWND window = CreateSaverWindow();
    // Used as a frame counter relative to its start: two timer messages take it to before + 2, and
    // it must stay there after approval.
    const int32_t before = SaverSession().flight.colourIndex;
    EXPECT_EQ(SendMessageA(window, WM_TIMER, 1, 0), 0);
    EXPECT_EQ(SaverSession().flight.colourIndex, before + 1);
    SendMessageA(window, WM_TIMER, 42, 0);  // any timer id draws a frame
    EXPECT_EQ(SaverSession().flight.colourIndex, before + 2);

    // Set directly instead of through WM_CLOSE, which would destroy the window before the next
    // frame could be tried.
    SaverSession().record.closeAllowed = true;
    EXPECT_EQ(SendMessageA(window, WM_TIMER, 1, 0), 0);
    EXPECT_EQ(SaverSession().flight.colourIndex, before + 2);
}

TEST_F(WindowHost, AfterApprovalPaintAndInputGetDefaultHandlingOnly)
{
    HWND window = CreateSaverWindow();
    // Clears close requests left from creation, so that the final count covers only the input sent
    // below.
    TakeQueued(window, WM_CLOSE);
    int hides = fakeSystem.cursorHides;
    // Marks the window as needing a paint, so that the WM_PAINT sent next has an area to work on.
    InvalidateRect(window, nullptr, FALSE);
    SendMessageA(window, WM_PAINT, 0, 0);
    EXPECT_GT(fakeSystem.cursorHides, hides);  // before approval a paint hides the cursor

    SaverSession().record.closeAllowed = true;
    // A new baseline, because the first paint has already raised the count.
    hides = fakeSystem.cursorHides;
    InvalidateRect(window, nullptr, FALSE);
    SendMessageA(window, WM_PAINT, 0, 0);
    for (UINT message : {WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN})
        SendMessageA(window, message, 0, 0);
    EXPECT_EQ(fakeSystem.cursorHides, hides);
    EXPECT_EQ(TakeQueued(window, WM_CLOSE), 0);
}

TEST_F(WindowHost, PreviewForwardsHelpToItsParent)
{
    HWND parent = CreatePlainWindow();
    HWND preview = CreateSaverWindow(parent);
    // The message is sent with a zero wParam, yet the parent must receive its own handle there.
    // The position passes unchanged: 0x0045 and 0x0023 are y 69 and x 35.
    EXPECT_EQ(SendMessageA(preview, WM_CONTEXTMENU, 0, 0x00450023), 1);
    MSG posted;
    // Parent and preview belong to this thread, so the forwarded message waits in the queue read
    // here.
    ASSERT_TRUE(PeekMessageA(&posted, parent, WM_CONTEXTMENU, WM_CONTEXTMENU, PM_REMOVE));
    EXPECT_EQ(posted.wParam, reinterpret_cast<WPARAM>(parent));
    EXPECT_EQ(posted.lParam, 0x00450023);
    // The system refuses to post WM_HELP, whose parameter points to a help record; the
    // preview still answers it with 1.
    HELPINFO help = {};
    help.cbSize = sizeof help;
    EXPECT_EQ(SendMessageA(preview, WM_HELP, 0, reinterpret_cast<LPARAM>(&help)), 1);
}

TEST_F(WindowHost, InputContextIsDetachedAtCreationAndGivenBackAtDestruction)
{
    // Set before the window is made, because the context is detached during creation.
    fakeSystem.imeLoaded = true;
    HWND window = CreateSaverWindow();
    ASSERT_EQ(fakeSystem.imeCalls.size(), 1u);
    // Associating a null context detaches the window's input method. The fake answers with
    // contextBefore, which is the value expected back at destruction.
    EXPECT_EQ(fakeSystem.imeCalls[0], std::make_pair(window, HIMC(nullptr)));
    DestroyWindow(window);
    ASSERT_EQ(fakeSystem.imeCalls.size(), 2u);
    EXPECT_EQ(fakeSystem.imeCalls[1], std::make_pair(window, fakeSystem.contextBefore));

    // No context before: nothing to give back. No library in the process: nothing touched.
    for (bool loaded : {true, false}) {
        // Each pass needs a new session, so that no context remembered from the previous window
        // can be given back.
        PrepareSaverSession(false);
        fakeSystem.imeCalls.clear();
        fakeSystem.imeLoaded = loaded;
        fakeSystem.contextBefore = nullptr;
        DestroyWindow(CreateSaverWindow());
        // With the library loaded, the one call is the detaching at creation. It returned null, so
        // destruction adds no second call.
        EXPECT_EQ(fakeSystem.imeCalls.size(), loaded ? 1u : 0u);
    }
}

}  // namespace
