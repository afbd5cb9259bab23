// The host's and the watch's rules, in the order they are tested.
#include "saver/session.h"

ShellState shellState = InitialShellState();

namespace {

constexpr SessionReply Reply(SessionOutcome outcome, uint32_t actions = 0, int32_t value = 0)
{
    return {actions, outcome, value};
}
constexpr SessionReply PassOn(uint32_t actions = 0) { return Reply(SessionOutcome::PassOn, actions); }
constexpr SessionReply Default(uint32_t actions = 0) { return Reply(SessionOutcome::Default, actions); }
constexpr SessionReply Answer(int32_t value, uint32_t actions = 0) { return Reply(SessionOutcome::Value, actions, value); }

bool IsInput(SessionEventKind kind)
{
    return kind == SessionEventKind::Key || kind == SessionEventKind::Button || kind == SessionEventKind::Pointer;
}

bool PasswordCheckedRecently(uint32_t lastCheck, uint32_t now)
{
    return lastCheck != kNoPasswordCheckYet && TickDelta(lastCheck, now) < kPasswordRetryMilliseconds;
}

// The verifier has answered: an approval stands for good, a refusal leaves the saver running
// with the cursor hidden and a fresh baseline, so that what the pointer did meanwhile does
// not count.
SessionReply EndVerification(ShellState& s, const SessionEvent& event)
{
    s.closeAllowed = event.value;
    s.checkingPassword = 0;
    s.lastPasswordCheck = event.tick;  // counted from the end of a verification, not its start
    if (s.closeAllowed) return Default();
    s.lastCursor = event.cursor;
    return Answer(0, kHideCursor);
}

}  // namespace

ShellState InitialShellState()
{
    ShellState s = {};
    s.wakeThreshold = kWakeThreshold;
    s.lastPasswordCheck = kNoPasswordCheckYet;
    return s;
}

SessionEvent MakeSessionEvent(SessionEventKind kind, uint32_t tick)
{
    SessionEvent event = {};
    event.kind = kind;
    event.tick = tick;
    event.command = SystemCommand::Other;
    return event;
}

SessionReply HostStage(ShellState& s, const SessionEvent& event)
{
    const uint32_t hideInFullScreen = s.isPreview ? 0 : kHideCursor;
    switch (event.kind) {
    case SessionEventKind::Create:
        s.lastCursor = event.cursor;
        return PassOn(hideInFullScreen);
    case SessionEventKind::Destroy:
        return PassOn(kQuit);
    case SessionEventKind::TitleChange:
        return Answer(0);  // the title never changes after creation
    case SessionEventKind::Paint:
        return s.closeAllowed ? Default() : PassOn(hideInFullScreen);
    case SessionEventKind::Help:
        return s.isPreview ? Answer(1, kForwardToParent) : PassOn();
    case SessionEventKind::SystemCommand:
        // Full screen keeps the user from switching away or starting another saver.
        return !s.isPreview && event.command != SystemCommand::Other ? Answer(0) : PassOn();
    case SessionEventKind::Frame:
        return s.closeAllowed ? Answer(0) : PassOn(kYield);
    case SessionEventKind::DisplayChanged:
        // A locked screen must not leave a new monitor showing the desktop.
        return PassOn(s.isPreview ? 0 : kCoverScreen);
    default:
        if (IsInput(event.kind) && s.closeAllowed) return Default();
        return PassOn();
    }
}

CloseDecision VerifyClose(ShellState& s, const SessionEvent& close)
{
    if (s.checkingPassword) return CloseDecision::Refuse;  // it arrived while the verifier runs
    if (!close.verifierLoaded) {
        s.closeAllowed = 1;
        return CloseDecision::Approve;
    }
    if (PasswordCheckedRecently(s.lastPasswordCheck, close.tick)) return CloseDecision::Refuse;
    s.checkingPassword = 1;
    return CloseDecision::AskVerifier;
}

SessionReply WatchStage(ShellState& s, const SessionEvent& event)
{
    if (event.kind == SessionEventKind::VerificationEnded) return EndVerification(s, event);
    if (s.isPreview || s.closeAllowed) return Default();
    switch (event.kind) {
    case SessionEventKind::Close:
        switch (VerifyClose(s, event)) {
        case CloseDecision::Approve:
            return Default();  // the window goes
        case CloseDecision::AskVerifier:
            // Frames that piled up while the request travelled are dropped, not drawn at once.
            return Reply(SessionOutcome::RunVerification, kDropPendingFrames);
        case CloseDecision::Refuse:
            break;
        }
        s.lastCursor = event.cursor;
        return Answer(0);
    case SessionEventKind::AskVerifier:
        return event.verifierLoaded ? Reply(SessionOutcome::AskVerifier) : Answer(1);
    default:
        break;
    }
    if (s.checkingPassword) return Default();  // while the verifier runs, input does nothing
    switch (event.kind) {
    case SessionEventKind::Shown:
        return Default(event.value != 0 ? kHideCursor : 0);
    case SessionEventKind::CursorShape:
        return Answer(1, kHideCursor);
    case SessionEventKind::Key:
    case SessionEventKind::Button:
        return Default(kRequestClose);
    case SessionEventKind::Pointer:
        // The baseline moves only when the test fires, so small movements add up.
        if (!MouseTravelWakes(event.cursor, s.lastCursor, s.wakeThreshold)) return Default();
        s.lastCursor = event.cursor;
        return Default(kRequestClose);
    default:
        return Default();
    }
}

uint32_t TickDelta(uint32_t earlier, uint32_t later) { return later - earlier; }

bool MouseTravelWakes(CursorPoint now, CursorPoint baseline, uint32_t threshold)
{
    // 32-bit arithmetic that wraps, as the screen coordinates are read.
    const uint32_t dx = static_cast<uint32_t>(now.x) - static_cast<uint32_t>(baseline.x);
    const uint32_t dy = static_cast<uint32_t>(now.y) - static_cast<uint32_t>(baseline.y);
    const uint32_t absX = static_cast<int32_t>(dx) < 0 ? 0u - dx : dx;
    const uint32_t absY = static_cast<int32_t>(dy) < 0 ? 0u - dy : dy;
    return absX + absY > threshold;
}
