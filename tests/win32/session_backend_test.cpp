// The session's Win32 side: which event each message stands for, and the replies carried
// out on real saver windows: close requests posted and verified, the verifier asked from
// inside the window's own procedures and re-entered, queued frames dropped.
#include "shell_test_support.h"

#include "saver/session.h"
#include "win32/password.h"
#include "win32/session_backend.h"

namespace {

using Kind = SessionEventKind;

TEST(ReadSessionEvent, NamesTheEventOfEachMessage)
{
    struct Case { UINT message; WPARAM wParam; Kind kind; };
    const Case cases[] = {
        {WM_CREATE, 0, Kind::Create},           {WM_DESTROY, 0, Kind::Destroy},
        {WM_SETTEXT, 0, Kind::TitleChange},     {WM_PAINT, 0, Kind::Paint},
        {WM_HELP, 0, Kind::Help},               {WM_CONTEXTMENU, 0, Kind::Help},
        {WM_KEYDOWN, 'A', Kind::Key},           {WM_SYSKEYDOWN, VK_MENU, Kind::Key},
        {WM_LBUTTONDOWN, 0, Kind::Button},      {WM_RBUTTONDOWN, 0, Kind::Button},
        {WM_MBUTTONDOWN, 0, Kind::Button},      {WM_MOUSEMOVE, 0, Kind::Pointer},
        {WM_ACTIVATE, WA_ACTIVE, Kind::ActivationChanged}, {WM_ACTIVATEAPP, 0, Kind::ActivationChanged},
        {WM_SYSCOMMAND, SC_CLOSE, Kind::SystemCommand},    {WM_TIMER, 42, Kind::Frame},
        {WM_CLOSE, 0, Kind::Close},             {WM_APP, 0, Kind::AskVerifier},
        {WM_SHOWWINDOW, 1, Kind::Shown},        {WM_SETCURSOR, 0, Kind::CursorShape},
        {WM_DISPLAYCHANGE, 32, Kind::DisplayChanged},
        // Releases, characters, double clicks and the wheel start nothing.
        {WM_KEYUP, 'A', Kind::Other},           {WM_CHAR, 'a', Kind::Other},
        {WM_LBUTTONUP, 0, Kind::Other},         {WM_LBUTTONDBLCLK, 0, Kind::Other},
        {WM_MOUSEWHEEL, 0, Kind::Other},        {WM_ERASEBKGND, 0, Kind::Other},
        {WM_APP + 1, 0, Kind::Other},
    };
    UseFakeSystem();
    fakeSystem.tick = 4321;
    for (const Case& c : cases) {
        const SessionEvent event = ReadSessionEvent(c.message, c.wParam);
        EXPECT_EQ(event.kind, c.kind) << std::hex << "message 0x" << c.message;
        EXPECT_EQ(event.tick, 4321u) << std::hex << "message 0x" << c.message;
    }
    UseRealSystem();
}

TEST(ReadSessionEvent, ReadsWhatTheSessionNeedsOfTheMessageAndTheSystem)
{
    struct Command { WPARAM wParam; SystemCommand command; };
    for (const Command& c : {Command{SC_SCREENSAVE, SystemCommand::ScreenSave},
                             Command{SC_NEXTWINDOW, SystemCommand::SwitchWindow},
                             Command{SC_PREVWINDOW, SystemCommand::SwitchWindow},
                             Command{SC_SCREENSAVE | 1, SystemCommand::Other},  // whole values: low bits count
                             Command{SC_CLOSE, SystemCommand::Other}})
        EXPECT_EQ(ReadSessionEvent(WM_SYSCOMMAND, c.wParam).command, c.command) << std::hex << c.wParam;
    EXPECT_EQ(ReadSessionEvent(WM_SHOWWINDOW, 0).value, 0);
    EXPECT_EQ(ReadSessionEvent(WM_SHOWWINDOW, 1).value, 1);
    EXPECT_EQ(ReadSessionEvent(WM_ACTIVATE, WA_INACTIVE).value, 0);
    EXPECT_EQ(ReadSessionEvent(WM_ACTIVATE, WA_CLICKACTIVE).value, 1);
    EXPECT_EQ(ReadSessionEvent(WM_ACTIVATEAPP, 1).value, 1);

    // The pointer is read from the system, not from the message.
    UseFakeSystem();
    fakeSystem.cursor = {-30, 1200};
    for (UINT message : {WM_CREATE, WM_MOUSEMOVE, WM_CLOSE}) {
        const SessionEvent event = ReadSessionEvent(message, 0);
        EXPECT_EQ(event.cursor.x, -30) << std::hex << message;
        EXPECT_EQ(event.cursor.y, 1200) << std::hex << message;
    }
    EXPECT_FALSE(ReadSessionEvent(WM_CLOSE, 0).verifierLoaded);
    LoadFakeVerifier(FALSE, 0);
    EXPECT_TRUE(ReadSessionEvent(WM_CLOSE, 0).verifierLoaded);
    EXPECT_TRUE(ReadSessionEvent(WM_APP, 0).verifierLoaded);
    UnloadPasswordVerifier();
    UseRealSystem();
}

class SessionBackend : public ShellTest {};

TEST_F(SessionBackend, FullScreenPressesPostACloseRequestAndTheFirstClosesTheWindow)
{
    HWND window = CreateSaverWindow();
    ASSERT_NE(window, nullptr);
    TakeQueued(window, WM_CLOSE);
    struct Case { UINT message; int closes; };
    const Case cases[] = {
        {WM_KEYDOWN, 1},     {WM_SYSKEYDOWN, 1}, {WM_LBUTTONDOWN, 1}, {WM_RBUTTONDOWN, 1},
        {WM_MBUTTONDOWN, 1}, {WM_KEYUP, 0},      {WM_CHAR, 0},        {WM_LBUTTONUP, 0},
    };
    for (const Case& c : cases) {
        SendMessageA(window, c.message, 0, 0);
        EXPECT_EQ(TakeQueued(window, WM_CLOSE), c.closes) << std::hex << "message 0x" << c.message;
    }
    fakeSystem.cursor = {103, 102};  // 5 pixels from where the window came up
    SendMessageA(window, WM_MOUSEMOVE, 0, 0);
    Pump();  // the posted close request arrives and is approved
    EXPECT_FALSE(IsWindow(window));
    EXPECT_NE(shellState.closeAllowed, 0);
}

TEST_F(SessionBackend, TheVerifierIsAskedFromInsideTheWindowAndARefusalKeepsItRunning)
{
    fakeSystem.cursor = {10, 10};
    HWND window = CreateSaverWindow();
    LoadFakeVerifier(FALSE, 5000);
    HWND askedFor = nullptr;
    LRESULT nestedClose = -1;
    fakeSystem.whileAsking = [&](HWND w) {
        askedFor = w;
        nestedClose = SendMessageA(w, WM_CLOSE, 0, 0);  // refused at once while it asks
        SendMessageA(w, WM_KEYDOWN, 'B', 0);            // and input does nothing
        fakeSystem.cursor = {300, 200};
    };
    const int hidesBefore = fakeSystem.cursorHides;
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(askedFor, window);
    EXPECT_EQ(nestedClose, 0);
    EXPECT_EQ(fakeSystem.verifierCalls, 1);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(TakeQueued(window, WM_CLOSE), 0);
    EXPECT_GT(fakeSystem.cursorHides, hidesBefore);
    EXPECT_EQ(shellState.lastPasswordCheck, 5000u);
    EXPECT_EQ(shellState.lastCursor.x, 300);

    // Approval, 200 ms on, lets the close through and the window goes.
    fakeSystem.whileAsking = nullptr;
    fakeSystem.tick = 5200;
    fakeSystem.verifierAnswer = TRUE;
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(fakeSystem.verifierCalls, 2);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(SessionBackend, AVerificationDropsUpToTwoPendingFrames)
{
    HWND window = CreateSaverWindow();
    LoadFakeVerifier(FALSE, 8000);
    for (int i = 0; i < 3; ++i) PostMessageA(window, WM_TIMER, 1, 0);
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(TakeQueued(window, WM_TIMER), 1);
}

TEST_F(SessionBackend, PreviewIgnoresInputAndClosesAtOnce)
{
    HWND parent = CreatePlainWindow();
    HWND preview = CreateSaverWindow(parent);
    ASSERT_NE(preview, nullptr);
    LoadFakeVerifier(FALSE, 0);
    for (UINT message : {WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN})
        SendMessageA(preview, message, 0, 0);
    fakeSystem.cursor = {900, 700};
    SendMessageA(preview, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(TakeQueued(preview, WM_CLOSE), 0);
    EXPECT_EQ(fakeSystem.cursorHides, 0);
    EXPECT_EQ(SendMessageA(preview, WM_APP, 0, 0), 0);  // the default result, no verifier
    SendMessageA(preview, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(preview));
    EXPECT_EQ(fakeSystem.verifierCalls, 0);
}

TEST_F(SessionBackend, TheCursorIsHiddenWhenShownAndWhenItsShapeIsAskedFor)
{
    HWND window = CreateSaverWindow();
    const int hides = fakeSystem.cursorHides;
    DefaultSaverProc(window, WM_SHOWWINDOW, 0, 0);
    EXPECT_EQ(fakeSystem.cursorHides, hides);
    DefaultSaverProc(window, WM_SHOWWINDOW, 1, 0);
    EXPECT_EQ(fakeSystem.cursorHides, hides + 1);
    EXPECT_EQ(DefaultSaverProc(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), HTCLIENT), TRUE);
    EXPECT_EQ(fakeSystem.cursorHides, hides + 2);
}

}  // namespace
