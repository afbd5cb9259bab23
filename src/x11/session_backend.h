// The X side of the saver session: X events into session events, and the session's
// replies into calls, as the Win32 backend does with messages.
#pragma once

// The core before Xlib, whose macros (CursorShape, for one) would clash with its names.
#include "saver/program_options.h"
#include "saver/session.h"

#include <X11/Xlib.h>

// Starts the session for the mode: full screen closes on input, every other mode takes
// none (the window mode's close box, q and Escape are close requests of their own).
// Delivers Create: false when the flight cannot be set up.
bool StartSession(const ProgramOptions& options);

// One X event of the saver's window (or, full screen, of the root window).
void HandleXEvent(const XEvent& event);
// The frame timer's tick.
void DeliverFrame();
// Close requests that replies queued, delivered now, as a posted message would come back.
void DeliverQueuedCloses();
// The window went from outside (destroyed, or found gone by an error).
void DeliverWindowGone();

// A reply asked to end the event loop.
bool QuitRequested();
// Frames drawn so far.
uint32_t FramesDrawn();
