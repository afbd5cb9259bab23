// What the saver window keeps from other programs: a full-screen window stays where the
// saver put it, over the whole screen, and only a destruction that really happens ends
// it; a preview ends when its parent goes; and two full-screen savers started together do
// not both stay.
#pragma once

#include <windows.h>

// Held from the running-saver check until the full-screen window exists, so that savers
// started together see each other's windows. Null when it could not be had; an unlock of
// null does nothing.
HANDLE LockFullScreenStart();
void UnlockFullScreenStart(HANDLE lock);

// The saver window class's messages, before anything else sees them: answers those that
// must not reach `next` and hands on the others, some of them changed.
LRESULT GuardSaverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC next);

// The saver window has had its destruction message: the next quit message is the saver's
// own. Any quit message before that was posted by someone else.
bool SaverWindowDestroyed();

// The saver's message loop's GetMessageA. A preview whose parent belongs to another process
// also ends, while it waits, when that process does.
BOOL NextSaverMessage(HWND window, MSG& message);
