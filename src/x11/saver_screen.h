// One X screen's saver: its window, its drawing and its session. The backend turns the X
// events of that screen into the session's events and carries out the session's calls; the
// session decides everything else.
#pragma once

#include <string>

// The core before Xlib, whose macros (CursorShape, for one) would clash with its names.
#include "saver/linux_command_line.h"
#include "saver/session.h"

#include "x11/saver_drawing.h"
#include "x11/saver_window.h"

struct SaverScreen {
    ProgramMode mode = ProgramMode::Window;
    SaverWindow window;
    XDrawing drawing;
    Session session;
    bool running = false;     // from a successful start until the session quits
    bool windowGone = false;  // destroyed from outside
    // --idle: a close the session approves is the run's to carry out (the show may stay up
    // until the session is locked): it is noted, and the window and the session stay.
    bool handsCloseOver = false;
    bool closeApproved = false;
};

// Opens the mode's window on the X screen numbered `screen` and prepares its drawing; false,
// with a one-line reason, when the saver has nowhere to draw or no colours to draw with.
// Full screen, the screen that `grabsInput` holds the display's keyboard and pointer.
bool OpenSaverScreen(SaverScreen& screen, DisplayConnection& connection, const ProgramOptions& options, int number,
                     bool grabsInput, std::string& failure);

// Starts the screen's session: full screen closes on input, every other mode takes none
// (the window mode's close box, q and Escape are close requests of their own). False when
// the flight cannot be set up; the session has then ended.
bool StartSaverScreen(SaverScreen& screen, const ProgramOptions& options);

// One X event of the screen's window (or, full screen, of its root window). Full screen,
// the window taken from the screen by another client (unmapped, covered) takes it back.
void HandleXEvent(SaverScreen& screen, const XEvent& event);
// The frame clock ticked.
void DeliverFrame(SaverScreen& screen);
// The flight starts again (SIGUSR1, from a screen locker).
void StartNewFlight(SaverScreen& screen);
// The window went from outside: one line says so, and the session ends.
void NoticeWindowGone(SaverScreen& screen);
// The saver is told to end (a signal, the frames asked for, an error).
void EndSaverScreen(SaverScreen& screen);
// After the session's end, when the display stays open (--idle shows again): the window and
// what was made for it go.
void CloseSaverScreen(SaverScreen& screen);
