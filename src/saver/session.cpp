// The session's decisions, event by event.
#include "saver/session.h"

namespace {

void Call(void (*entry)(void*), void* context)
{
    if (entry != nullptr) entry(context);
}

bool VerifierAtHand(const SessionCalls& calls)
{
    return calls.verifierPresent != nullptr && calls.askVerifier != nullptr && calls.verifierPresent(calls.context);
}

bool PasswordCheckedRecently(uint32_t lastCheck, uint32_t now)
{
    return lastCheck != kNoPasswordCheckYet && TickDelta(lastCheck, now) < kPasswordRetryMilliseconds;
}

bool AreaEmpty(int32_t width, int32_t height) { return width <= 0 || height <= 0; }

// Input is watched only full screen, before closing was approved, and not while the
// verifier runs.
bool WatchesInput(const Session& s)
{
    return !s.record.isPreview && !s.record.closeAllowed && !s.record.checkingPassword && !s.ended;
}

// Once: a request that comes while the window goes finds nothing more to close.
void CloseWindow(Session& s)
{
    if (s.windowClosing) return;
    s.windowClosing = true;
    s.queuedCloses = 0;  // requests still waiting are for a window that goes now
    Call(s.calls.closeWindow, s.calls.context);
}

// A close request, into the platform's queue or the session's own: it is taken up once the
// input that made it has been handled, never inside it.
void RequestClose(Session& s, const SessionEvent& cause)
{
    if (s.calls.postClose != nullptr) {
        s.calls.postClose(s.calls.context);
        return;
    }
    ++s.queuedCloses;
    s.queuedFrom = cause;
}

bool SetUpArea(Session& s, int32_t width, int32_t height)
{
    const FlightParameters parameters = FlightParametersOf(s.settings);
    const bool flown = s.seeded ? InitFlightWithSeed(s.flight, width, height, parameters, s.seed)
                                : InitFlight(s.flight, width, height, parameters);
    if (!flown) return false;
    return s.drawing.setUp == nullptr || s.drawing.setUp(s.drawing.context, width, height);
}

void Start(Session& s, const SessionEvent& event)
{
    s.record.lastCursor = event.cursor;
    s.record.baselineKnown = !event.cursorUnknown;
    if (!s.record.isPreview) Call(s.calls.hideCursor, s.calls.context);
    s.started = SetUpArea(s, event.width, event.height);
    s.drawable = s.started && !AreaEmpty(event.width, event.height);
}

// The flight is set up again only when the area really changes to a non-empty size; an
// empty area (minimised) keeps the flight and draws nothing until it has a size again. A
// set-up that fails stops the frames and leaves everything else running: a locked screen
// stays covered.
void Resize(Session& s, const SessionEvent& event)
{
    if (!s.started) return;
    if (AreaEmpty(event.width, event.height)) {
        s.drawable = false;
        return;
    }
    if (event.width == s.flight.width && event.height == s.flight.height && s.flight.segments != nullptr) {
        s.drawable = true;
        return;
    }
    s.drawable = SetUpArea(s, event.width, event.height);
}

// A new flight over the same area, set up as at the start (cleared with Cls). Nothing while
// the area is empty or the saver is closing.
void StartNewFlight(Session& s)
{
    if (!s.drawable || s.record.closeAllowed) return;
    s.drawable = SetUpArea(s, s.flight.width, s.flight.height);
}

void DrawFrame(Session& s)
{
    if (!s.drawable || s.record.closeAllowed) return;
    FramePlan plan;
    PlanFrame(plan, s.flight, FlightParametersOf(s.settings));
    if (s.drawing.draw != nullptr) s.drawing.draw(s.drawing.context, plan);
    ++s.framesDrawn;
}

void Close(Session& s, const SessionEvent& event)
{
    if (s.record.isPreview || s.record.closeAllowed) {
        CloseWindow(s);
        return;
    }
    switch (VerifyClose(s.record, event.tick, VerifierAtHand(s.calls))) {
    case CloseDecision::Approve: CloseWindow(s); return;
    case CloseDecision::AskVerifier: s.calls.askVerifier(s.calls.context); return;
    case CloseDecision::Refuse:
        // What the pointer did before the refusal does not count against the saver.
        s.record.lastCursor = event.cursor;
        return;
    }
}

// The verifier has answered: an approval stands for good, a refusal leaves the saver running
// with the cursor hidden and a fresh baseline, so that what the pointer did meanwhile does
// not count.
void EndVerification(Session& s, const SessionEvent& event)
{
    if (!s.record.checkingPassword) return;
    s.record.checkingPassword = false;
    s.record.lastPasswordCheck = event.tick;  // counted from the end of a verification, not its start
    if (event.answer != 0) {
        s.record.closeAllowed = true;
        CloseWindow(s);
        return;
    }
    Call(s.calls.hideCursor, s.calls.context);
    s.record.lastCursor = event.cursor;
}

void End(Session& s)
{
    s.ended = true;
    s.drawable = false;
    s.queuedCloses = 0;
    ReleaseFlight(s.flight);
    Call(s.drawing.release, s.drawing.context);
    Call(s.calls.quit, s.calls.context);
}

void Handle(Session& s, const SessionEvent& event)
{
    if (s.ended) return;
    switch (event.kind) {
    case SessionEventKind::Start: Start(s, event); return;
    case SessionEventKind::Key:
    case SessionEventKind::Button:
        if (WatchesInput(s)) RequestClose(s, event);
        return;
    case SessionEventKind::Pointer:
        if (!s.record.baselineKnown) {  // where the pointer is first seen, travel is measured from
            s.record.lastCursor = event.cursor;
            s.record.baselineKnown = true;
            return;
        }
        // The baseline moves only when the test fires, so small movements add up.
        if (!WatchesInput(s) || !MouseTravelWakes(event.cursor, s.record.lastCursor, s.record.wakeThreshold)) return;
        s.record.lastCursor = event.cursor;
        RequestClose(s, event);
        return;
    case SessionEventKind::CloseRequested: Close(s, event); return;
    case SessionEventKind::FrameDue: DrawFrame(s); return;
    case SessionEventKind::Resized: Resize(s, event); return;
    case SessionEventKind::DisplayChanged:
        // A locked screen must not leave a new monitor showing the desktop.
        if (!s.record.isPreview) Call(s.calls.coverScreen, s.calls.context);
        return;
    case SessionEventKind::VerifierAnswered: EndVerification(s, event); return;
    case SessionEventKind::NewFlight: StartNewFlight(s); return;
    case SessionEventKind::End: End(s); return;
    }
}

}  // namespace

SessionRecord InitialSessionRecord(bool isPreview)
{
    SessionRecord record = {};
    record.isPreview = isPreview;
    record.wakeThreshold = kWakeThreshold;
    record.lastPasswordCheck = kNoPasswordCheckYet;
    return record;
}

SessionEvent MakeSessionEvent(SessionEventKind kind, uint32_t tick)
{
    SessionEvent event = {};
    event.kind = kind;
    event.tick = tick;
    return event;
}

void InitSession(Session& s, const SessionSetup& setup, const SessionCalls& calls, const DrawingCalls& drawing)
{
    ReleaseFlight(s.flight);
    s.record = InitialSessionRecord(setup.isPreview);
    s.calls = calls;
    s.drawing = drawing;
    s.settings = setup.settings;
    s.seeded = setup.seeded;
    s.seed = setup.seed;
    s.started = false;
    s.drawable = false;
    s.ended = false;
    s.windowClosing = false;
    s.framesDrawn = 0;
    s.queuedCloses = 0;
    s.queuedFrom = MakeSessionEvent(SessionEventKind::CloseRequested);
    s.depth = 0;
}

void Dispatch(Session& s, const SessionEvent& event)
{
    ++s.depth;
    Handle(s, event);
    --s.depth;
    if (s.depth != 0) return;
    while (s.queuedCloses > 0 && !s.ended) {
        --s.queuedCloses;
        SessionEvent close = s.queuedFrom;
        close.kind = SessionEventKind::CloseRequested;
        ++s.depth;
        Handle(s, close);
        --s.depth;
    }
}

bool SessionStarted(const Session& s) { return s.started; }
bool SessionClosing(const Session& s) { return s.record.closeAllowed; }
bool SessionHidesCursor(const Session& s) { return WatchesInput(s); }

void WatchInputAfresh(Session& s, bool watching)
{
    s.record = InitialSessionRecord(!watching);
    s.windowClosing = false;
    s.queuedCloses = 0;
}

CloseDecision VerifyClose(SessionRecord& r, uint32_t tick, bool verifierPresent)
{
    if (r.checkingPassword) return CloseDecision::Refuse;  // it arrived while the verifier runs
    if (!verifierPresent) {
        r.closeAllowed = true;
        return CloseDecision::Approve;
    }
    if (PasswordCheckedRecently(r.lastPasswordCheck, tick)) return CloseDecision::Refuse;
    r.checkingPassword = true;
    return CloseDecision::AskVerifier;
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
