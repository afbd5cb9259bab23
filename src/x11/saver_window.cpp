// The saver's window for each mode.
#include "x11/saver_window.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int32_t kWindowWidth = 1024;
constexpr int32_t kWindowHeight = 768;
const char kTitle[] = "Brimblet";

std::string WindowName(Window window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// A window of another client: drawn into, never given input masks that its owner needs.
bool AdoptWindow(SaverWindow& w, Window id, std::string& failure)
{
    DisplayConnection& c = *w.connection;
    XWindowAttributes attributes = {};
    BeginErrorCheck(c);
    const Status found = c.x->getWindowAttributes(c.display, id, &attributes);
    if (EndErrorCheckFailed(c) || found == 0) {
        failure = WindowName(id) + " is not a window";
        return false;
    }
    if (attributes.c_class == InputOnly) {
        failure = WindowName(id) + " is an input-only window, which cannot be drawn into";
        return false;
    }
    w.id = id;
    w.own = false;
    w.visual = attributes.visual;
    w.colormap = attributes.colormap;
    w.width = attributes.width;
    w.height = attributes.height;
    WatchWindowErrors(c, id);
    c.x->selectInput(c.display, id, StructureNotifyMask | ExposureMask);
    return true;
}

// The daemon names its window in the environment; without it the saver draws on the root.
bool FindDaemonWindow(const SaverWindow& w, Window& id, std::string& failure)
{
    const char* named = std::getenv("XSCREENSAVER_WINDOW");
    id = w.root;
    if (named == nullptr || *named == '\0') return true;
    uint32_t number;
    if (!ParseWindowId(named, number)) {
        failure = std::string("XSCREENSAVER_WINDOW is not a window id: '") + named + "'";
        return false;
    }
    id = number;
    return true;
}

// No background of its own, so that the window keeps what it showed unless Cls clears it.
void MakeOwnWindow(SaverWindow& w, int32_t width, int32_t height, bool overScreen, long events)
{
    DisplayConnection& c = *w.connection;
    XSetWindowAttributes attributes = {};
    attributes.background_pixmap = None;
    attributes.override_redirect = overScreen;
    attributes.event_mask = events;
    w.id = c.x->createWindow(c.display, w.root, 0, 0, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixmap | CWOverrideRedirect | CWEventMask, &attributes);
    w.own = true;
    w.visual = c.x->defaultVisual(c.display, w.screen);
    w.colormap = c.x->defaultColormap(c.display, w.screen);
    w.width = width;
    w.height = height;
    c.x->storeName(c.display, w.id, kTitle);
    XClassHint classHint = {const_cast<char*>("brimblet"), const_cast<char*>(kTitle)};
    c.x->setClassHint(c.display, w.id, &classHint);
    WatchWindowErrors(c, w.id);
}

void OpenTopLevelWindow(SaverWindow& w)
{
    DisplayConnection& c = *w.connection;
    MakeOwnWindow(w, kWindowWidth, kWindowHeight, false, KeyPressMask | StructureNotifyMask | ExposureMask);
    w.deleteWindow = c.x->internAtom(c.display, "WM_DELETE_WINDOW", False);
    c.x->setWMProtocols(c.display, w.id, &w.deleteWindow, 1);
    c.x->mapWindow(c.display, w.id);
}

Bool IsMapNotifyOf(Display*, XEvent* event, XPointer window)
{
    return event->type == MapNotify && event->xmap.window == *reinterpret_cast<Window*>(window);
}

// Another client may hold a grab for a moment (a menu, a drag, a key being read), so a
// grab is tried for up to a second before the saver goes on without it.
template <typename Grab>
bool Retried(const XCalls& x, Grab grab)
{
    constexpr int kTries = 20;
    for (int i = 0;; ++i) {
        if (grab() == GrabSuccess) return true;
        if (i + 1 == kTries) return false;
        x.pauseMilliseconds(50);
    }
}

// Override-redirect, so that no window manager moves it or puts a frame round it.
void OpenFullScreenWindow(SaverWindow& w)
{
    DisplayConnection& c = *w.connection;
    const XCalls& x = *c.x;
    Display* d = c.display;
    MakeOwnWindow(w, x.displayWidth(d, w.screen), x.displayHeight(d, w.screen), true,
                  KeyPressMask | ButtonPressMask | PointerMotionMask | StructureNotifyMask | ExposureMask);
    // A change of the screen's size reaches the root window's configure events.
    x.selectInput(d, w.root, StructureNotifyMask);
    x.mapRaised(d, w.id);
    XEvent mapped;
    x.ifEvent(d, &mapped, IsMapNotifyOf, reinterpret_cast<XPointer>(&w.id));  // grabs need it viewable
    const Window id = w.id;
    if (!Retried(x, [&] { return x.grabKeyboard(d, id, True, GrabModeAsync, GrabModeAsync, CurrentTime); }))
        std::fputs("brimblet: could not grab the keyboard\n", stderr);
    if (!Retried(x, [&] {
            return x.grabPointer(d, id, True, ButtonPressMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None,
                                 None, CurrentTime);
        }))
        std::fputs("brimblet: could not grab the pointer\n", stderr);
}

}  // namespace

bool OpenSaverWindow(SaverWindow& w, DisplayConnection& c, const ProgramOptions& options, std::string& failure)
{
    w = SaverWindow();
    w.connection = &c;
    w.screen = c.x->defaultScreen(c.display);
    w.root = c.x->rootWindow(c.display, w.screen);
    switch (options.mode) {
    case ProgramMode::Window:
        OpenTopLevelWindow(w);
        return true;
    case ProgramMode::FullScreen:
        OpenFullScreenWindow(w);
        return true;
    case ProgramMode::Root: {
        Window id;
        return FindDaemonWindow(w, id, failure) && AdoptWindow(w, id, failure);
    }
    case ProgramMode::WindowId:
        return AdoptWindow(w, options.windowId, failure);
    }
    return false;
}

bool IsCloseBox(const SaverWindow& w, const XClientMessageEvent& message)
{
    return w.own && w.deleteWindow != None && message.window == w.id && message.format == 32 &&
           static_cast<Atom>(message.data.l[0]) == w.deleteWindow;
}

CursorPoint PointerNow(const SaverWindow& w)
{
    const DisplayConnection& c = *w.connection;
    Window root, child;
    int rootX = 0, rootY = 0, x, y;
    unsigned int buttons;
    c.x->queryPointer(c.display, w.root, &root, &child, &rootX, &rootY, &x, &y, &buttons);
    return {rootX, rootY};
}

void HideSaverCursor(SaverWindow& w)
{
    if (!w.own) return;
    const DisplayConnection& c = *w.connection;
    if (w.blankCursor == None) {
        const char noBits[1] = {0};
        const Pixmap empty = c.x->createBitmapFromData(c.display, w.id, noBits, 1, 1);
        XColor black = {};
        w.blankCursor = c.x->createPixmapCursor(c.display, empty, empty, &black, &black, 0, 0);
        c.x->freePixmap(c.display, empty);
    }
    c.x->defineCursor(c.display, w.id, w.blankCursor);
}

void CoverScreen(const SaverWindow& w)
{
    if (!w.own) return;
    const DisplayConnection& c = *w.connection;
    Window root;
    int x, y;
    unsigned int width = 0, height = 0, border, depth;
    if (c.x->getGeometry(c.display, w.root, &root, &x, &y, &width, &height, &border, &depth) == 0) return;
    c.x->moveResizeWindow(c.display, w.id, 0, 0, width, height);
}

void DestroyOwnWindow(SaverWindow& w)
{
    if (!w.own || w.id == None) return;
    WatchWindowErrors(*w.connection, None);
    w.connection->x->destroyWindow(w.connection->display, w.id);
    w.id = None;
}
