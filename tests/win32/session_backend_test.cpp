// The session's Win32 side on real saver windows: which messages become which events, close
// requests posted and verified, the verifier asked from inside the window's own procedures
// and re-entered, queued frames dropped, the cursor.
#include "shell_test_support.h"

#include "saver/session.h"
#include "win32/password.h"
#include "win32/session_backend.h"

namespace {

using Kind = SessionEventKind;

class SessionBackend : public ShellTest {};

TEST_F(SessionBackend, FullScreenPressesPostACloseRequestAndTheFirstClosesTheWindow)
{
    HWND window = CreateSaverWindow();
    ASSERT_NE(window, nullptr);
    TakeQueued(window, WM_CLOSE);
    struct Case {
        UINT message;
        int closes;
    };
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
    EXPECT_NE(SaverSession().record.closeAllowed, 0);
}

TEST_F(SessionBackend, ReleasesCharactersDoubleClicksAndTheWheelStartNothingAndThePointerIsReadFromTheSystem)
{
    fakeSystem.cursor = {-30, 1200};
    HWND window = CreateSaverWindow();
    ASSERT_NE(window, nullptr);
    for (UINT message : {WM_KEYUP, WM_CHAR, WM_SYSKEYUP, WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONDBLCLK, WM_MOUSEWHEEL,
                         WM_ACTIVATE, WM_ACTIVATEAPP, WM_APP + 1}) {
        SendMessageA(window, message, 0, 0);
        EXPECT_EQ(TakeQueued(window, WM_CLOSE), 0) << std::hex << "message 0x" << message;
    }
    EXPECT_EQ(SaverSession().record.lastCursor.x, -30);  // the baseline came from the system at creation
    // A move message whose own coordinates are far away, while the system's cursor rests.
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(900, 700));
    EXPECT_EQ(TakeQueued(window, WM_CLOSE), 0);
    fakeSystem.cursor = {-30, 1205};
    SendMessageA(window, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(TakeQueued(window, WM_CLOSE), 1);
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
    EXPECT_EQ(SaverSession().record.lastPasswordCheck, 5000u);
    EXPECT_EQ(SaverSession().record.lastCursor.x, 300);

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
