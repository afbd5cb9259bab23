// Input watch and close verification on real saver windows: what turns into a close
// request, the wake threshold, and the verifier path with its 200 ms rule and re-entrancy.
#include "shell_test_support.h"

#include <functional>

namespace {

// The fake verifier: counts its calls, answers as told, and can act while it "asks".
struct FakeVerifier {
    int calls = 0;
    BOOL answer = FALSE;
    DWORD tickAtEnd = 0;                 // the tick count when the verification ends
    std::function<void(HWND)> whileAsking;
};
FakeVerifier verifier;

BOOL WINAPI VerifyWithFake(HWND window)
{
    ++verifier.calls;
    if (verifier.whileAsking) verifier.whileAsking(window);
    fakeSystem.tick = verifier.tickAtEnd;
    return verifier.answer;
}

class InputWatch : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        verifier = FakeVerifier();
    }
    void UseVerifier(BOOL answer, DWORD tickAtEnd)
    {
        shellState.verifyPassword = VerifyWithFake;
        verifier.answer = answer;
        verifier.tickAtEnd = tickAtEnd;
    }
    // A close request as the input watch posts it, delivered now.
    LRESULT Close(HWND window) { return SendMessageA(window, WM_CLOSE, 0, 0); }
    void MoveTo(HWND window, LONG x, LONG y)
    {
        fakeSystem.cursor = {x, y};
        SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));  // the message's own coordinates are ignored
    }
};

TEST_F(InputWatch, FullScreenInputPostsACloseRequestAndNothingElseDoes)
{
    HWND window = CreateSaverWindow();
    ASSERT_NE(window, nullptr);
    TakeQueued(window, WM_CLOSE);
    struct Case { UINT message; int closes; };
    const Case cases[] = {
        {WM_KEYDOWN, 1},     {WM_SYSKEYDOWN, 1},   {WM_LBUTTONDOWN, 1}, {WM_RBUTTONDOWN, 1},
        {WM_MBUTTONDOWN, 1}, {WM_KEYUP, 0},        {WM_CHAR, 0},        {WM_LBUTTONUP, 0},
        {WM_LBUTTONDBLCLK, 0}, {WM_MOUSEWHEEL, 0},
    };
    for (const Case& c : cases) {
        SendMessageA(window, c.message, 0, 0);
        EXPECT_EQ(TakeQueued(window, WM_CLOSE), c.closes) << std::hex << "message 0x" << c.message;
    }
}

TEST_F(InputWatch, PointerMustTravelMoreThanFourPixelsFromTheBaseline)
{
    fakeSystem.cursor = {100, 100};
    HWND window = CreateSaverWindow();
    EXPECT_EQ(shellState.lastCursor.x, 100);

    MoveTo(window, 100, 100);  // the move the system sends when the window appears under a resting cursor
    MoveTo(window, 103, 101);  // 4 pixels in all
    EXPECT_EQ(TakeQueued(window, WM_CLOSE), 0);
    MoveTo(window, 103, 102);  // 5
    EXPECT_EQ(TakeQueued(window, WM_CLOSE), 1);
    EXPECT_EQ(shellState.lastCursor.x, 103);  // the baseline moves only when the test fires
    EXPECT_EQ(shellState.lastCursor.y, 102);

    // Five 1-pixel moves in one direction add up from the same baseline.
    for (LONG step = 1; step <= 5; ++step) {
        MoveTo(window, 103 - step, 102);
        EXPECT_EQ(TakeQueued(window, WM_CLOSE), step == 5 ? 1 : 0) << "move " << step;
    }
}

TEST_F(InputWatch, WithoutAVerifierTheFirstKeyClosesTheSaver)
{
    HWND window = CreateSaverWindow();
    TakeQueued(window, WM_CLOSE);
    SendMessageA(window, WM_KEYDOWN, 'A', 0);
    Pump();  // the posted close request arrives and is approved
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(shellState.closeAllowed, 1);
    EXPECT_EQ(DefaultSaverProc(window, WM_APP, 0, 0), 0);  // approved: transparent from now on
}

TEST_F(InputWatch, AskVerifierWithoutAVerifierAnswersYes)
{
    HWND window = CreateSaverWindow();
    EXPECT_EQ(DefaultSaverProc(window, WM_APP, 0, 0), 1);
}

TEST_F(InputWatch, RefusalKeepsTheSaverRunningWithAFreshBaselineAndHiddenCursor)
{
    fakeSystem.cursor = {10, 10};
    HWND window = CreateSaverWindow();
    UseVerifier(FALSE, 5000);
    fakeSystem.cursor = {300, 200};  // where the user left the pointer during the prompt
    const int hidesBefore = fakeSystem.cursorHides;

    EXPECT_EQ(Close(window), 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(verifier.calls, 1);
    EXPECT_EQ(shellState.closeAllowed, 0);
    EXPECT_EQ(shellState.checkingPassword, 0);
    EXPECT_EQ(shellState.lastPasswordCheck, 5000u);  // the end of the verification, not its start
    EXPECT_EQ(shellState.lastCursor.x, 300);
    EXPECT_EQ(shellState.lastCursor.y, 200);
    EXPECT_GT(fakeSystem.cursorHides, hidesBefore);
}

TEST_F(InputWatch, ASecondRequestWithin200MillisecondsIsRefusedWithoutAsking)
{
    HWND window = CreateSaverWindow();
    UseVerifier(FALSE, 5000);
    EXPECT_EQ(Close(window), 0);

    // 199 ms after the end: refused without asking; 200 ms: asked again.
    fakeSystem.tick = 5199;
    verifier.tickAtEnd = 5199;
    EXPECT_EQ(Close(window), 0);
    EXPECT_EQ(verifier.calls, 1);
    EXPECT_EQ(shellState.lastPasswordCheck, 5000u);
    fakeSystem.tick = 5200;
    verifier.tickAtEnd = 6000;
    EXPECT_EQ(Close(window), 0);
    EXPECT_EQ(verifier.calls, 2);

    // Approval closes the window.
    fakeSystem.tick = 6200;
    verifier.answer = TRUE;
    Close(window);
    EXPECT_EQ(verifier.calls, 3);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_NE(shellState.closeAllowed, 0);
}

TEST_F(InputWatch, TickCounterWrapCountsTheTimeAcrossIt)
{
    HWND window = CreateSaverWindow();
    UseVerifier(FALSE, 0xFFFFFF00u);  // ends 256 ms before the wrap
    Close(window);
    fakeSystem.tick = 100;  // 100 ms after the wrap: 356 ms later
    Close(window);
    EXPECT_EQ(verifier.calls, 2);

    // A verification that ends at the very last tick leaves the "none yet" value: the next asks at once.
    verifier.tickAtEnd = 0xFFFFFFFFu;
    fakeSystem.tick = 1000;
    Close(window);
    EXPECT_EQ(shellState.lastPasswordCheck, 0xFFFFFFFFu);
    fakeSystem.tick = 0;
    Close(window);
    EXPECT_EQ(verifier.calls, 4);
}

TEST_F(InputWatch, RequestsDuringVerificationAreRefusedAndInputGetsDefaultProcessingOnly)
{
    HWND window = CreateSaverWindow();
    UseVerifier(FALSE, 7000);
    LRESULT nestedClose = -1;
    bool checkingWhileAsked = false;
    verifier.whileAsking = [&](HWND w) {
        checkingWhileAsked = shellState.checkingPassword != 0;
        nestedClose = SendMessageA(w, WM_CLOSE, 0, 0);
        SendMessageA(w, WM_KEYDOWN, 'B', 0);
        fakeSystem.cursor = {600, 400};
        SendMessageA(w, WM_MOUSEMOVE, 0, 0);
    };
    Close(window);
    EXPECT_TRUE(checkingWhileAsked);
    EXPECT_EQ(nestedClose, 0);
    EXPECT_EQ(verifier.calls, 1);  // the nested request did not ask again
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(TakeQueued(window, WM_CLOSE), 0);  // the input inside posted no request
}

TEST_F(InputWatch, VerificationDropsUpToTwoPendingFrames)
{
    HWND window = CreateSaverWindow();
    UseVerifier(FALSE, 8000);
    for (int i = 0; i < 3; ++i) PostMessageA(window, WM_TIMER, 1, 0);
    Close(window);
    EXPECT_EQ(TakeQueued(window, WM_TIMER), 1);
}

TEST_F(InputWatch, PreviewIgnoresInputAndClosesAtOnce)
{
    HWND parent = CreatePlainWindow();
    HWND preview = CreateSaverWindow(parent);
    ASSERT_NE(preview, nullptr);
    UseVerifier(FALSE, 0);
    for (UINT message : {WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN}) SendMessageA(preview, message, 0, 0);
    MoveTo(preview, 900, 700);
    EXPECT_EQ(TakeQueued(preview, WM_CLOSE), 0);
    EXPECT_EQ(fakeSystem.cursorHides, 0);
    EXPECT_EQ(DefaultSaverProc(preview, WM_APP, 0, 0), 0);  // the default result, no verifier
    SendMessageA(preview, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(preview));
    EXPECT_EQ(verifier.calls, 0);
}

TEST_F(InputWatch, CursorIsHiddenWhenShownAndWhenItsShapeIsAskedFor)
{
    HWND window = CreateSaverWindow();
    int hides = fakeSystem.cursorHides;
    DefaultSaverProc(window, WM_SHOWWINDOW, 0, 0);
    EXPECT_EQ(fakeSystem.cursorHides, hides);
    DefaultSaverProc(window, WM_SHOWWINDOW, 1, 0);
    EXPECT_EQ(fakeSystem.cursorHides, hides + 1);
    EXPECT_EQ(DefaultSaverProc(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), HTCLIENT), TRUE);
    EXPECT_EQ(fakeSystem.cursorHides, hides + 2);
}

}  // namespace
