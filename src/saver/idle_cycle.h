// --idle's cycle, the same on every display system: wait for idle, show, end the show on
// input, wait again. A show that the compositor or the server takes away waits for the user's
// next activity before it may come again; where inhibitors are asked (the session manager),
// an idle time shows only once they say no. The backend's idle mechanism turns what it hears
// into these events, and carries out the action each one returns. Portable.
#pragma once

#include <cstdint>

enum class IdlePhase {
    Waiting,           // for the idle time
    AskingInhibitors,  // idle: an answer is on its way
    HeldOff,           // idle, but an inhibitor holds the show off
    Showing,           // the show is on
    AwaitingActivity,  // the show was taken away while the user stayed idle
};

enum class IdleEvent {
    Idle,                 // the user has been idle long enough (a fresh idle time)
    Active,               // the user is active again
    ShowEnded,            // input ended the show
    ShowTakenAway,        // the compositor or the server took every surface of the show
    InhibitorsMayChange,  // an inhibitor came or went: the answer may be different now
    Inhibited,            // the answer to an ask: yes, hold the show off
    NotInhibited,         // the answer to an ask: no
};

enum class IdleAction {
    Nothing,
    Show,           // full screen on every output or screen
    AskInhibitors,  // ask; the answer comes back as Inhibited or NotInhibited
};

struct IdleCycle {
    IdlePhase phase;
    bool asksInhibitors;      // there is someone to ask before a show
    uint32_t pendingAnswers;  // asks not answered yet: only the last answer decides
};

IdleCycle StartIdleCycle(bool asksInhibitors);
IdleAction AdvanceIdleCycle(IdleCycle& cycle, IdleEvent event);

// A mechanism that is told only of activity on request (a one-shot watch) asks for it then.
bool IdleCycleWantsActivity(const IdleCycle& cycle);

// A mechanism that reads the idle time (X11): when to ask again, and what the reading means.
// The idle time read is the time since the last input, so it tells when the current idle
// stretch began; a stretch that already led to a show or a hold-off does not count again.
struct IdleTimeWatch {
    uint32_t thresholdMilliseconds;
    bool stretchCounted;          // a stretch was reported idle
    int64_t countedStretchStart;  // then its start, in milliseconds on the monotonic clock
};

struct IdleTimeReading {
    bool active;                // a new stretch began since the counted one: report Active first
    bool idle;                  // a new stretch reached the threshold: report Idle
    uint32_t waitMilliseconds;  // until the earliest moment a new stretch could reach it
};

IdleTimeWatch StartIdleTimeWatch(uint32_t thresholdMilliseconds);
// The idle time `idleMilliseconds` read at `nowMilliseconds` (monotonic).
IdleTimeReading ReadIdleTime(IdleTimeWatch& watch, int64_t nowMilliseconds, uint32_t idleMilliseconds);
