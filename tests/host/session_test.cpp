// The saver session without any platform: whole runs (full screen, preview, the password
// paths, resizes, the end) through the real dispatcher and a recording backend, and the
// rules it decides by.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "saver/session.h"

namespace {

using Kind = SessionEventKind;

// A backend for the session: it records every call, keeps a platform queue of posted close
// requests when asked to, and has a password verifier that may act while it asks and
// answers as told.
struct FakeBackend {
    explicit FakeBackend(bool preview, bool platformQueue = false, SaverSettings settings = DefaultSettings())
    {
        SessionCalls calls = {};
        calls.context = this;
        calls.hideCursor = [](void* c) { Of(c).log.push_back("hide cursor"); };
        calls.coverScreen = [](void* c) { Of(c).log.push_back("cover screen"); };
        if (platformQueue) calls.postClose = [](void* c) { Of(c).posted.push_back(Kind::CloseRequested); };
        calls.verifierPresent = [](void* c) { return Of(c).verifierLoaded; };
        calls.askVerifier = [](void* c) { Of(c).AskVerifier(); };
        calls.closeWindow = [](void* c) { Of(c).CloseWindow(); };
        calls.quit = [](void* c) { Of(c).log.push_back("quit"); };
        DrawingCalls drawing = {};
        drawing.context = this;
        drawing.setUp = [](void* c, int32_t w, int32_t h) { return Of(c).SetUp(w, h); };
        drawing.draw = [](void* c, const FramePlan& plan) { Of(c).Draw(plan); };
        drawing.release = [](void* c) { Of(c).log.push_back("release"); };
        SessionSetup setup = {};
        setup.isPreview = preview;
        setup.settings = settings;
        setup.seeded = true;
        setup.seed = 9;
        InitSession(session, setup, calls, drawing);
        SessionEvent start = Read(Kind::Start);
        start.width = 640;
        start.height = 480;
        Dispatch(session, start);
    }
    ~FakeBackend() { ReleaseFlight(session.flight); }  // a run the test left without its end
    static FakeBackend& Of(void* context) { return *static_cast<FakeBackend*>(context); }

    // What the platform reads when an event arrives.
    uint32_t tick = 1000;
    CursorPoint cursor = {100, 100};
    bool verifierLoaded = false;
    // The verifier.
    std::function<void()> whileAsking;
    int32_t answer = 0;
    uint32_t tickWhenAnswered = 0;
    bool answersLater = false;  // the answer comes as an event of its own, after askVerifier returns
    int verifierCalls = 0;
    // The drawing.
    bool setUpFails = false;
    std::vector<std::string> setUps;
    int framesDrawn = 0;
    // The window: closed once, by default handling that reports the end at once.
    bool endsWhenClosed = true;
    int closes = 0;

    Session session;
    std::vector<std::string> log;
    std::deque<Kind> posted;

    void Send(Kind kind) { Dispatch(session, Read(kind)); }
    void MoveTo(int32_t x, int32_t y)
    {
        cursor = {x, y};
        Send(Kind::Pointer);
    }
    void Resize(int32_t width, int32_t height)
    {
        SessionEvent resized = Read(Kind::Resized);
        resized.width = width;
        resized.height = height;
        Dispatch(session, resized);
    }
    void Answer()
    {
        SessionEvent answered = Read(Kind::VerifierAnswered);
        answered.answer = answer;
        Dispatch(session, answered);
    }
    // Delivers what the platform queued, in order.
    void Pump()
    {
        while (!posted.empty()) {
            const Kind next = posted.front();
            posted.pop_front();
            Send(next);
        }
    }
    int Count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& entry : log) n += entry == call;
        return n;
    }
    bool Ended() const { return Count("quit") > 0; }

private:
    SessionEvent Read(Kind kind)
    {
        SessionEvent event = MakeSessionEvent(kind, tick);
        event.cursor = cursor;
        return event;
    }
    void AskVerifier()
    {
        ++verifierCalls;
        log.push_back("ask verifier");
        if (whileAsking) whileAsking();
        tick = tickWhenAnswered;
        if (!answersLater) Answer();
    }
    void CloseWindow()
    {
        ++closes;
        log.push_back("close window");
        if (endsWhenClosed) Send(Kind::End);
    }
    bool SetUp(int32_t w, int32_t h)
    {
        setUps.push_back(std::to_string(w) + "x" + std::to_string(h));
        return !setUpFails;
    }
    void Draw(const FramePlan& plan)
    {
        ++framesDrawn;
        EXPECT_EQ(plan.batches[kDrawBees].count, session.flight.beeCount);
        EXPECT_EQ(plan.batches[kDrawBees].segments, session.flight.segments);  // borrowed, not copied
    }
};

// --- Full screen --------------------------------------------------------------------------

TEST(FullScreenSession, StartsHidingTheCursorDrawsFramesAndTheFirstKeyEndsIt)
{
    FakeBackend b(false);
    EXPECT_TRUE(SessionStarted(b.session));
    EXPECT_EQ(b.setUps, std::vector<std::string>{"640x480"});
    EXPECT_EQ(b.session.flight.width, 640);
    EXPECT_EQ(b.Count("hide cursor"), 1);
    EXPECT_TRUE(SessionHidesCursor(b.session));
    for (int i = 0; i < 3; ++i) b.Send(Kind::FrameDue);
    EXPECT_EQ(b.framesDrawn, 3);

    b.Send(Kind::Key);
    // The request was taken up once the key press was done, and approved without a verifier.
    EXPECT_EQ(b.closes, 1);
    EXPECT_TRUE(SessionClosing(b.session));
    EXPECT_EQ(b.log, (std::vector<std::string>{"hide cursor", "close window", "release", "quit"}));
    EXPECT_EQ(b.session.flight.segments, nullptr);

    // After the end nothing is drawn and nothing more is asked.
    b.Send(Kind::FrameDue);
    b.Send(Kind::Button);
    b.Send(Kind::CloseRequested);
    EXPECT_EQ(b.framesDrawn, 3);
    EXPECT_EQ(b.closes, 1);
    EXPECT_EQ(b.Count("quit"), 1);
}

TEST(FullScreenSession, APlatformQueueGetsTheRequestAndItComesBackLater)
{
    FakeBackend b(false, /*platformQueue=*/true);
    b.Send(Kind::Button);
    EXPECT_EQ(b.closes, 0);  // posted, not handled inside the press
    ASSERT_EQ(b.posted, std::deque<Kind>{Kind::CloseRequested});
    b.Send(Kind::Key);
    EXPECT_EQ(b.posted.size(), 2u);
    b.Pump();  // the first closes; the second finds the window going
    EXPECT_EQ(b.closes, 1);
    EXPECT_TRUE(b.Ended());
}

TEST(FullScreenSession, PointerMustTravelMoreThanFourPixelsFromTheBaseline)
{
    FakeBackend b(false, true);
    b.MoveTo(100, 100);  // the move a platform reports when the window appears under a resting cursor
    b.MoveTo(103, 101);  // 4 pixels in all
    EXPECT_TRUE(b.posted.empty());
    b.MoveTo(103, 102);  // 5
    EXPECT_EQ(b.posted.size(), 1u);
    EXPECT_EQ(b.session.record.lastCursor.x, 103);  // the baseline moves only when the test fires
    EXPECT_EQ(b.session.record.lastCursor.y, 102);
    b.posted.clear();
    // Five 1-pixel moves in one direction add up from the same baseline.
    for (int32_t step = 1; step <= 5; ++step) {
        b.MoveTo(103 - step, 102);
        EXPECT_EQ(b.posted.size(), step == 5 ? 1u : 0u) << "move " << step;
    }
}

TEST(FullScreenSession, WithoutAPointerAtTheStartTheFirstPlaceItIsSeenIsTheBaseline)
{
    Session session;
    int closes = 0;
    SessionCalls calls = {};
    calls.context = &closes;
    calls.closeWindow = [](void* c) { ++*static_cast<int*>(c); };
    InitSession(session, {false, DefaultSettings(), true, 1}, calls, {});
    SessionEvent start = MakeSessionEvent(Kind::Start);
    start.width = 640;
    start.height = 480;
    start.cursorUnknown = true;  // a compositor tells nothing until the pointer comes over a surface
    Dispatch(session, start);
    auto pointerAt = [&](int32_t x, int32_t y) {
        SessionEvent moved = MakeSessionEvent(Kind::Pointer);
        moved.cursor = {x, y};
        Dispatch(session, moved);
    };
    pointerAt(900, 700);  // far from the 0, 0 the start carried: no wake
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(session.record.lastCursor.x, 900);
    pointerAt(903, 701);  // 4 pixels from where it was first seen
    EXPECT_EQ(closes, 0);
    pointerAt(903, 702);
    EXPECT_EQ(closes, 1);
    ReleaseFlight(session.flight);
}

TEST(FullScreenSession, ADisplayChangeCoversTheScreenAgainAndTheResizeSetsTheFlightUpAgain)
{
    FakeBackend b(false);
    b.Send(Kind::DisplayChanged);
    EXPECT_EQ(b.Count("cover screen"), 1);
    b.Resize(1280, 480);
    EXPECT_EQ(b.setUps, (std::vector<std::string>{"640x480", "1280x480"}));
    EXPECT_EQ(b.session.flight.width, 1280);
    b.Send(Kind::FrameDue);
    EXPECT_EQ(b.framesDrawn, 1);
}

// --- Resizes, the same for every platform --------------------------------------------------

TEST(SessionResize, SetsUpAgainOnlyForARealChangeAndKeepsTheFlightWhileTheAreaIsEmpty)
{
    FakeBackend b(true);
    Segment* const arrays = b.session.flight.segments;
    b.Resize(640, 480);  // no change
    b.Resize(0, 0);      // minimised: the flight stays, nothing is drawn
    b.Send(Kind::FrameDue);
    EXPECT_EQ(b.framesDrawn, 0);
    EXPECT_EQ(b.session.flight.segments, arrays);
    b.Resize(640, 480);  // back to its size: drawn again, not set up again
    b.Send(Kind::FrameDue);
    EXPECT_EQ(b.framesDrawn, 1);
    EXPECT_EQ(b.setUps, std::vector<std::string>{"640x480"});
    b.Resize(300, 200);  // a new size: set up again, keeping the arrays of the same flock
    EXPECT_EQ(b.setUps.back(), "300x200");
    EXPECT_EQ(b.session.flight.segments, arrays);
    EXPECT_EQ(b.session.flight.height, 200);
}

TEST(SessionResize, AFailedSetUpStopsTheFramesAndLeavesTheSaverRunning)
{
    FakeBackend b(false);
    b.setUpFails = true;
    b.Resize(800, 600);
    b.Send(Kind::FrameDue);
    EXPECT_EQ(b.framesDrawn, 0);
    EXPECT_FALSE(b.Ended());  // a locked screen stays covered
    b.setUpFails = false;
    b.Resize(1024, 768);  // a later size that can be had brings the frames back
    b.Send(Kind::FrameDue);
    EXPECT_EQ(b.framesDrawn, 1);
    b.Send(Kind::Key);
    EXPECT_TRUE(b.Ended());
}

// A new flight (a screen locker's request): the area is set up again at its size and the
// flight is the one a start gives, frames drawn or not; nothing while the area is empty, once
// closing was approved, or after the end.
TEST(SessionNewFlight, SetsTheAreaUpAgainAsAtTheStartAndNotWhileItCannotDraw)
{
    FakeBackend b(false);
    FlightState fresh;
    ASSERT_TRUE(InitFlightWithSeed(fresh, 640, 480, FlightParametersOf(DefaultSettings()), 9));
    for (int i = 0; i < 5; ++i) b.Send(Kind::FrameDue);
    ASSERT_NE(b.session.flight.waspX[0], fresh.waspX[0]);
    b.Send(Kind::NewFlight);
    EXPECT_EQ(b.setUps, (std::vector<std::string>{"640x480", "640x480"}));
    EXPECT_EQ(b.session.flight.waspX[0], fresh.waspX[0]);
    EXPECT_EQ(b.session.flight.waspY[0], fresh.waspY[0]);
    EXPECT_EQ(b.session.flight.beeX[0], fresh.beeX[0]);
    EXPECT_EQ(b.session.flight.colourIndex, fresh.colourIndex);
    b.Send(Kind::FrameDue);
    EXPECT_EQ(b.framesDrawn, 6);
    ReleaseFlight(fresh);

    b.Resize(0, 0);
    b.Send(Kind::NewFlight);
    b.Resize(640, 480);
    b.endsWhenClosed = false;
    b.Send(Kind::Key);  // approved at once without a verifier; the window is still going
    b.Send(Kind::NewFlight);
    b.Send(Kind::End);
    b.Send(Kind::NewFlight);
    EXPECT_EQ(b.setUps.size(), 2u);
    EXPECT_TRUE(b.Ended());
}

TEST(SessionStart, FailsWhenTheFlockOrTheDrawingCannotBeMadeAndTheEndStillReleases)
{
    SaverSettings noBees = DefaultSettings();
    noBees.BeeCount = 0;  // below what any loaded setting can be
    FakeBackend flockless(false, false, noBees);
    EXPECT_FALSE(SessionStarted(flockless.session));
    EXPECT_TRUE(flockless.setUps.empty());
    flockless.Send(Kind::FrameDue);
    flockless.Resize(800, 600);  // never set up: a resize does not start it
    EXPECT_EQ(flockless.framesDrawn, 0);
    flockless.Send(Kind::End);
    EXPECT_EQ(flockless.Count("release"), 1);
    EXPECT_TRUE(flockless.Ended());
}

// --- Preview ------------------------------------------------------------------------------

TEST(PreviewSession, IgnoresInputNeverHidesTheCursorAndClosesAtOnce)
{
    FakeBackend b(true, true);
    b.verifierLoaded = true;  // even with a verifier at hand it is never asked
    b.Send(Kind::Key);
    b.Send(Kind::Button);
    b.MoveTo(900, 700);
    b.Send(Kind::DisplayChanged);
    b.Send(Kind::FrameDue);
    EXPECT_TRUE(b.posted.empty());
    EXPECT_EQ(b.Count("hide cursor"), 0);
    EXPECT_EQ(b.Count("cover screen"), 0);
    EXPECT_FALSE(SessionHidesCursor(b.session));
    EXPECT_EQ(b.framesDrawn, 1);
    b.Send(Kind::CloseRequested);
    EXPECT_EQ(b.closes, 1);
    EXPECT_TRUE(b.Ended());
    EXPECT_EQ(b.verifierCalls, 0);
}

TEST(PreviewSession, AWindowGoneFromOutsideEndsIt)
{
    FakeBackend b(true);
    b.endsWhenClosed = false;
    b.Send(Kind::End);
    EXPECT_EQ(b.log, (std::vector<std::string>{"release", "quit"}));
    b.Send(Kind::CloseRequested);
    EXPECT_EQ(b.closes, 0);
}

// A page that goes full screen and leaves it again, the flight flying on throughout.
TEST(PreviewSession, WatchingInputAfreshGoesFullScreenAndBackWithoutEndingTheFlight)
{
    FakeBackend b(true);
    b.endsWhenClosed = false;
    for (int round = 0; round < 2; ++round) {
        WatchInputAfresh(b.session, true);
        b.MoveTo(300, 300);  // the first place seen is the baseline, wherever it is
        b.MoveTo(302, 301);  // 3 px: stays
        b.Send(Kind::FrameDue);
        EXPECT_EQ(b.closes, round);
        b.MoveTo(303, 302);  // 5 px: leaves
        EXPECT_EQ(b.closes, round + 1);
        b.Send(Kind::FrameDue);  // nothing is drawn once the close is approved
        WatchInputAfresh(b.session, false);
        b.Send(Kind::Key);
        b.MoveTo(900, 900);
        b.Send(Kind::FrameDue);
        EXPECT_EQ(b.closes, round + 1);
    }
    EXPECT_EQ(b.framesDrawn, 4);
    EXPECT_FALSE(b.Ended());
    EXPECT_EQ(b.setUps.size(), 1u);
}

// --- Password-protected closing -----------------------------------------------------------

TEST(PasswordSession, ARefusalKeepsTheSaverRunningWithAFreshBaselineAndTheCursorHidden)
{
    FakeBackend b(false);
    b.verifierLoaded = true;
    b.answer = 0;
    b.tickWhenAnswered = 5000;
    b.whileAsking = [&] { b.cursor = {300, 200}; };  // where the user left the pointer during the prompt
    b.Send(Kind::Key);
    EXPECT_EQ(b.verifierCalls, 1);
    EXPECT_FALSE(b.Ended());
    const SessionRecord& r = b.session.record;
    EXPECT_FALSE(r.closeAllowed);
    EXPECT_FALSE(r.checkingPassword);
    EXPECT_EQ(r.lastPasswordCheck, 5000u);  // the end of the verification, not its start
    EXPECT_EQ(r.lastCursor.x, 300);
    EXPECT_EQ(r.lastCursor.y, 200);
    EXPECT_EQ(b.log, (std::vector<std::string>{"hide cursor", "ask verifier", "hide cursor"}));
    b.tick = 6000;
    b.MoveTo(303, 201);  // 4 pixels from the new baseline
    EXPECT_EQ(b.verifierCalls, 1);
    b.MoveTo(303, 202);
    EXPECT_EQ(b.verifierCalls, 2);
}

TEST(PasswordSession, ARequestWithin200MillisecondsOfAnAnswerIsRefusedWithoutAsking)
{
    FakeBackend b(false, true);
    b.verifierLoaded = true;
    b.tickWhenAnswered = 5000;
    b.Send(Kind::CloseRequested);

    b.tick = b.tickWhenAnswered = 5199;
    b.cursor = {7, 8};
    b.Send(Kind::CloseRequested);
    EXPECT_EQ(b.verifierCalls, 1);
    EXPECT_EQ(b.session.record.lastPasswordCheck, 5000u);
    EXPECT_EQ(b.session.record.lastCursor.x, 7);  // a refusal without asking reads the baseline afresh too
    b.tick = 5200;
    b.tickWhenAnswered = 6000;
    b.Send(Kind::CloseRequested);
    EXPECT_EQ(b.verifierCalls, 2);

    b.tick = 6200;
    b.answer = 1;
    b.Send(Kind::CloseRequested);
    EXPECT_EQ(b.verifierCalls, 3);
    EXPECT_EQ(b.closes, 1);
    EXPECT_TRUE(b.Ended());
}

TEST(PasswordSession, TheTickCounterWrapCountsTheTimeAcrossIt)
{
    FakeBackend b(false, true);
    b.verifierLoaded = true;
    b.tickWhenAnswered = 0xFFFFFF00u;  // ends 256 ms before the wrap
    b.Send(Kind::CloseRequested);
    b.tick = 100;  // 100 ms after the wrap: 356 ms later
    b.Send(Kind::CloseRequested);
    EXPECT_EQ(b.verifierCalls, 2);

    // A verification that ends at the very last tick leaves the "none yet" value: the next asks at once.
    b.tickWhenAnswered = 0xFFFFFFFFu;
    b.tick = 1000;
    b.Send(Kind::CloseRequested);
    EXPECT_EQ(b.session.record.lastPasswordCheck, 0xFFFFFFFFu);
    b.tick = 0;
    b.Send(Kind::CloseRequested);
    EXPECT_EQ(b.verifierCalls, 4);
}

TEST(PasswordSession, WhileTheVerifierAsksACloseIsRefusedInputDoesNothingAndFramesGoOn)
{
    FakeBackend b(false, true);
    b.verifierLoaded = true;
    b.tickWhenAnswered = 7000;
    bool checkingWhileAsked = false;
    b.whileAsking = [&] {
        checkingWhileAsked = b.session.record.checkingPassword;
        EXPECT_FALSE(SessionHidesCursor(b.session));
        b.Send(Kind::CloseRequested);
        b.Send(Kind::Key);
        b.MoveTo(600, 400);
        b.Send(Kind::FrameDue);
    };
    b.Send(Kind::CloseRequested);
    EXPECT_TRUE(checkingWhileAsked);
    EXPECT_EQ(b.verifierCalls, 1);  // the nested request did not ask again
    EXPECT_FALSE(b.Ended());
    EXPECT_TRUE(b.posted.empty());  // the input inside posted no request
    EXPECT_EQ(b.framesDrawn, 1);
}

TEST(PasswordSession, AnAnswerThatComesLaterClosesAndOneAfterTheEndIsIgnored)
{
    FakeBackend b(false);
    b.verifierLoaded = true;
    b.answersLater = true;
    b.answer = 1;
    b.Send(Kind::Key);
    EXPECT_EQ(b.verifierCalls, 1);
    EXPECT_TRUE(b.session.record.checkingPassword);
    b.Send(Kind::FrameDue);  // frames go on while it asks
    EXPECT_EQ(b.framesDrawn, 1);
    b.Answer();
    EXPECT_TRUE(b.Ended());

    FakeBackend gone(false);
    gone.verifierLoaded = true;
    gone.answersLater = true;
    gone.answer = 1;
    gone.Send(Kind::Key);
    gone.Send(Kind::End);  // the window went while the prompt was up
    gone.Answer();
    EXPECT_EQ(gone.closes, 0);
    EXPECT_EQ(gone.Count("quit"), 1);
}

// --- The rules ----------------------------------------------------------------------------

TEST(VerifyCloseTest, DecidesByVerificationStateVerifierAndTheLastAnswer)
{
    struct Case {
        bool checking, verifier;
        uint32_t last, tick;
        CloseDecision decision;
        bool allowed, checkingAfter;
    };
    const Case cases[] = {
        {true, true, kNoPasswordCheckYet, 5000, CloseDecision::Refuse, false, true},
        {true, false, kNoPasswordCheckYet, 5000, CloseDecision::Refuse, false, true},
        {false, false, 4990, 5000, CloseDecision::Approve, true, false},
        {false, true, kNoPasswordCheckYet, 5000, CloseDecision::AskVerifier, false, true},
        {false, true, 4801, 5000, CloseDecision::Refuse, false, false},
        {false, true, 4800, 5000, CloseDecision::AskVerifier, false, true},
    };
    for (const Case& c : cases) {
        SessionRecord r = InitialSessionRecord(false);
        r.checkingPassword = c.checking;
        r.lastPasswordCheck = c.last;
        SCOPED_TRACE(testing::Message() << "checking " << c.checking << " verifier " << c.verifier << " last "
                                        << c.last);
        EXPECT_EQ(VerifyClose(r, c.tick, c.verifier), c.decision);
        EXPECT_EQ(r.closeAllowed, c.allowed);
        EXPECT_EQ(r.checkingPassword, c.checkingAfter);
        EXPECT_EQ(r.lastPasswordCheck, c.last);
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
    struct Case {
        int32_t x, y;
        bool wakes;
    };
    const Case cases[] = {
        {100, 100, false}, {103, 101, false}, {103, 102, true}, {96, 100, false},
        {95, 100, true},   {100, 105, true},  {98, 98, false},  {97, 98, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MouseTravelWakes({c.x, c.y}, {100, 100}, kWakeThreshold), c.wakes) << c.x << "," << c.y;
    // The difference is taken in 32 bits that wrap: from the largest x to the smallest is 1.
    EXPECT_FALSE(MouseTravelWakes({INT32_MIN, 0}, {INT32_MAX, 0}, kWakeThreshold));
}

}  // namespace
