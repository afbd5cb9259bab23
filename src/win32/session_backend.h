// The Win32 side of the saver session: the module's one session, the calls that carry its
// decisions out on the saver window, and the last stage of the window's procedures,
// DefaultSaverProc, which turns input and close requests into the session's events.
#pragma once

#include <windows.h>

#include <cstdint>

#include "saver/session.h"

// The module's session: read by the window's procedures for the rows that only Win32 has.
Session& SaverSession();

// Before the saver window is made: a preview, or full screen.
void PrepareSaverSession(bool preview);
// The window is being created: the session starts for its client area with these settings.
// False when the flight or the drawing cannot be set up.
bool StartSaverSession(HWND window, const SaverSettings& settings);
// A session event of the window's, with the tick count now.
void DeliverToSession(SessionEventKind kind);
// The window's client area changed size.
void DeliverClientSize(HWND window);

// The last stage of the saver window's procedures: input, close requests, the verifier's
// private request, the cursor, and the system's default handling.
LRESULT DefaultSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
