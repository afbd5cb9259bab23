// The Win32 side of the saver session: the one place where the saver window's messages
// become session events and the session's replies become calls, and the last stage of the
// window's procedures, DefaultSaverProc.
#pragma once

#include <windows.h>

#include "saver/session.h"

// The event a message of the saver window stands for, read now: with the tick count, the
// cursor's position for the kinds that carry one, and whether a verifier is loaded.
SessionEvent ReadSessionEvent(UINT message, WPARAM wParam);

typedef LRESULT(WINAPI* WindowProcedure)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Carries out the session's reply to a message: its actions, then its outcome. A PassOn
// outcome calls `next` with the message.
LRESULT CarryOutReply(const SessionReply& reply, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                      WindowProcedure next);

// The last stage of the saver window's procedures: the session's watch stage.
LRESULT DefaultSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
