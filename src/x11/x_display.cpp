// The X connection and its error handler.
#include "x11/x_display.h"

#include <cstdio>

namespace {

Display* display;
Window watchedWindow;
bool watchedWindowGone;
bool checking;
bool checkFailed;
std::string unexpectedError;

int RecordError(Display* d, XErrorEvent* error)
{
    if (watchedWindow != None && error->resourceid == watchedWindow &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        watchedWindowGone = true;
        return 0;
    }
    if (checking) {
        checkFailed = true;
        return 0;
    }
    if (unexpectedError.empty()) {
        char text[160];
        XGetErrorText(d, error->error_code, text, sizeof text);
        char line[256];
        std::snprintf(line, sizeof line, "X error %s (request %d, resource 0x%lx)", text, error->request_code,
                      error->resourceid);
        unexpectedError = line;
    }
    return 0;
}

}  // namespace

Display* OpenTheDisplay()
{
    display = XOpenDisplay(nullptr);
    if (display != nullptr) XSetErrorHandler(RecordError);
    return display;
}

Display* TheDisplay() { return display; }

void CloseTheDisplay()
{
    if (display == nullptr) return;
    XCloseDisplay(display);  // after the server has taken every request
    display = nullptr;
}

void WatchWindowErrors(Window window)
{
    watchedWindow = window;
    watchedWindowGone = false;
}

bool WatchedWindowGone() { return watchedWindowGone; }

void BeginErrorCheck()
{
    XSync(display, False);  // errors of earlier requests are not this check's
    checking = true;
    checkFailed = false;
}

bool EndErrorCheckFailed()
{
    XSync(display, False);
    checking = false;
    return checkFailed;
}

std::string TakeUnexpectedError()
{
    std::string taken;
    taken.swap(unexpectedError);
    return taken;
}
