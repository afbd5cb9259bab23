// The window the saver draws into, by mode: a top-level window of its own, a window of its
// own over the whole screen with the keyboard and pointer grabbed, the screen-saver
// daemon's window or the root window, or a window given by its id.
#pragma once

#include <cstdint>
#include <string>

// The core before Xlib, whose macros (CursorShape, for one) would clash with its names.
#include "saver/linux_command_line.h"
#include "saver/session.h"

#include "x11/x_display.h"

// One screen's saver window.
struct SaverWindow {
    DisplayConnection* connection = nullptr;
    int screen = 0;
    Window root = None;
    Window id = None;
    bool own = false;         // made by us, so ours to give input masks, a cursor and to destroy
    bool grabsInput = false;  // full screen: the one window of the display that holds the grabs
    Visual* visual = nullptr;
    Colormap colormap = None;
    bool privateColormap = false;  // made for our window, as the default one may lack the cells
    int32_t width = 0;             // as it was opened
    int32_t height = 0;
    Atom deleteWindow = None;  // the close box's protocol, on a top-level window of our own
    Cursor blankCursor = None;
};

// Makes or finds the mode's window on the screen numbered `screen`; false, with a one-line
// reason, when there is none to draw into. Full screen, `grabsInput` takes the keyboard and
// the pointer for it.
bool OpenSaverWindow(SaverWindow& window, DisplayConnection& connection, const ProgramOptions& options, int screen,
                     bool grabsInput, std::string& failure);

// The window's close box (WM_DELETE_WINDOW) was clicked.
bool IsCloseBox(const SaverWindow& window, const XClientMessageEvent& message);

// Where the pointer is on the window's screen.
CursorPoint PointerNow(const SaverWindow& window);
void HideSaverCursor(SaverWindow& window);
// Moves and sizes a window of our own over the whole screen as it is now.
void CoverScreen(const SaverWindow& window);
// Full screen, undone from outside: unmapped, it is mapped and raised again; mapped again,
// its colours and grabs are taken again; covered, it is raised again.
void Remap(const SaverWindow& window);
void TakeScreenAgain(const SaverWindow& window);
void Raise(const SaverWindow& window);
// A window of our own goes; one that is not ours is left to its owner.
void DestroyOwnWindow(SaverWindow& window);
// After a show that --idle ends and may show again: the window goes, and with it what
// was made for it (its blank cursor, its own colormap).
void ReleaseSaverWindow(SaverWindow& window);
