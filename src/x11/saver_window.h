// The window the saver draws into, by mode: a top-level window of its own, a window of its
// own over the whole screen with the keyboard and pointer grabbed, the screen-saver
// daemon's window or the root window, or a window given by its id.
#pragma once

#include <cstdint>
#include <string>

// The core before Xlib, whose macros (CursorShape, for one) would clash with its names.
#include "saver/program_options.h"
#include "saver/session.h"

#include <X11/Xlib.h>

// Makes or finds the mode's window; false, with a one-line reason, when there is none to
// draw into.
bool OpenSaverWindow(const ProgramOptions& options, std::string& failure);

Window SaverWindow();
Visual* SaverVisual();
Colormap SaverColormap();
// The window's size as last seen; TakeSizeChange reports a new one from its configure event.
int32_t SaverWidth();
int32_t SaverHeight();
bool TakeSizeChange(const XConfigureEvent& configure);

// The window's close box (WM_DELETE_WINDOW) was clicked.
bool IsCloseBox(const XClientMessageEvent& message);

CursorPoint PointerNow();
void HideSaverCursor();
// Moves and sizes a full-screen window over the whole screen as it is now.
void CoverScreen();
// The default handling of an approved close: a window of our own goes; one that is not
// ours is left to its owner.
void CloseSaverWindow();
