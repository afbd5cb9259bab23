// The X connection, and its error record. Xlib's own error handler ends the process on the
// first error, such as a BadWindow for a window that someone else destroyed; ours records
// errors, and the backend decides.
#pragma once

#include <string>
#include <vector>

#include "x11/x_calls.h"

struct DisplayConnection {
    const XCalls* x = nullptr;
    Display* display = nullptr;
    // From WatchWindowErrors on, a BadWindow or BadDrawable about one of these windows means
    // it is gone; the first such window is noted.
    std::vector<Window> watchedWindows;
    Window goneWindow = None;
    // Between BeginErrorCheck and EndErrorCheckFailed.
    bool checking = false;
    bool checkFailed = false;
    // The first error neither checked for nor about the watched window, as one line.
    std::string unexpectedError;
    // Unpaced: the last frame went out and the server may still be drawing it; the next
    // frame waits for it (XSync) once it is stepped, before it is drawn.
    bool frameInFlight = false;
};

// Opens the display that DISPLAY names, through `x`, and makes this connection the one whose
// record the error handler keeps; false when it cannot be opened or names a screen that it
// does not have. A lost connection from then on is one line on stderr and exit status 1.
bool OpenConnection(DisplayConnection& connection, const XCalls& x);
// After the server has taken every request.
void CloseConnection(DisplayConnection& connection);

void WatchWindowErrors(DisplayConnection& connection, Window window);
void ForgetWindowErrors(DisplayConnection& connection, Window window);

// Xlib's I/O error handler of the connection: the one line, and the process ends with 1.
int ReportLostConnection(Display* display);

// Around requests whose failure the caller wants to know at once: the end waits for the
// server's answers and says whether any of them was an error.
void BeginErrorCheck(DisplayConnection& connection);
bool EndErrorCheckFailed(DisplayConnection& connection);

// The unexpected error recorded since the last call; empty when there was none.
std::string TakeUnexpectedError(DisplayConnection& connection);
