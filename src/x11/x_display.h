// The X connection, and the process's X error handler. Xlib's own handler ends the process
// on the first error, such as a BadWindow for a window that someone else destroyed; this
// one records errors, and the caller decides.
#pragma once

#include <X11/Xlib.h>

#include <string>

// Opens the display that DISPLAY names and installs the error handler; null when it cannot.
Display* OpenTheDisplay();
Display* TheDisplay();
void CloseTheDisplay();

// From now on a BadWindow or BadDrawable about this window means that it is gone.
void WatchWindowErrors(Window window);
bool WatchedWindowGone();

// Around requests whose failure the caller wants to know at once: the end waits for the
// server's answers and says whether any of them was an error.
void BeginErrorCheck();
bool EndErrorCheckFailed();

// The first error since the last call that was neither checked for nor about the watched
// window, as one line; empty when there was none.
std::string TakeUnexpectedError();
