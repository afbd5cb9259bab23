// --idle's cycle.
#include "saver/idle_cycle.h"

#include "saver/linux_command_line.h"

namespace {

// A state machine that decides when the show comes and goes without touching the display itself:
// an event, an answer or a lock failure may move the phase, and the returned action is the
// caller's to carry out. An idle user opens a numbered ask round; answers are stored in the
// sources until each carries that round's number, and only then is the show started or held off. A
// show that a program asks for skips the ask. Lines for the user gather in the cycle's report
// until the caller takes them.
void Say(IdleCycle& cycle, const std::string& line) { cycle.report += "brimblet: " + line + "\n"; }

IdleAction Show(IdleCycle& cycle)
{
    cycle.phase = IdlePhase::Showing;
    return IdleAction::Show;
}

IdleAction Idled(IdleCycle& cycle)
{
    // Decide is reached only from an answer, so with no source to answer the show has to start
    // here.
    if (cycle.sources.empty()) return Show(cycle);
    cycle.phase = IdlePhase::AskingInhibitors;
    // The new number makes answers still on their way from an earlier round stale. The first ask
    // is round 1, which differs from the 0 a fresh source carries.
    ++cycle.askRound;
    return IdleAction::AskInhibitors;
}

IdleAction EndShow(IdleCycle& cycle, IdlePhase next)
{
    cycle.phase = next;
    return IdleAction::EndShow;
}

// Who holds a source, as the held-off line names it: application and reason are the
// caller's text, echoed escaped and cut.
std::string Holder(const InhibitorAnswer& answer)
{
    std::string holder;
    if (!answer.application.empty()) holder = "application " + EchoedArgument(answer.application.c_str());
    if (!answer.reason.empty())
        holder += (holder.empty() ? "" : ", ") + std::string("reason ") + EchoedArgument(answer.reason.c_str());
    // The leading blank lets Decide append this straight to the source's name: " (application
    // 'player', reason 'film')".
    return holder.empty() ? holder : " (" + holder + ")";
}

// Every source has answered the last ask: the show comes unless one of them holds it off.
// The held-off line is said when it differs from the last one said.
IdleAction Decide(IdleCycle& cycle)
{
    std::string line;
    for (const InhibitorSource& source : cycle.sources)
        if (source.inhibited)
            line += (line.empty() ? "the show is held off by " : " and by ") + source.name + source.holder;
    if (line.empty()) {
        if (!cycle.heldOffLine.empty()) Say(cycle, "the show is no longer held off");
        cycle.heldOffLine.clear();
        return Show(cycle);
    }
    if (line != cycle.heldOffLine) Say(cycle, line);
    // Activity does not clear this, so the same holder is not reported again at the next idle
    // period; another holder or reason makes a different line.
    cycle.heldOffLine = line;
    cycle.phase = IdlePhase::HeldOff;
    return IdleAction::Nothing;
}

}  // namespace

IdleCycle StartIdleCycle(bool locksSession) { return {IdlePhase::Waiting, locksSession, {}, 0, {}, {}}; }

uint32_t AddInhibitorSource(IdleCycle& cycle, const char* name, bool tellsChanges)
{
    cycle.sources.push_back({name, tellsChanges, 0, false, {}});
    // Sources are only ever appended here, so a number stays valid as an index.
    return static_cast<uint32_t>(cycle.sources.size() - 1);
}

IdleAction AdvanceIdleCycle(IdleCycle& cycle, IdleEvent event)
{
    switch (cycle.phase) {
    case IdlePhase::Waiting:
    case IdlePhase::AwaitingActivity:
        if (event == IdleEvent::Idle) return Idled(cycle);
        if (event == IdleEvent::ShowAsked) return Show(cycle);
        if (event == IdleEvent::Active) cycle.phase = IdlePhase::Waiting;
        return IdleAction::Nothing;
    case IdlePhase::AskingInhibitors:
    case IdlePhase::HeldOff:
        // Answers that come after this are stored, but decide nothing outside AskingInhibitors, so
        // they bring up no show over an active user.
        if (event == IdleEvent::Active) cycle.phase = IdlePhase::Waiting;
        // Even in the middle of a round this starts a new one, and every source has to answer
        // again.
        if (event == IdleEvent::Idle || event == IdleEvent::InhibitorsMayChange) return Idled(cycle);
        if (event == IdleEvent::ShowAsked) return Show(cycle);
        return IdleAction::Nothing;
    case IdlePhase::Showing:
        // No EndShow for this event: the surfaces are gone already, and the check for ShowEnded
        // below returns Nothing.
        if (event == IdleEvent::ShowTakenAway) cycle.phase = IdlePhase::AwaitingActivity;
        if (event == IdleEvent::ShowDismissed) return EndShow(cycle, IdlePhase::AwaitingActivity);
        if (event != IdleEvent::ShowEnded) return IdleAction::Nothing;
        if (!cycle.locksSession) return EndShow(cycle, IdlePhase::Waiting);
        cycle.phase = IdlePhase::Locking;
        return IdleAction::LockSession;
    case IdlePhase::Locking:
        if (event == IdleEvent::ShowTakenAway) cycle.phase = IdlePhase::AwaitingActivity;
        if (event == IdleEvent::SessionLocked) return EndShow(cycle, IdlePhase::Waiting);
        if (event == IdleEvent::LockTimedOut) {
            Say(cycle, "the session could not be locked: nobody answered logind's Lock within " +
                           std::to_string(kLockConfirmMilliseconds / 1000) + " s");
            return EndShow(cycle, IdlePhase::Waiting);
        }
        return IdleAction::Nothing;
    }
    return IdleAction::Nothing;
}

IdleAction AnswerInhibitorAsk(IdleCycle& cycle, const InhibitorAnswer& answer)
{
    if (answer.source >= cycle.sources.size() || answer.round != cycle.askRound) return IdleAction::Nothing;
    InhibitorSource& source = cycle.sources[answer.source];
    source.answered = answer.round;
    source.inhibited = answer.inhibited;
    source.holder = answer.inhibited ? Holder(answer) : "";
    if (cycle.phase != IdlePhase::AskingInhibitors) return IdleAction::Nothing;
    // The last missing answer triggers the decision: with two sources, the first answer returns
    // Nothing.
    for (const InhibitorSource& s : cycle.sources)
        if (s.answered != cycle.askRound) return IdleAction::Nothing;
    return Decide(cycle);
}

IdleAction LockFailed(IdleCycle& cycle, const std::string& why)
{
    // A failure told after the lock timed out or the show was taken away is dropped, so the show
    // is not ended twice.
    if (cycle.phase != IdlePhase::Locking) return IdleAction::Nothing;
    Say(cycle, "the session could not be locked: " + why);
    return EndShow(cycle, IdlePhase::Waiting);
}

std::string TakeIdleReport(IdleCycle& cycle)
{
    std::string report;
    report.swap(cycle.report);
    return report;
}

bool IdleCycleWantsActivity(const IdleCycle& cycle)
{
    // Waiting is left out because activity changes nothing there.
    return cycle.phase == IdlePhase::AskingInhibitors || cycle.phase == IdlePhase::HeldOff ||
           cycle.phase == IdlePhase::AwaitingActivity;
}

bool IdleCycleShowing(const IdleCycle& cycle)
{
    return cycle.phase == IdlePhase::Showing || cycle.phase == IdlePhase::Locking;
}

bool IdleCycleRechecks(const IdleCycle& cycle)
{
    if (cycle.phase != IdlePhase::HeldOff) return false;
    // A holder that tells its changes brings InhibitorsMayChange by itself; one silent holder
    // among several is enough to need the recheck.
    for (const InhibitorSource& s : cycle.sources)
        if (s.inhibited && !s.tellsChanges) return true;
    return false;
}
