// The X connection and its error handler.
#include "x11/x_display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Xlib's handler is one per process and takes no context: it records into the connection
// that was opened last.
DisplayConnection* recording;

int RecordError(Display* d, XErrorEvent* error)
{
    DisplayConnection* c = recording;
    if (c == nullptr) return 0;
    const std::vector<Window>& watched = c->watchedWindows;
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
        std::find(watched.begin(), watched.end(), error->resourceid) != watched.end()) {
        if (c->goneWindow == None) c->goneWindow = error->resourceid;
        return 0;
    }
    if (c->checking) {
        c->checkFailed = true;
        return 0;
    }
    if (c->unexpectedError.empty()) {
        char text[160] = "";
        c->x->getErrorText(d, error->error_code, text, sizeof text);
        char line[256];
        std::snprintf(line, sizeof line, "X error %s (request %d, resource 0x%lx)", text, error->request_code,
                      error->resourceid);
        c->unexpectedError = line;
    }
    return 0;
}

}  // namespace

int ReportLostConnection(Display*)
{
    // Xlib ends the process itself if this returns, with its own lines first.
    std::fputs("brimblet: the connection to the X server was lost\n", stderr);
    std::exit(1);
}

bool OpenConnection(DisplayConnection& c, const XCalls& x)
{
    c.x = &x;
    c.display = x.openDisplay(nullptr);
    if (c.display == nullptr) return false;
    // Xlib takes any screen number that DISPLAY gives (":0.-1", ":0.4294967295") and then
    // points past its list of screens.
    const int screen = x.defaultScreen(c.display);
    if (screen < 0 || screen >= x.screenCount(c.display)) {
        x.closeDisplay(c.display);
        c.display = nullptr;
        return false;
    }
    recording = &c;
    x.setErrorHandler(RecordError);
    x.setIOErrorHandler(ReportLostConnection);
    return true;
}

void CloseConnection(DisplayConnection& c)
{
    if (c.display == nullptr) return;
    c.x->closeDisplay(c.display);
    c.display = nullptr;
    if (recording == &c) recording = nullptr;
}

void WatchWindowErrors(DisplayConnection& c, Window window) { c.watchedWindows.push_back(window); }

void ForgetWindowErrors(DisplayConnection& c, Window window)
{
    std::vector<Window>& watched = c.watchedWindows;
    watched.erase(std::remove(watched.begin(), watched.end(), window), watched.end());
}

void BeginErrorCheck(DisplayConnection& c)
{
    c.x->sync(c.display, False);  // errors of earlier requests are not this check's
    c.checking = true;
    c.checkFailed = false;
}

bool EndErrorCheckFailed(DisplayConnection& c)
{
    c.x->sync(c.display, False);
    c.checking = false;
    return c.checkFailed;
}

std::string TakeUnexpectedError(DisplayConnection& c)
{
    std::string taken;
    taken.swap(c.unexpectedError);
    return taken;
}
