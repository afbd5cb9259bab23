// --idle's cycle.
#include "saver/idle_cycle.h"

namespace {

// Two readings of one idle stretch place its start this close together (the server's clock
// and ours tick apart by a few milliseconds); two stretches that both reached the threshold
// start at least a second apart.
constexpr int64_t kSameStretchMilliseconds = 500;

IdleAction Idled(IdleCycle& cycle)
{
    if (!cycle.asksInhibitors) {
        cycle.phase = IdlePhase::Showing;
        return IdleAction::Show;
    }
    cycle.phase = IdlePhase::AskingInhibitors;
    ++cycle.pendingAnswers;
    return IdleAction::AskInhibitors;
}

IdleAction Answered(IdleCycle& cycle, bool inhibited)
{
    if (cycle.pendingAnswers == 0) return IdleAction::Nothing;  // an answer nobody waits for
    if (--cycle.pendingAnswers > 0 || cycle.phase != IdlePhase::AskingInhibitors) return IdleAction::Nothing;
    if (inhibited) {
        cycle.phase = IdlePhase::HeldOff;
        return IdleAction::Nothing;
    }
    cycle.phase = IdlePhase::Showing;
    return IdleAction::Show;
}

}  // namespace

IdleCycle StartIdleCycle(bool asksInhibitors) { return {IdlePhase::Waiting, asksInhibitors, 0}; }

IdleAction AdvanceIdleCycle(IdleCycle& cycle, IdleEvent event)
{
    switch (event) {
    case IdleEvent::Inhibited: return Answered(cycle, true);
    case IdleEvent::NotInhibited: return Answered(cycle, false);
    default: break;
    }
    switch (cycle.phase) {
    case IdlePhase::Waiting:
    case IdlePhase::AwaitingActivity:
        if (event == IdleEvent::Idle) return Idled(cycle);
        if (event == IdleEvent::Active) cycle.phase = IdlePhase::Waiting;
        return IdleAction::Nothing;
    case IdlePhase::AskingInhibitors:
    case IdlePhase::HeldOff:
        if (event == IdleEvent::Active) cycle.phase = IdlePhase::Waiting;
        if (event == IdleEvent::Idle || event == IdleEvent::InhibitorsMayChange) return Idled(cycle);
        return IdleAction::Nothing;
    case IdlePhase::Showing:
        if (event == IdleEvent::ShowEnded) cycle.phase = IdlePhase::Waiting;
        if (event == IdleEvent::ShowTakenAway) cycle.phase = IdlePhase::AwaitingActivity;
        return IdleAction::Nothing;
    }
    return IdleAction::Nothing;
}

bool IdleCycleWantsActivity(const IdleCycle& cycle)
{
    return cycle.phase != IdlePhase::Waiting && cycle.phase != IdlePhase::Showing;
}

IdleTimeWatch StartIdleTimeWatch(uint32_t thresholdMilliseconds) { return {thresholdMilliseconds, false, 0}; }

IdleTimeReading ReadIdleTime(IdleTimeWatch& watch, int64_t nowMilliseconds, uint32_t idleMilliseconds)
{
    const int64_t start = nowMilliseconds - idleMilliseconds;
    const int64_t apart = start - watch.countedStretchStart;
    IdleTimeReading reading = {false, false, watch.thresholdMilliseconds};
    if (watch.stretchCounted && apart < kSameStretchMilliseconds && apart > -kSameStretchMilliseconds)
        return reading;  // the counted stretch goes on: only input and a whole threshold end it
    reading.active = watch.stretchCounted;
    if (idleMilliseconds >= watch.thresholdMilliseconds) {
        reading.idle = true;
        watch.stretchCounted = true;
        watch.countedStretchStart = start;
    } else {
        watch.stretchCounted = false;
        reading.waitMilliseconds = watch.thresholdMilliseconds - idleMilliseconds;
    }
    return reading;
}
