// --idle's cycle as sequences of events, and the reading of an idle time that a backend
// asks the server for.
#include <gtest/gtest.h>

#include <vector>

#include "saver/idle_cycle.h"

namespace {

using E = IdleEvent;
using A = IdleAction;
using P = IdlePhase;

struct Step {
    IdleEvent event;
    IdleAction action;
    IdlePhase phase;
};

struct Case {
    const char* what;
    bool asksInhibitors;
    std::vector<Step> steps;
};

TEST(IdleCycleTest, EventsGiveTheirActionsAndPhases)
{
    const Case cases[] = {
        {"idle shows, input ends it, idle shows again",
         false,
         {{E::Idle, A::Show, P::Showing},
          {E::Active, A::Nothing, P::Showing},
          {E::ShowEnded, A::Nothing, P::Waiting},
          {E::Active, A::Nothing, P::Waiting},
          {E::Idle, A::Show, P::Showing}}},
        {"a second idle during a show shows nothing more",
         false,
         {{E::Idle, A::Show, P::Showing}, {E::Idle, A::Nothing, P::Showing}}},
        {"a show taken away waits for activity, or comes back at a fresh idle time",
         false,
         {{E::Idle, A::Show, P::Showing},
          {E::ShowTakenAway, A::Nothing, P::AwaitingActivity},
          {E::Active, A::Nothing, P::Waiting},
          {E::Idle, A::Show, P::Showing},
          {E::ShowTakenAway, A::Nothing, P::AwaitingActivity},
          {E::Idle, A::Show, P::Showing}}},
        {"without anyone to ask, answers and changes of inhibitors do nothing",
         false,
         {{E::NotInhibited, A::Nothing, P::Waiting},
          {E::InhibitorsMayChange, A::Nothing, P::Waiting},
          {E::ShowEnded, A::Nothing, P::Waiting}}},
        {"inhibitors asked: no shows",
         true,
         {{E::Idle, A::AskInhibitors, P::AskingInhibitors},
          {E::NotInhibited, A::Show, P::Showing},
          {E::ShowEnded, A::Nothing, P::Waiting}}},
        {"inhibited: held off until they go, asked again at each change",
         true,
         {{E::Idle, A::AskInhibitors, P::AskingInhibitors},
          {E::Inhibited, A::Nothing, P::HeldOff},
          {E::InhibitorsMayChange, A::AskInhibitors, P::AskingInhibitors},
          {E::Inhibited, A::Nothing, P::HeldOff},
          {E::InhibitorsMayChange, A::AskInhibitors, P::AskingInhibitors},
          {E::NotInhibited, A::Show, P::Showing}}},
        {"held off, then active: the inhibitor's end alone shows nothing",
         true,
         {{E::Idle, A::AskInhibitors, P::AskingInhibitors},
          {E::Inhibited, A::Nothing, P::HeldOff},
          {E::Active, A::Nothing, P::Waiting},
          {E::InhibitorsMayChange, A::Nothing, P::Waiting},
          {E::NotInhibited, A::Nothing, P::Waiting},
          {E::Idle, A::AskInhibitors, P::AskingInhibitors}}},
        {"active while asking: the late answer shows nothing",
         true,
         {{E::Idle, A::AskInhibitors, P::AskingInhibitors},
          {E::Active, A::Nothing, P::Waiting},
          {E::NotInhibited, A::Nothing, P::Waiting}}},
        {"asked twice: the first answer is stale, the last decides",
         true,
         {{E::Idle, A::AskInhibitors, P::AskingInhibitors},
          {E::InhibitorsMayChange, A::AskInhibitors, P::AskingInhibitors},
          {E::NotInhibited, A::Nothing, P::AskingInhibitors},
          {E::Inhibited, A::Nothing, P::HeldOff}}},
        {"a stale answer after a new ask does not decide it",
         true,
         {{E::Idle, A::AskInhibitors, P::AskingInhibitors},
          {E::Active, A::Nothing, P::Waiting},
          {E::Idle, A::AskInhibitors, P::AskingInhibitors},
          {E::NotInhibited, A::Nothing, P::AskingInhibitors},
          {E::NotInhibited, A::Show, P::Showing}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IdleCycle cycle = StartIdleCycle(c.asksInhibitors);
        EXPECT_EQ(cycle.phase, P::Waiting);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(AdvanceIdleCycle(cycle, c.steps[i].event), c.steps[i].action);
            EXPECT_EQ(cycle.phase, c.steps[i].phase);
        }
    }
}

TEST(IdleCycleTest, ActivityIsWantedWhileIdleWithoutAShow)
{
    IdleCycle cycle = StartIdleCycle(true);
    EXPECT_FALSE(IdleCycleWantsActivity(cycle));
    AdvanceIdleCycle(cycle, E::Idle);
    EXPECT_TRUE(IdleCycleWantsActivity(cycle));
    AdvanceIdleCycle(cycle, E::Inhibited);
    EXPECT_TRUE(IdleCycleWantsActivity(cycle));
    AdvanceIdleCycle(cycle, E::InhibitorsMayChange);
    AdvanceIdleCycle(cycle, E::NotInhibited);
    EXPECT_FALSE(IdleCycleWantsActivity(cycle));
    AdvanceIdleCycle(cycle, E::ShowTakenAway);
    EXPECT_TRUE(IdleCycleWantsActivity(cycle));
}

TEST(IdleTimeWatchTest, SleepsUntilTheEarliestMomentAndCountsEachStretchOnce)
{
    struct Reading {
        int64_t now;
        uint32_t idle;
        bool active, idled;
        uint32_t wait;
    };
    const Reading readings[] = {
        {100000, 0, false, false, 60000},       // input just now
        {130000, 30000, false, false, 30000},   // halfway
        {130500, 10000, false, false, 50000},   // input meanwhile: a later start
        {180500, 60000, false, true, 60000},    // there: idle, and a whole threshold on
        {240500, 120000, false, false, 60000},  // the same stretch goes on: nothing new
        {240700, 120100, false, false, 60000},  // the clocks apart by 100 ms: still the same
        {300500, 2000, true, false, 58000},     // input 2 s ago: a new stretch
        {358500, 60000, false, true, 60000},    // and it reaches the threshold
        {500000, 100000, true, true, 60000},    // active, then idle, between two readings
    };
    IdleTimeWatch watch = StartIdleTimeWatch(60000);
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.now);
        const IdleTimeReading got = ReadIdleTime(watch, r.now, r.idle);
        EXPECT_EQ(got.active, r.active);
        EXPECT_EQ(got.idle, r.idled);
        EXPECT_EQ(got.waitMilliseconds, r.wait);
    }
}

}  // namespace
