// What the saver window keeps from other programs: a full-screen window stays where the
// saver put it, over the whole screen, and only a destruction that really happens ends
// it; a preview ends when its parent goes; and two full-screen savers started together do
// not both stay.
#pragma once

#include <windows.h>

// A full-screen saver that a start found once its own window existed.
struct EarlierSaver {
    HWND window;     // the saver to give way to, or null
    bool ours;       // it is Brimblet's, which turns the saver-running state off at its end
    bool undecided;  // one of Brimblet's made alongside has not yet said when it started
};

// Run once the full-screen window exists: marks it with the time this start began, which
// the other starts read from it. Of savers started together, each marks its window and
// then looks for the others' windows, so that every later one finds the earliest, which
// stays. No lock is needed, which another program could hold against the savers.
void MarkFullScreenStart(HWND window);
// The full-screen saver that this start gives way to: one of Brimblet's that started
// earlier, or else another program's saver; never waits. While it is undecided the saver
// runs, and looks again (NextSaverMessage then comes back at least every few milliseconds),
// for a few seconds after its start at the most.
EarlierSaver EarlierFullScreenSaver(HWND window);

// The system's default handling of an approved close request: it destroys the window.
void CloseSaverWindow(HWND window);

// A message the loop takes from the queue that must not be dispatched: a destruction's
// message posted to the full-screen window, which the system never posts.
bool ForgedMessage(const MSG& message);

// The saver window class's messages, before anything else sees them: answers those that
// must not reach `next` and hands on the others, some of them changed.
LRESULT GuardSaverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC next);

// The saver window has had its destruction message: the next quit message is the saver's
// own. Any quit message before that was posted by someone else, and ends only a preview.
bool SaverWindowDestroyed();

// The saver's message loop's GetMessageA. A preview whose parent belongs to another process
// also ends, while it waits, when that process does. While `lookingAgain`, it comes back
// within a few milliseconds with a message to no window (WM_NULL) when none came.
BOOL NextSaverMessage(HWND window, MSG& message, bool lookingAgain);
