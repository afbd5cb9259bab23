// --idle's cycle as sequences of events and answers, the lines it says, and the reading of
// an idle time that a backend asks the server for.
#include <gtest/gtest.h>

#include <vector>

#include "saver/idle_cycle.h"

namespace {

using E = IdleEvent;
using A = IdleAction;
using P = IdlePhase;

// An event, or a source's answer to an ask round, or the lock's failure; and what it gives.
struct Step {
    // Picks which of the other fields count: Take reads `event` for an Event, `source`, `round`
    // and `inhibited` for an Answer, and none of them for a Failure.
    enum Kind { Event, Answer, Failure } kind;
    IdleEvent event;
    // `source` is the index in the order of the AddInhibitorSource calls. `round` counts the asks
    // of one cycle: the first ask is round 1, and activity in between does not set the count back,
    // so an ask, an Active and a new Idle lead to round 2.
    uint32_t source, round;
    bool inhibited;
    // The last two fields are expectations, not input: the action the cycle must return for this
    // step and the phase it must be in afterwards.
    IdleAction action;
    IdlePhase phase;
};
Step Ev(IdleEvent e, IdleAction a, IdlePhase p) { return {Step::Event, e, 0, 0, false, a, p}; }
// The source answers that something inhibits the show. E::Idle only fills the field here, since
// Take does not read the event of an answer.
Step Yes(uint32_t source, uint32_t round, IdleAction a, IdlePhase p)
{
    return {Step::Answer, E::Idle, source, round, true, a, p};
}
// The source answers that nothing inhibits the show. This leads to Show only once every source has
// said so for the current round.
Step No(uint32_t source, uint32_t round, IdleAction a, IdlePhase p)
{
    return {Step::Answer, E::Idle, source, round, false, a, p};
}
// A failed lock gives EndShow only while the cycle is in Locking; in Showing or Waiting it is
// expected to change nothing.
Step Failed(IdleAction a, IdlePhase p) { return {Step::Failure, E::Idle, 0, 0, false, a, p}; }

struct Case {
    const char* what;
    uint32_t sources;  // the first one tells its changes, a second one does not
    // With true, the end of a show asks for the lock first (LockSession, then Locking), and
    // EndShow follows only when the session is locked, the time runs out or locking fails.
    bool locks;
    // Run in order on one cycle, so the phase and round number a step expects depend on all the
    // steps before it. Putting in a step that asks shifts the rounds of the answers after it.
    std::vector<Step> steps;
};

// Sources get indices 0 and 1 in the order they are added, which is what the `source` of a Step
// refers to.
IdleCycle CycleWith(uint32_t sources, bool locks)
{
    IdleCycle cycle = StartIdleCycle(locks);
    for (uint32_t i = 0; i < sources; ++i) AddInhibitorSource(cycle, i == 0 ? "the first" : "the second", i == 0);
    return cycle;
}

// Feeds one step to the cycle and returns the action it gives. The expected action and phase in
// the step are left to the caller to compare.
IdleAction Take(IdleCycle& cycle, const Step& step)
{
    switch (step.kind) {
    case Step::Event: return AdvanceIdleCycle(cycle, step.event);
    // Application and reason stay empty because the callers look at actions and phases, not at the
    // line that is said.
    case Step::Answer: return AnswerInhibitorAsk(cycle, {step.source, step.round, step.inhibited, "", ""});
    case Step::Failure: return LockFailed(cycle, "no logind session");
    }
    // Reached only if `kind` holds none of its three values; it gives the function a result on
    // that path too.
    return A::Nothing;
}

TEST(IdleCycleTest, EventsAndAnswersGiveTheirActionsAndPhases)
{
    // The round numbers carry most of the harder cases. With two sources, one late: round 1 is
    // asked and source 0 says no; a change asks round 2, so source 1's no for round 1 is dropped
    // and source 0's earlier no does not count either. Only when both have said no for round 2
    // does the show come.
    const Case cases[] = {
        {"idle shows, input ends it, idle shows again",
         0,
         false,
         {Ev(E::Idle, A::Show, P::Showing), Ev(E::Active, A::Nothing, P::Showing),
          Ev(E::ShowEnded, A::EndShow, P::Waiting), Ev(E::Active, A::Nothing, P::Waiting),
          Ev(E::Idle, A::Show, P::Showing)}},
        {"a second idle during a show shows nothing more",
         0,
         false,
         {Ev(E::Idle, A::Show, P::Showing), Ev(E::Idle, A::Nothing, P::Showing)}},
        {"a show taken away waits for activity, or comes back at a fresh idle time",
         0,
         false,
         {Ev(E::Idle, A::Show, P::Showing), Ev(E::ShowTakenAway, A::Nothing, P::AwaitingActivity),
          Ev(E::Active, A::Nothing, P::Waiting), Ev(E::Idle, A::Show, P::Showing),
          Ev(E::ShowTakenAway, A::Nothing, P::AwaitingActivity), Ev(E::Idle, A::Show, P::Showing)}},
        {"without sources, answers and changes of inhibitors do nothing",
         0,
         false,
         {No(0, 0, A::Nothing, P::Waiting), Ev(E::InhibitorsMayChange, A::Nothing, P::Waiting),
          Ev(E::ShowEnded, A::Nothing, P::Waiting)}},
        {"one source: no shows",
         1,
         false,
         {Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors), No(0, 1, A::Show, P::Showing),
          Ev(E::ShowEnded, A::EndShow, P::Waiting)}},
        {"inhibited: held off until it goes, asked again at each change",
         1,
         false,
         {Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors), Yes(0, 1, A::Nothing, P::HeldOff),
          Ev(E::InhibitorsMayChange, A::AskInhibitors, P::AskingInhibitors), Yes(0, 2, A::Nothing, P::HeldOff),
          Ev(E::InhibitorsMayChange, A::AskInhibitors, P::AskingInhibitors), No(0, 3, A::Show, P::Showing)}},
        {"held off, then active: the inhibitor's end alone shows nothing",
         1,
         false,
         {Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors), Yes(0, 1, A::Nothing, P::HeldOff),
          Ev(E::Active, A::Nothing, P::Waiting), Ev(E::InhibitorsMayChange, A::Nothing, P::Waiting),
          No(0, 1, A::Nothing, P::Waiting), Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors)}},
        {"active while asking: the late answer shows nothing",
         1,
         false,
         {Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors), Ev(E::Active, A::Nothing, P::Waiting),
          No(0, 1, A::Nothing, P::Waiting)}},
        {"asked twice: the first round's answer is stale, the last round's decides",
         1,
         false,
         {Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors),
          Ev(E::InhibitorsMayChange, A::AskInhibitors, P::AskingInhibitors), No(0, 1, A::Nothing, P::AskingInhibitors),
          Yes(0, 2, A::Nothing, P::HeldOff)}},
        {"answers out of order: the last round's comes first, the stale one after it changes nothing",
         1,
         false,
         {Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors), Ev(E::Active, A::Nothing, P::Waiting),
          Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors), Yes(0, 2, A::Nothing, P::HeldOff),
          No(0, 1, A::Nothing, P::HeldOff)}},
        {"two sources: the show waits for both, either one holds it off",
         2,
         false,
         {Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors), No(1, 1, A::Nothing, P::AskingInhibitors),
          No(0, 1, A::Show, P::Showing), Ev(E::ShowEnded, A::EndShow, P::Waiting),
          Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors), No(0, 2, A::Nothing, P::AskingInhibitors),
          Yes(1, 2, A::Nothing, P::HeldOff), Ev(E::InhibitorsMayChange, A::AskInhibitors, P::AskingInhibitors),
          Yes(0, 3, A::Nothing, P::AskingInhibitors), No(1, 3, A::Nothing, P::HeldOff)}},
        {"two sources, one late: its answer to an earlier round does not stand for the last",
         2,
         false,
         {Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors), No(0, 1, A::Nothing, P::AskingInhibitors),
          Ev(E::InhibitorsMayChange, A::AskInhibitors, P::AskingInhibitors), No(1, 1, A::Nothing, P::AskingInhibitors),
          No(0, 2, A::Nothing, P::AskingInhibitors), No(1, 2, A::Show, P::Showing)}},
        {"an answer from a source that is not there does nothing",
         1,
         false,
         {Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors), No(5, 1, A::Nothing, P::AskingInhibitors)}},
        {"a program asks for the show and for its end",
         1,
         false,
         {Ev(E::ShowAsked, A::Show, P::Showing), Ev(E::ShowAsked, A::Nothing, P::Showing),
          Ev(E::ShowDismissed, A::EndShow, P::AwaitingActivity), Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors),
          Ev(E::ShowAsked, A::Show, P::Showing), No(0, 1, A::Nothing, P::Showing)}},
        {"locking: the show stays up until the session is locked",
         0,
         true,
         {Ev(E::Idle, A::Show, P::Showing), Ev(E::ShowEnded, A::LockSession, P::Locking),
          Ev(E::ShowEnded, A::Nothing, P::Locking), Ev(E::Idle, A::Nothing, P::Locking),
          Ev(E::ShowDismissed, A::Nothing, P::Locking), Ev(E::SessionLocked, A::EndShow, P::Waiting),
          Ev(E::SessionLocked, A::Nothing, P::Waiting), Ev(E::LockTimedOut, A::Nothing, P::Waiting)}},
        {"locking: nobody locks in time, or it cannot be locked, and the show ends",
         0,
         true,
         {Ev(E::Idle, A::Show, P::Showing), Ev(E::ShowEnded, A::LockSession, P::Locking),
          Ev(E::LockTimedOut, A::EndShow, P::Waiting), Ev(E::Idle, A::Show, P::Showing), Failed(A::Nothing, P::Showing),
          Ev(E::ShowEnded, A::LockSession, P::Locking), Failed(A::EndShow, P::Waiting),
          Failed(A::Nothing, P::Waiting)}},
        {"locking: a show taken away meanwhile waits for activity, and the lock's answer does nothing",
         0,
         true,
         {Ev(E::Idle, A::Show, P::Showing), Ev(E::ShowEnded, A::LockSession, P::Locking),
          Ev(E::ShowTakenAway, A::Nothing, P::AwaitingActivity),
          Ev(E::SessionLocked, A::Nothing, P::AwaitingActivity)}},
        {"a show taken away or dismissed is not locked for",
         0,
         true,
         {Ev(E::Idle, A::Show, P::Showing), Ev(E::ShowTakenAway, A::Nothing, P::AwaitingActivity),
          Ev(E::ShowAsked, A::Show, P::Showing), Ev(E::ShowDismissed, A::EndShow, P::AwaitingActivity)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh cycle for each case, so that rounds start at 1 again and no phase is carried
        // over from the case before.
        IdleCycle cycle = CycleWith(c.sources, c.locks);
        EXPECT_EQ(cycle.phase, P::Waiting);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // Names the step by its index. The checks do not stop the case, so after one wrong
            // step later ones may fail as a consequence; the lowest index is the one to look at.
            SCOPED_TRACE(i);
            EXPECT_EQ(Take(cycle, c.steps[i]), c.steps[i].action);
            EXPECT_EQ(cycle.phase, c.steps[i].phase);
        }
    }
}

// The held-off line is said once, naming every source that holds the show and the
// application and reason where it names them, escaped; again only when it changes.
TEST(IdleCycleTest, SaysWhoHoldsTheShowOffOnceAndAgainOnlyWhenThatChanges)
{
    // Relies on the default being a cycle that does not lock: ShowEnded must lead straight back to
    // Waiting for the loop below to ask again.
    IdleCycle cycle = StartIdleCycle();
    AddInhibitorSource(cycle, "an org.freedesktop.ScreenSaver inhibit", true);
    AddInhibitorSource(cycle, "logind's idle inhibitor", false);
    struct Round {
        // The round of 0 in the table's answers is a filler; the loop puts in the real one.
        InhibitorAnswer first, second;
        // The whole report expected once both have answered, or empty where the line would be the
        // same as the last one said.
        const char* said;
        // True exactly in the rows where the second source inhibits: it does not tell its changes,
        // so the cycle has to ask again by itself. A hold by the first source alone needs no
        // recheck.
        bool rechecks;
    };
    // The rows share one cycle and their order matters: the second is silent only because it
    // repeats the first, and the fifth can say that the hold is over only because the fourth had
    // one.
    const Round rounds[] = {
        {{0, 0, true, "mpv", "Playing video"},
         {1, 0, false, "", ""},
         "brimblet: the show is held off by an org.freedesktop.ScreenSaver inhibit (application 'mpv', reason "
         "'Playing video')\n",
         false},
        {{0, 0, true, "mpv", "Playing video"}, {1, 0, false, "", ""}, "", false},
        {{0, 0, true, "mpv", "Playing video"},
         {1, 0, true, "sh", "a\nb"},
         "brimblet: the show is held off by an org.freedesktop.ScreenSaver inhibit (application 'mpv', reason "
         "'Playing video') and by logind's idle inhibitor (application 'sh', reason 'a\\nb')\n",
         true},
        {{0, 0, false, "", ""},
         {1, 0, true, "", ""},
         "brimblet: the show is held off by logind's idle inhibitor\n",
         true},
        {{0, 0, false, "", ""}, {1, 0, false, "", ""}, "brimblet: the show is no longer held off\n", false},
        {{0, 0, false, "", ""},
         {1, 0, true, "", "x"},
         "brimblet: the show is held off by logind's idle inhibitor (reason 'x')\n",
         true},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.said);
        // A row in which nobody inhibits leaves the show up, and Idle during a show gives Nothing,
        // so the show has to end before the next ask.
        if (cycle.phase == P::Showing) AdvanceIdleCycle(cycle, E::ShowEnded);
        // A held-off cycle asks again at a change of inhibitors, whereas a waiting one ignores
        // such a change and needs Idle.
        ASSERT_EQ(AdvanceIdleCycle(cycle, cycle.phase == P::HeldOff ? E::InhibitorsMayChange : E::Idle),
                  A::AskInhibitors);
        InhibitorAnswer first = r.first, second = r.second;
        // The round is known only after the ask above; an answer with any other number would be
        // dropped as stale.
        first.round = second.round = cycle.askRound;
        // The second source answers first on purpose: the line still names the sources in the
        // order they were added, as the third row shows.
        AnswerInhibitorAsk(cycle, second);
        // Nothing may be said on half the answers. This also shows that taking a report empties
        // it, as the row before may have said something.
        EXPECT_EQ(TakeIdleReport(cycle), "");
        AnswerInhibitorAsk(cycle, first);
        EXPECT_EQ(TakeIdleReport(cycle), r.said);
        EXPECT_EQ(IdleCycleRechecks(cycle), r.rechecks);
    }
    // Activity between two holds by the same does not make the line new.
    AdvanceIdleCycle(cycle, E::Active);
    AdvanceIdleCycle(cycle, E::Idle);
    // The same answers as in the last row, for the new round.
    AnswerInhibitorAsk(cycle, {0, cycle.askRound, false, "", ""});
    AnswerInhibitorAsk(cycle, {1, cycle.askRound, true, "", "x"});
    EXPECT_EQ(TakeIdleReport(cycle), "");
    // The silence is that of a repeated hold, not of a show that came up.
    EXPECT_EQ(cycle.phase, P::HeldOff);
}

TEST(IdleCycleTest, SaysWhyTheSessionCouldNotBeLocked)
{
    IdleCycle cycle = StartIdleCycle(true);
    AdvanceIdleCycle(cycle, E::Idle);
    // The lock is asked for only at the end of a running show, so each attempt here needs its own
    // Idle and ShowEnded first.
    AdvanceIdleCycle(cycle, E::ShowEnded);
    AdvanceIdleCycle(cycle, E::LockTimedOut);
    EXPECT_EQ(TakeIdleReport(cycle),
              "brimblet: the session could not be locked: nobody answered logind's Lock within 5 s\n");
    AdvanceIdleCycle(cycle, E::Idle);
    AdvanceIdleCycle(cycle, E::ShowEnded);
    // The text given here ends up as the reason at the end of the line; a timeout brings its own
    // wording.
    LockFailed(cycle, "no logind session for this program");
    EXPECT_EQ(TakeIdleReport(cycle), "brimblet: the session could not be locked: no logind session for this program\n");
    AdvanceIdleCycle(cycle, E::Idle);
    AdvanceIdleCycle(cycle, E::ShowEnded);
    AdvanceIdleCycle(cycle, E::SessionLocked);
    // A lock that succeeds says nothing, and neither earlier failure is said again.
    EXPECT_EQ(TakeIdleReport(cycle), "");
    EXPECT_FALSE(IdleCycleShowing(cycle));
}

TEST(IdleCycleTest, ActivityIsWantedWhileIdleWithoutAShow)
{
    // One source and locking together let a single run pass through asking, held off, showing,
    // locking and awaiting activity.
    IdleCycle cycle = CycleWith(1, true);
    const struct {
        Step step;
        // Activity is wanted in the phases that Active would end: asking, held off and awaiting
        // activity. The show counts as showing during Locking too, because it stays up until the
        // lock is settled.
        bool wanted, showing;
    } steps[] = {
        {Ev(E::Idle, A::AskInhibitors, P::AskingInhibitors), true, false},
        {Yes(0, 1, A::Nothing, P::HeldOff), true, false},
        {Ev(E::InhibitorsMayChange, A::AskInhibitors, P::AskingInhibitors), true, false},
        {No(0, 2, A::Show, P::Showing), false, true},
        {Ev(E::ShowEnded, A::LockSession, P::Locking), false, true},
        {Ev(E::ShowTakenAway, A::Nothing, P::AwaitingActivity), true, false},
    };
    // In Waiting there is no idle time to end, so activity is not wanted yet.
    EXPECT_FALSE(IdleCycleWantsActivity(cycle));
    for (const auto& s : steps) {
        SCOPED_TRACE(static_cast<int>(s.step.phase));
        // Only moves the cycle on; the step's phase serves as the trace label, and the two
        // questions below are what is checked.
        Take(cycle, s.step);
        EXPECT_EQ(IdleCycleWantsActivity(cycle), s.wanted);
        EXPECT_EQ(IdleCycleShowing(cycle), s.showing);
    }
}

}  // namespace
