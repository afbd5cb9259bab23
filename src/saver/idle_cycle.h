// --idle's cycle, the same on every display system: wait for idle, ask the session's
// inhibitor sources, show, end the show on input (or first lock the session and wait until
// it is locked), wait again. A show that the compositor or the server takes away waits for
// the user's next activity before it may come again. The backend's idle mechanism and the
// session's services turn what they hear into these events and answers, and carry out the
// action each one returns; the lines the cycle has to say (held off, could not lock) are
// taken with TakeIdleReport. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class IdlePhase {
    Waiting,           // for the idle time
    AskingInhibitors,  // idle: the sources' answers are on their way
    HeldOff,           // idle, but a source holds the show off
    Showing,           // the show is on
    Locking,           // input ended the show: it stays up until the session is locked
    AwaitingActivity,  // the show was taken away while the user stayed idle
};

enum class IdleEvent {
    Idle,                 // the user has been idle long enough (a fresh idle time)
    Active,               // the user is active again
    ShowEnded,            // input ended the show (its surfaces are still up)
    ShowTakenAway,        // the compositor or the server took every surface of the show
    InhibitorsMayChange,  // an inhibitor came or went, or a recheck is due: ask again
    ShowAsked,            // a program asked for the show (the screen saver's SetActive(true))
    ShowDismissed,        // a program asked for its end (SetActive(false))
    SessionLocked,        // the session is locked: its LockedHint, or the desktop's saver active
    LockTimedOut,         // kLockConfirmMilliseconds went by after LockSession without a lock
};

enum class IdleAction {
    Nothing,
    Show,           // full screen on every output or screen
    AskInhibitors,  // ask every source, with the cycle's askRound
    LockSession,    // ask the session to lock; the show stays up
    EndShow,        // take the show down
};

// How long a show waits after asking the session to lock before it ends anyway.
constexpr uint32_t kLockConfirmMilliseconds = 5000;
// How often a source that tells no changes is asked again while it holds the show off.
constexpr uint32_t kInhibitorRecheckMilliseconds = 3000;

struct InhibitorSource {
    std::string name;    // for the held-off line: "logind's idle inhibitor"
    bool tellsChanges;   // it reports its changes as InhibitorsMayChange; otherwise rechecked
    uint32_t answered;   // the ask round of its last answer
    bool inhibited;      // that answer
    std::string holder;  // what holds it, as the line says it ("" when it names none)
};

// A source's answer to the ask of round `round`: only the answer to the last ask counts.
struct InhibitorAnswer {
    uint32_t source;
    uint32_t round;
    bool inhibited;
    std::string application;  // who holds it off and why, where the source names them
    std::string reason;
};

struct IdleCycle {
    IdlePhase phase;
    bool locksSession;  // the lock setting: lock when input ends a show
    std::vector<InhibitorSource> sources;
    uint32_t askRound;        // the last ask's number; 0 before the first
    std::string heldOffLine;  // the last held-off line said, "" when none holds the show
    std::string report;       // lines to say, each ending in a newline
};

IdleCycle StartIdleCycle(bool locksSession = false);
// A source to ask before each show; its number, for its answers.
uint32_t AddInhibitorSource(IdleCycle& cycle, const char* name, bool tellsChanges);

IdleAction AdvanceIdleCycle(IdleCycle& cycle, IdleEvent event);
IdleAction AnswerInhibitorAsk(IdleCycle& cycle, const InhibitorAnswer& answer);
// The session cannot be locked (no logind session, logind refused): `why` for the line.
IdleAction LockFailed(IdleCycle& cycle, const std::string& why);

// The lines the cycle has to say since the last call ("brimblet: ...\n" each).
std::string TakeIdleReport(IdleCycle& cycle);

// A mechanism that is told only of activity on request (a one-shot watch) asks for it then.
bool IdleCycleWantsActivity(const IdleCycle& cycle);
// The show is on (Showing, or up for the lock).
bool IdleCycleShowing(const IdleCycle& cycle);
// Held off by a source that tells no changes: ask again after kInhibitorRecheckMilliseconds.
bool IdleCycleRechecks(const IdleCycle& cycle);
