// The saver session: every decision of the saver window's host and of its input watch,
// free of any platform. A backend turns its platform's messages into events, asks the
// session, and carries out the reply.
//
// An event travels two stages, as a message travels the saver window's procedures:
// HostStage (the window's own concerns: the cursor, the loop's end, what must not reach
// the drawing in some states), then, when the host passes it on, the drawing's own work
// (set-up on Create, one step and frame on Frame, release on Destroy), then WatchStage
// (input becomes a close request; a close goes through only when verified).
#pragma once

#include <cstdint>

struct CursorPoint {
    int32_t x;
    int32_t y;
};

// The session's record: everything the host and the watch remember between events.
struct ShellState {
    int32_t isPreview;          // the saver draws into a given window and ignores input
    int32_t closeAllowed;       // closing was approved; once set it stays set
    int32_t checkingPassword;   // the password verifier is running
    uint32_t wakeThreshold;     // the largest pointer travel that leaves the saver running
    uint32_t lastPasswordCheck; // tick at which the last verification ended
    CursorPoint lastCursor;     // where pointer travel is measured from
};

// The last verification's tick before any verification has ended.
constexpr uint32_t kNoPasswordCheckYet = 0xFFFFFFFF;
// A close request this soon after a verification ended is refused without asking.
constexpr uint32_t kPasswordRetryMilliseconds = 200;
// The largest pointer travel, in pixels, that leaves the saver running.
constexpr uint32_t kWakeThreshold = 4;

// The state a process starts with: no preview, nothing approved, no verification yet.
ShellState InitialShellState();

// The process's one session.
extern ShellState shellState;

enum class SessionEventKind {
    Create,             // the window is being made; cursor: where the pointer is
    Destroy,            // the window is going
    TitleChange,        // something tries to change the window's title
    Paint,              // the window is to be painted
    Help,               // help or a context menu is asked of the window
    Key,                // a key went down
    Button,             // a mouse button went down
    Pointer,            // the pointer moved; cursor: where it is now
    ActivationChanged,  // value: nonzero when the window became active, 0 when it stopped being so
    SystemCommand,      // command: which one
    Frame,              // the frame timer ticked
    Close,              // a close request; cursor: where the pointer is
    AskVerifier,        // the session's own request to ask the password verifier now
    VerificationEnded,  // the verifier answered (value); tick and cursor read after it ended
    Shown,              // value: nonzero when the window is being shown, 0 when hidden
    CursorShape,        // the cursor's shape over the window is asked for
    DisplayChanged,     // a monitor came or went, or the screen's size changed
    Other,
};

enum class SystemCommand {
    ScreenSave,    // start the screen saver
    SwitchWindow,  // go to the next or the previous window
    Other,
};

struct SessionEvent {
    SessionEventKind kind;
    uint32_t tick;         // the system's millisecond count, which wraps after 0xFFFFFFFF
    CursorPoint cursor;    // the pointer on the screen, for the kinds that say so
    int32_t value;         // VerificationEnded, Shown, ActivationChanged
    SystemCommand command; // SystemCommand
    bool verifierLoaded;   // Close, AskVerifier: a password verifier is at hand
};

SessionEvent MakeSessionEvent(SessionEventKind kind, uint32_t tick = 0);

// What a backend does for an event, besides its outcome: bits of SessionReply::actions.
// A reply may carry several; they are carried out in the order of this list.
constexpr uint32_t kHideCursor = 1u << 0;         // no cursor shape over the window
constexpr uint32_t kYield = 1u << 1;              // give up the rest of the time slice before the frame
constexpr uint32_t kForwardToParent = 1u << 2;    // post the help request to the preview's parent window
constexpr uint32_t kRequestClose = 1u << 3;       // queue a close request, which comes back later as Close
constexpr uint32_t kDropPendingFrames = 1u << 4;  // take up to two queued frame ticks out, undrawn
constexpr uint32_t kCoverScreen = 1u << 5;        // move and size the window to cover the whole screen again
constexpr uint32_t kQuit = 1u << 6;               // end the event loop once this event is done

enum class SessionOutcome {
    PassOn,           // HostStage: on to the drawing's work, then to WatchStage
    Default,          // the platform's default handling
    Value,            // the event is answered with `value`
    AskVerifier,      // the event is answered with what the password verifier says now
    RunVerification,  // send AskVerifier through the window's stages now, then report
                      // VerificationEnded with its answer: that reply is this event's outcome
};

struct SessionReply {
    uint32_t actions;
    SessionOutcome outcome;
    int32_t value;
};

// The saver window's own stage.
SessionReply HostStage(ShellState& state, const SessionEvent& event);
// The last stage: user input becomes a close request, and a close request goes through
// only when VerifyClose approves it.
SessionReply WatchStage(ShellState& state, const SessionEvent& event);

// Whether a close request may go through: at once without a verifier; with one, only after
// asking it, and not while it runs or within 200 ms of its last answer.
enum class CloseDecision { Approve, Refuse, AskVerifier };
CloseDecision VerifyClose(ShellState& state, const SessionEvent& close);

// Milliseconds from one tick reading to a later one, across a wrap of the counter.
uint32_t TickDelta(uint32_t earlier, uint32_t later);

// The pointer's travel |dx| + |dy| from the baseline exceeds the threshold (compared unsigned).
bool MouseTravelWakes(CursorPoint now, CursorPoint baseline, uint32_t threshold);
