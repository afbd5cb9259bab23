// The saver session: the one driver of a running saver on every platform. It owns the
// flight and the session's record, and decides what every event does: what input does,
// close requests and their queue, the password verification round, frames, size and
// display changes, and the end. A backend turns its platform's input into these events and
// fills two small tables of calls that carry the decisions out.
#pragma once

#include <cstdint>

#include "flight/flight_model.h"
#include "flight/frame_plan.h"
#include "settings/settings.h"

struct CursorPoint {
    int32_t x;
    int32_t y;
};

// What the session remembers between events.
struct SessionRecord {
    bool isPreview;              // the saver draws into a given window and ignores input
    bool closeAllowed;           // closing was approved; once set it stays set
    bool checkingPassword;       // the password verifier is running
    uint32_t wakeThreshold;      // the largest pointer travel that leaves the saver running
    uint32_t lastPasswordCheck;  // tick at which the last verification ended
    CursorPoint lastCursor;      // where pointer travel is measured from
    bool baselineKnown;          // lastCursor holds a place the pointer was seen at
};

// The last verification's tick before any verification has ended.
constexpr uint32_t kNoPasswordCheckYet = 0xFFFFFFFF;
// A close request this soon after a verification ended is refused without asking.
constexpr uint32_t kPasswordRetryMilliseconds = 200;
// The largest pointer travel, in pixels, that leaves the saver running.
constexpr uint32_t kWakeThreshold = 4;

// What the session asks of its backend. A null entry does nothing; `context` is passed to
// every entry.
struct SessionCalls {
    void* context;
    // No cursor over the saver while it runs full screen.
    void (*hideCursor)(void* context);
    // Move and size the full-screen window over the whole screen as it is now.
    void (*coverScreen)(void* context);
    // Queue a close request in the platform's own queue, to come back as CloseRequested.
    // Null: the session queues it itself and takes it up once the current event is done.
    void (*postClose)(void* context);
    // A password verifier is at hand (asked at every close request).
    bool (*verifierPresent)(void* context);
    // Ask the verifier; its answer comes back as VerifierAnswered, from inside this call or
    // later. Meanwhile the session takes events as usual.
    void (*askVerifier)(void* context);
    // An approved close: the window goes, and the backend then reports End.
    void (*closeWindow)(void* context);
    // End the event loop.
    void (*quit)(void* context);
};

// The drawing, for one drawing area.
struct DrawingCalls {
    void* context;
    // Made ready (again) for an area of this size, which the flight now fills: false when it
    // cannot be.
    bool (*setUp)(void* context, int32_t width, int32_t height);
    // One frame's batches, in order.
    void (*draw)(void* context, const FramePlan& plan);
    // Everything set up is given back.
    void (*release)(void* context);
};

enum class SessionEventKind {
    Start,             // the window is there: cursor where the pointer is, width x height its area
    Key,               // a key went down
    Button,            // a pointer button went down
    Pointer,           // the pointer is at `cursor` (screen coordinates)
    CloseRequested,    // someone asks the saver to close; cursor: where the pointer is
    FrameDue,          // the frame clock ticked
    Resized,           // the drawing area is now width x height
    DisplayChanged,    // a monitor came or went, or the screen's size changed
    VerifierAnswered,  // answer: nonzero to close; tick and cursor read after it ended
    NewFlight,         // the flight starts again over the area as it is (a screen locker asks)
    End,               // the window is gone, or the saver is told to end
};

struct SessionEvent {
    SessionEventKind kind;
    uint32_t tick;       // the system's millisecond count, which wraps after 0xFFFFFFFF
    CursorPoint cursor;  // Start, Pointer, CloseRequested, VerifierAnswered
    int32_t width;       // Start, Resized
    int32_t height;
    int32_t answer;      // VerifierAnswered
    bool cursorUnknown;  // Start: the platform cannot tell yet where the pointer is; the first
                         // Pointer event then gives the baseline instead of waking the saver
};

SessionEvent MakeSessionEvent(SessionEventKind kind, uint32_t tick = 0);

// How the session was set up by its backend.
struct SessionSetup {
    bool isPreview;          // input is ignored; a close request closes at once
    SaverSettings settings;  // as loaded; the flight takes its parameters from them
    bool seeded;             // the flight starts from `seed` instead of the clock
    uint32_t seed;
};

// One session. A value: a backend holds as many as it has drawing areas, and tests make
// fresh ones. It owns its flight, so it is not to be copied.
struct Session {
    SessionRecord record;
    SessionCalls calls;
    DrawingCalls drawing;
    SaverSettings settings;
    bool seeded;
    uint32_t seed;
    FlightState flight;
    bool started;        // Start set the flight and the drawing up
    bool drawable;       // the area is not empty and its drawing is set up: frames are drawn
    bool windowClosing;  // the window was told to close
    bool ended;          // End came; every later event is ignored
    uint32_t framesDrawn;
    uint32_t queuedCloses;    // close requests the session queued itself
    SessionEvent queuedFrom;  // the input that queued the last one: its tick and cursor
    uint32_t depth;           // events being handled, nested inside each other
};

// The record a session starts with: nothing approved, no verification yet.
SessionRecord InitialSessionRecord(bool isPreview);

// Makes `session` fresh for a run; nothing is set up until Start.
void InitSession(Session& session, const SessionSetup& setup, const SessionCalls& calls, const DrawingCalls& drawing);

// The one dispatcher: every event of every backend comes through here.
void Dispatch(Session& session, const SessionEvent& event);

// Start set the flight and the drawing up; false also before Start.
bool SessionStarted(const Session& session);
// Closing was approved: nothing more is drawn.
bool SessionClosing(const Session& session);
// The cursor is to be kept hidden now: full screen, not closing, no verification running.
bool SessionHidesCursor(const Session& session);

// For a drawing area that stays after an approved close (the web page leaves full screen
// and flies on): input is taken afresh, watched as full screen or ignored as a preview, with
// no baseline seen yet and nothing approved, and frames are drawn again.
void WatchInputAfresh(Session& session, bool watching);

// Whether a close request may go through: at once without a verifier; with one, only after
// asking it, and not while it runs or within 200 ms of its last answer.
enum class CloseDecision { Approve, Refuse, AskVerifier };
CloseDecision VerifyClose(SessionRecord& record, uint32_t tick, bool verifierPresent);

// Milliseconds from one tick reading to a later one, across a wrap of the counter.
uint32_t TickDelta(uint32_t earlier, uint32_t later);

// The pointer's travel |dx| + |dy| from the baseline exceeds the threshold (compared unsigned).
bool MouseTravelWakes(CursorPoint now, CursorPoint baseline, uint32_t threshold);
