// The saver session without any platform: the host's and the watch's tables, and whole
// runs (full screen, preview, password-protected closing) through a recording backend that
// carries replies out as the Win32 backend does.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "saver/session.h"

namespace {

using Kind = SessionEventKind;

// --- The tables ----------------------------------------------------------------------

SessionReply Host(Kind kind, bool preview, bool closeAllowed, SystemCommand command = SystemCommand::Other)
{
    ShellState s = InitialShellState();
    s.isPreview = preview;
    s.closeAllowed = closeAllowed;
    SessionEvent event = MakeSessionEvent(kind);
    event.command = command;
    return HostStage(s, event);
}

TEST(HostStage, FollowsTheWindowsOwnTable)
{
    using O = SessionOutcome;
    struct Case { Kind kind; bool preview, closeAllowed; SystemCommand command; O outcome; uint32_t actions; int32_t value; };
    const SystemCommand other = SystemCommand::Other;
    const Case cases[] = {
        {Kind::Create, false, false, other, O::PassOn, kHideCursor, 0},
        {Kind::Create, true, false, other, O::PassOn, 0, 0},
        {Kind::Destroy, false, true, other, O::PassOn, kQuit, 0},
        {Kind::Destroy, true, false, other, O::PassOn, kQuit, 0},
        {Kind::TitleChange, false, false, other, O::Value, 0, 0},
        {Kind::TitleChange, true, false, other, O::Value, 0, 0},
        {Kind::Paint, false, false, other, O::PassOn, kHideCursor, 0},
        {Kind::Paint, true, false, other, O::PassOn, 0, 0},
        {Kind::Paint, false, true, other, O::Default, 0, 0},
        {Kind::Help, true, false, other, O::Value, kForwardToParent, 1},
        {Kind::Help, true, true, other, O::Value, kForwardToParent, 1},
        {Kind::Help, false, false, other, O::PassOn, 0, 0},
        {Kind::Key, false, true, other, O::Default, 0, 0},
        {Kind::Pointer, true, true, other, O::Default, 0, 0},
        {Kind::Button, false, false, other, O::PassOn, 0, 0},
        {Kind::Key, true, false, other, O::PassOn, 0, 0},
        {Kind::SystemCommand, false, false, SystemCommand::SwitchWindow, O::Value, 0, 0},
        {Kind::SystemCommand, false, true, SystemCommand::ScreenSave, O::Value, 0, 0},
        {Kind::SystemCommand, false, false, other, O::PassOn, 0, 0},
        {Kind::SystemCommand, true, false, SystemCommand::ScreenSave, O::PassOn, 0, 0},  // preview passes every command on
        {Kind::Frame, false, false, other, O::PassOn, kYield, 0},
        {Kind::Frame, true, false, other, O::PassOn, kYield, 0},
        {Kind::Frame, false, true, other, O::Value, 0, 0},
        {Kind::Close, false, true, other, O::PassOn, 0, 0},
        {Kind::CursorShape, false, false, other, O::PassOn, 0, 0},
        {Kind::AskVerifier, false, false, other, O::PassOn, 0, 0},
        {Kind::ActivationChanged, false, true, other, O::PassOn, 0, 0},
        {Kind::DisplayChanged, false, false, other, O::PassOn, kCoverScreen, 0},
        {Kind::DisplayChanged, false, true, other, O::PassOn, kCoverScreen, 0},
        {Kind::DisplayChanged, true, false, other, O::PassOn, 0, 0},
        {Kind::Other, false, true, other, O::PassOn, 0, 0},
    };
    for (const Case& c : cases) {
        const SessionReply r = Host(c.kind, c.preview, c.closeAllowed, c.command);
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " preview " << c.preview
                                        << " closeAllowed " << c.closeAllowed);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.actions, c.actions);
        if (c.outcome == O::Value) {
            EXPECT_EQ(r.value, c.value);
        }
    }
}

TEST(HostStage, CreationTakesTheCursorBaseline)
{
    ShellState s = InitialShellState();
    SessionEvent create = MakeSessionEvent(Kind::Create);
    create.cursor = {-20, 300};
    HostStage(s, create);
    EXPECT_EQ(s.lastCursor.x, -20);
    EXPECT_EQ(s.lastCursor.y, 300);
}

TEST(WatchStage, TakesTheFirstMatchingRow)
{
    using O = SessionOutcome;
    struct Case { Kind kind; int32_t value; bool preview, closeAllowed, checking, verifier; O outcome; uint32_t actions; };
    const Case cases[] = {
        // Preview or approved closing adds nothing to default handling.
        {Kind::Close, 0, true, false, false, true, O::Default, 0},
        {Kind::AskVerifier, 0, true, false, false, true, O::Default, 0},
        {Kind::Key, 0, true, false, false, false, O::Default, 0},
        {Kind::Close, 0, false, true, false, false, O::Default, 0},
        // A close and the verifier's own request come before the verification-running row.
        {Kind::Close, 0, false, false, true, true, O::Value, 0},
        {Kind::AskVerifier, 0, false, false, true, true, O::AskVerifier, 0},
        {Kind::AskVerifier, 0, false, false, false, false, O::Value, 0},
        // While the verifier runs, input gets default handling only.
        {Kind::Key, 0, false, false, true, true, O::Default, 0},
        {Kind::CursorShape, 0, false, false, true, true, O::Default, 0},
        {Kind::Shown, 1, false, false, true, true, O::Default, 0},
        // The rest.
        {Kind::Shown, 1, false, false, false, false, O::Default, kHideCursor},
        {Kind::Shown, 0, false, false, false, false, O::Default, 0},
        {Kind::CursorShape, 0, false, false, false, false, O::Value, kHideCursor},
        {Kind::Key, 0, false, false, false, false, O::Default, kRequestClose},
        {Kind::Button, 0, false, false, false, true, O::Default, kRequestClose},
        {Kind::Frame, 0, false, false, false, false, O::Default, 0},
        {Kind::ActivationChanged, 0, false, false, false, false, O::Default, 0},
        {Kind::SystemCommand, 0, false, false, false, false, O::Default, 0},
        {Kind::Other, 0, false, false, false, false, O::Default, 0},
    };
    for (const Case& c : cases) {
        ShellState s = InitialShellState();
        s.isPreview = c.preview;
        s.closeAllowed = c.closeAllowed;
        s.checkingPassword = c.checking;
        SessionEvent event = MakeSessionEvent(c.kind, 5000);
        event.value = c.value;
        event.verifierLoaded = c.verifier;
        const SessionReply r = WatchStage(s, event);
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " preview " << c.preview
                                        << " closeAllowed " << c.closeAllowed << " checking " << c.checking
                                        << " verifier " << c.verifier);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.actions, c.actions);
    }
}

TEST(TickDeltaTest, CountsAcrossTheWrap)
{
    EXPECT_EQ(TickDelta(1000, 1199), 199u);
    EXPECT_EQ(TickDelta(0xFFFFFF00u, 100), 356u);  // 256 ms before the wrap, 100 ms after
    EXPECT_EQ(TickDelta(5, 5), 0u);
}

TEST(MouseTravelWakesTest, NeedsMoreThanFourPixelsInAll)
{
    struct Case { int32_t x, y; bool wakes; };
    const Case cases[] = {
        {100, 100, false}, {103, 101, false}, {103, 102, true}, {96, 100, false}, {95, 100, true},
        {100, 105, true},  {98, 98, false},   {97, 98, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MouseTravelWakes({c.x, c.y}, {100, 100}, kWakeThreshold), c.wakes) << c.x << "," << c.y;
}

// --- Whole runs ------------------------------------------------------------------------

// A window for the session: it carries replies out as the Win32 backend does (its own
// stage, the drawing's work, the watch stage; default handling of a close destroys the
// window), queues what is posted, and records what it was told to do.
class FakeWindow {
public:
    explicit FakeWindow(bool preview)
    {
        shell = InitialShellState();
        shell.isPreview = preview;
        Send(Kind::Create);
    }

    // What the system reads when an event arrives.
    uint32_t tick = 1000;
    CursorPoint cursor = {100, 100};
    bool verifierLoaded = false;
    // The password verifier: counts its calls, may act while it asks, answers as told.
    std::function<void()> whileAsking;
    int32_t answer = 0;
    uint32_t tickWhenAnswered = 0;

    ShellState shell;
    bool alive = true;
    bool quit = false;
    int cursorHides = 0, yields = 0, framesDrawn = 0, forwarded = 0, verifierCalls = 0;
    std::deque<Kind> queue;  // posted events, delivered by Pump

    int32_t Send(Kind kind, int32_t value = 0)
    {
        SessionEvent event = Read(kind);
        event.value = value;
        return CarryOut(HostStage(shell, event), event);
    }
    void MoveTo(int32_t x, int32_t y)
    {
        cursor = {x, y};
        Send(Kind::Pointer);
    }
    int Take(Kind kind)
    {
        int taken = 0;
        for (auto at = queue.begin(); at != queue.end();) {
            if (*at == kind) {
                at = queue.erase(at);
                ++taken;
            } else {
                ++at;
            }
        }
        return taken;
    }
    void Pump()
    {
        while (!queue.empty() && alive) {
            const Kind next = queue.front();
            queue.pop_front();
            Send(next);
        }
    }

private:
    SessionEvent Read(Kind kind)
    {
        SessionEvent event = MakeSessionEvent(kind, tick);
        event.cursor = cursor;
        event.verifierLoaded = verifierLoaded;
        return event;
    }

    int32_t CarryOut(const SessionReply& reply, const SessionEvent& event)
    {
        if (reply.actions & kHideCursor) ++cursorHides;
        if (reply.actions & kYield) ++yields;
        if (reply.actions & kForwardToParent) ++forwarded;
        if (reply.actions & kRequestClose) queue.push_back(Kind::Close);
        if (reply.actions & kDropPendingFrames)
            for (int i = 0; i < 2; ++i)
                for (auto at = queue.begin(); at != queue.end(); ++at)
                    if (*at == Kind::Frame) {
                        queue.erase(at);
                        break;
                    }
        if (reply.actions & kQuit) quit = true;
        switch (reply.outcome) {
        case SessionOutcome::PassOn:
            if (event.kind == Kind::Frame) ++framesDrawn;
            return CarryOut(WatchStage(shell, event), event);
        case SessionOutcome::Value:
            return reply.value;
        case SessionOutcome::AskVerifier:
            ++verifierCalls;
            if (whileAsking) whileAsking();
            tick = tickWhenAnswered;
            return answer;
        case SessionOutcome::RunVerification: {
            SessionEvent ended = Read(Kind::VerificationEnded);
            ended.value = Send(Kind::AskVerifier);
            ended.tick = tick;
            ended.cursor = cursor;
            return CarryOut(WatchStage(shell, ended), event);
        }
        case SessionOutcome::Default:
            if (event.kind == Kind::Close && alive) {
                alive = false;
                Send(Kind::Destroy);
            }
            return 0;
        }
        return 0;
    }
};

TEST(FullScreenRun, HidesTheCursorDrawsFramesAndTheFirstKeyEndsIt)
{
    FakeWindow w(false);
    EXPECT_EQ(w.cursorHides, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.Send(Kind::Frame), 0);
    EXPECT_EQ(w.framesDrawn, 3);
    EXPECT_EQ(w.yields, 3);  // each frame gives up the time slice first

    w.Send(Kind::Key);
    EXPECT_TRUE(w.alive);  // the close request is queued, not handled inside the key press
    ASSERT_EQ(w.queue, std::deque<Kind>{Kind::Close});
    w.Pump();
    EXPECT_FALSE(w.alive);
    EXPECT_TRUE(w.quit);
    EXPECT_NE(w.shell.closeAllowed, 0);
    EXPECT_EQ(w.verifierCalls, 0);

    // Once approved: no frames, and input gets default handling only.
    EXPECT_EQ(w.Send(Kind::Frame), 0);
    w.Send(Kind::Button);
    w.MoveTo(900, 900);
    EXPECT_EQ(w.framesDrawn, 3);
    EXPECT_TRUE(w.queue.empty());
}

TEST(FullScreenRun, EveryKindOfPressRequestsACloseAndNothingElseDoes)
{
    FakeWindow w(false);
    for (Kind kind : {Kind::Key, Kind::Button}) {
        w.Send(kind);
        EXPECT_EQ(w.Take(Kind::Close), 1) << static_cast<int>(kind);
    }
    for (Kind kind : {Kind::Other, Kind::ActivationChanged, Kind::Paint, Kind::Help, Kind::Shown, Kind::CursorShape}) {
        w.Send(kind, 1);
        EXPECT_EQ(w.Take(Kind::Close), 0) << static_cast<int>(kind);
    }
    EXPECT_TRUE(w.alive);
}

TEST(FullScreenRun, PointerMustTravelMoreThanFourPixelsFromTheBaseline)
{
    FakeWindow w(false);
    w.MoveTo(100, 100);  // the move the system sends when the window appears under a resting cursor
    w.MoveTo(103, 101);  // 4 pixels in all
    EXPECT_EQ(w.Take(Kind::Close), 0);
    w.MoveTo(103, 102);  // 5
    EXPECT_EQ(w.Take(Kind::Close), 1);
    EXPECT_EQ(w.shell.lastCursor.x, 103);  // the baseline moves only when the test fires
    EXPECT_EQ(w.shell.lastCursor.y, 102);
    // Five 1-pixel moves in one direction add up from the same baseline.
    for (int32_t step = 1; step <= 5; ++step) {
        w.MoveTo(103 - step, 102);
        EXPECT_EQ(w.Take(Kind::Close), step == 5 ? 1 : 0) << "move " << step;
    }
}

TEST(FullScreenRun, SwallowsWindowSwitchingAndTheSaverCommandAndKeepsItsTitle)
{
    FakeWindow w(false);
    EXPECT_EQ(w.Send(Kind::TitleChange), 0);
    SessionEvent command = MakeSessionEvent(Kind::SystemCommand);
    for (SystemCommand c : {SystemCommand::ScreenSave, SystemCommand::SwitchWindow}) {
        command.command = c;
        const SessionReply r = HostStage(w.shell, command);
        EXPECT_EQ(r.outcome, SessionOutcome::Value);
        EXPECT_EQ(r.value, 0);
    }
}

TEST(PreviewRun, IgnoresInputNeverHidesTheCursorAndClosesAtOnce)
{
    FakeWindow w(true);
    w.verifierLoaded = true;  // even with a verifier at hand it is never asked
    for (Kind kind : {Kind::Key, Kind::Button, Kind::CursorShape}) w.Send(kind);
    w.Send(Kind::Shown, 1);
    w.MoveTo(900, 700);
    w.Send(Kind::Paint);
    w.Send(Kind::Frame);
    EXPECT_TRUE(w.queue.empty());
    EXPECT_EQ(w.cursorHides, 0);
    EXPECT_EQ(w.framesDrawn, 1);
    EXPECT_EQ(w.Send(Kind::Help), 1);
    EXPECT_EQ(w.forwarded, 1);
    EXPECT_EQ(w.Send(Kind::AskVerifier), 0);  // the default result, no verifier
    w.Send(Kind::Close);
    EXPECT_FALSE(w.alive);
    EXPECT_TRUE(w.quit);
    EXPECT_EQ(w.verifierCalls, 0);
}

TEST(PasswordRun, ARefusalKeepsTheSaverRunningWithAFreshBaselineAndTheCursorHidden)
{
    FakeWindow w(false);
    w.verifierLoaded = true;
    w.answer = 0;
    w.tickWhenAnswered = 5000;
    w.whileAsking = [&] { w.cursor = {300, 200}; };  // where the user left the pointer during the prompt
    const int hides = w.cursorHides;
    EXPECT_EQ(w.Send(Kind::Close), 0);
    EXPECT_TRUE(w.alive);
    EXPECT_EQ(w.verifierCalls, 1);
    EXPECT_EQ(w.shell.closeAllowed, 0);
    EXPECT_EQ(w.shell.checkingPassword, 0);
    EXPECT_EQ(w.shell.lastPasswordCheck, 5000u);  // the end of the verification, not its start
    EXPECT_EQ(w.shell.lastCursor.x, 300);
    EXPECT_EQ(w.shell.lastCursor.y, 200);
    EXPECT_EQ(w.cursorHides, hides + 1);
    w.MoveTo(303, 201);  // 4 pixels from the new baseline
    EXPECT_TRUE(w.queue.empty());
}

TEST(PasswordRun, ARequestWithin200MillisecondsOfAnAnswerIsRefusedWithoutAsking)
{
    FakeWindow w(false);
    w.verifierLoaded = true;
    w.tickWhenAnswered = 5000;
    w.Send(Kind::Close);

    w.tick = w.tickWhenAnswered = 5199;
    w.cursor = {7, 8};
    EXPECT_EQ(w.Send(Kind::Close), 0);
    EXPECT_EQ(w.verifierCalls, 1);
    EXPECT_EQ(w.shell.lastPasswordCheck, 5000u);
    EXPECT_EQ(w.shell.lastCursor.x, 7);  // a refusal without asking reads the baseline afresh too
    w.tick = 5200;
    w.tickWhenAnswered = 6000;
    EXPECT_EQ(w.Send(Kind::Close), 0);
    EXPECT_EQ(w.verifierCalls, 2);

    w.tick = 6200;
    w.answer = 1;
    w.Send(Kind::Close);
    EXPECT_EQ(w.verifierCalls, 3);
    EXPECT_FALSE(w.alive);
    EXPECT_TRUE(w.quit);
}

TEST(PasswordRun, TheTickCounterWrapCountsTheTimeAcrossIt)
{
    FakeWindow w(false);
    w.verifierLoaded = true;
    w.tickWhenAnswered = 0xFFFFFF00u;  // ends 256 ms before the wrap
    w.Send(Kind::Close);
    w.tick = 100;  // 100 ms after the wrap: 356 ms later
    w.Send(Kind::Close);
    EXPECT_EQ(w.verifierCalls, 2);

    // A verification that ends at the very last tick leaves the "none yet" value: the next asks at once.
    w.tickWhenAnswered = 0xFFFFFFFFu;
    w.tick = 1000;
    w.Send(Kind::Close);
    EXPECT_EQ(w.shell.lastPasswordCheck, 0xFFFFFFFFu);
    w.tick = 0;
    w.Send(Kind::Close);
    EXPECT_EQ(w.verifierCalls, 4);
}

TEST(PasswordRun, WhileTheVerifierAsksACloseIsRefusedInputDoesNothingAndFramesGoOn)
{
    FakeWindow w(false);
    w.verifierLoaded = true;
    w.tickWhenAnswered = 7000;
    int32_t nestedClose = -1;
    bool checkingWhileAsked = false;
    w.whileAsking = [&] {
        checkingWhileAsked = w.shell.checkingPassword != 0;
        nestedClose = w.Send(Kind::Close);
        w.Send(Kind::Key);
        w.MoveTo(600, 400);
        w.Send(Kind::Frame);
    };
    w.Send(Kind::Close);
    EXPECT_TRUE(checkingWhileAsked);
    EXPECT_EQ(nestedClose, 0);
    EXPECT_EQ(w.verifierCalls, 1);  // the nested request did not ask again
    EXPECT_TRUE(w.alive);
    EXPECT_TRUE(w.queue.empty());   // the input inside posted no request
    EXPECT_EQ(w.framesDrawn, 1);
}

TEST(PasswordRun, AVerificationDropsUpToTwoPendingFrames)
{
    FakeWindow w(false);
    w.verifierLoaded = true;
    w.queue = {Kind::Frame, Kind::Frame, Kind::Frame};
    w.Send(Kind::Close);
    EXPECT_EQ(w.Take(Kind::Frame), 1);
}

TEST(PasswordRun, TheVerifiersRequestWithoutAVerifierAnswersYes)
{
    FakeWindow w(false);
    EXPECT_EQ(w.Send(Kind::AskVerifier), 1);
    EXPECT_EQ(w.verifierCalls, 0);
}

}  // namespace
