// What the saver window keeps from other programs: a full-screen window stays where the
// saver put it, over the whole screen, and only a destruction that really happens ends
// it; a preview ends when its parent goes; and two full-screen savers started together do
// not both stay.
#pragma once

#include <windows.h>

// Run once the full-screen window exists: the window of a full-screen saver that started
// before this one, to which this one gives way, or null. Of savers started together, each
// marks its window with the time it started and looks for the others' windows after that,
// so that every later one finds the earliest, which stays. No lock is needed, which another
// program could hold against the savers.
HWND EarlierFullScreenSaver(HWND window);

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
// also ends, while it waits, when that process does.
BOOL NextSaverMessage(HWND window, MSG& message);
