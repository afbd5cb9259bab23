// The saver's window for each mode.
#include "x11/saver_window.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "x11/x_display.h"

namespace {

constexpr int32_t kWindowWidth = 1024;
constexpr int32_t kWindowHeight = 768;
const char kTitle[] = "Brimblet";

Window saverWindow;
bool ownWindow;
Visual* visual;
Colormap colormap;
int32_t width;
int32_t height;
Atom deleteWindow;
Cursor blankCursor;

std::string WindowName(Window window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// A window of another client: drawn into, never given input masks that its owner needs.
bool AdoptWindow(Window window, std::string& failure)
{
    Display* d = TheDisplay();
    XWindowAttributes attributes;
    BeginErrorCheck();
    const Status found = XGetWindowAttributes(d, window, &attributes);
    if (EndErrorCheckFailed() || found == 0) {
        failure = WindowName(window) + " is not a window";
        return false;
    }
    if (attributes.c_class == InputOnly) {
        failure = WindowName(window) + " is an input-only window, which cannot be drawn into";
        return false;
    }
    saverWindow = window;
    ownWindow = false;
    visual = attributes.visual;
    colormap = attributes.colormap;
    width = attributes.width;
    height = attributes.height;
    WatchWindowErrors(window);
    XSelectInput(d, window, StructureNotifyMask | ExposureMask);
    return true;
}

// The daemon names its window in the environment; without it the saver draws on the root.
bool FindDaemonWindow(Window& window, std::string& failure)
{
    const char* named = std::getenv("XSCREENSAVER_WINDOW");
    window = DefaultRootWindow(TheDisplay());
    if (named == nullptr || *named == '\0') return true;
    uint32_t id;
    if (!ParseWindowId(named, id)) {
        failure = std::string("XSCREENSAVER_WINDOW is not a window id: '") + named + "'";
        return false;
    }
    window = id;
    return true;
}

// No background of its own, so that the window keeps what it showed unless Cls clears it.
void MakeOwnWindow(int32_t w, int32_t h, bool overScreen, long events)
{
    Display* d = TheDisplay();
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attributes = {};
    attributes.background_pixmap = None;
    attributes.override_redirect = overScreen;
    attributes.event_mask = events;
    saverWindow = XCreateWindow(d, RootWindow(d, screen), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixmap | CWOverrideRedirect | CWEventMask, &attributes);
    ownWindow = true;
    visual = DefaultVisual(d, screen);
    colormap = DefaultColormap(d, screen);
    width = w;
    height = h;
    XStoreName(d, saverWindow, kTitle);
    XClassHint classHint = {const_cast<char*>("brimblet"), const_cast<char*>(kTitle)};
    XSetClassHint(d, saverWindow, &classHint);
    WatchWindowErrors(saverWindow);
}

void OpenTopLevelWindow()
{
    Display* d = TheDisplay();
    MakeOwnWindow(kWindowWidth, kWindowHeight, false, KeyPressMask | StructureNotifyMask | ExposureMask);
    deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, saverWindow, &deleteWindow, 1);
    XMapWindow(d, saverWindow);
}

Bool IsMapNotifyOf(Display*, XEvent* event, XPointer window)
{
    return event->type == MapNotify && event->xmap.window == *reinterpret_cast<Window*>(window);
}

// Another client may hold a grab for a moment (a menu, a drag, a key being read), so a
// grab is tried for up to a second before the saver goes on without it.
template <typename Grab>
bool Retried(Grab grab)
{
    constexpr int kTries = 20;
    const timespec pause{0, 50 * 1000 * 1000};
    for (int i = 0;; ++i) {
        if (grab() == GrabSuccess) return true;
        if (i + 1 == kTries) return false;
        nanosleep(&pause, nullptr);
    }
}

// Override-redirect, so that no window manager moves it or puts a frame round it.
void OpenFullScreenWindow()
{
    Display* d = TheDisplay();
    const int screen = DefaultScreen(d);
    MakeOwnWindow(DisplayWidth(d, screen), DisplayHeight(d, screen), true,
                  KeyPressMask | ButtonPressMask | PointerMotionMask | StructureNotifyMask | ExposureMask);
    // A change of the screen's size reaches the root window's configure events.
    XSelectInput(d, RootWindow(d, screen), StructureNotifyMask);
    XMapRaised(d, saverWindow);
    XEvent mapped;
    XIfEvent(d, &mapped, IsMapNotifyOf, reinterpret_cast<XPointer>(&saverWindow));  // grabs need it viewable
    if (!Retried([d] { return XGrabKeyboard(d, saverWindow, True, GrabModeAsync, GrabModeAsync, CurrentTime); }))
        std::fputs("brimblet: could not grab the keyboard\n", stderr);
    if (!Retried([d] {
            return XGrabPointer(d, saverWindow, True, ButtonPressMask | PointerMotionMask, GrabModeAsync,
                                GrabModeAsync, None, None, CurrentTime);
        }))
        std::fputs("brimblet: could not grab the pointer\n", stderr);
}

}  // namespace

bool OpenSaverWindow(const ProgramOptions& options, std::string& failure)
{
    switch (options.mode) {
    case ProgramMode::Window:
        OpenTopLevelWindow();
        return true;
    case ProgramMode::FullScreen:
        OpenFullScreenWindow();
        return true;
    case ProgramMode::Root: {
        Window window;
        return FindDaemonWindow(window, failure) && AdoptWindow(window, failure);
    }
    case ProgramMode::WindowId:
        return AdoptWindow(options.windowId, failure);
    case ProgramMode::Idle:
        break;
    }
    failure = "--idle needs a Wayland compositor";
    return false;
}

Window SaverWindow() { return saverWindow; }
Visual* SaverVisual() { return visual; }
Colormap SaverColormap() { return colormap; }
int32_t SaverWidth() { return width; }
int32_t SaverHeight() { return height; }

bool TakeSizeChange(const XConfigureEvent& configure)
{
    if (configure.window != saverWindow || (configure.width == width && configure.height == height)) return false;
    width = configure.width;
    height = configure.height;
    return true;
}

bool IsCloseBox(const XClientMessageEvent& message)
{
    return ownWindow && message.window == saverWindow && message.format == 32 &&
           static_cast<Atom>(message.data.l[0]) == deleteWindow;
}

CursorPoint PointerNow()
{
    Display* d = TheDisplay();
    Window root, child;
    int rootX = 0, rootY = 0, x, y;
    unsigned int buttons;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &x, &y, &buttons);
    return {rootX, rootY};
}

void HideSaverCursor()
{
    if (!ownWindow) return;
    Display* d = TheDisplay();
    if (blankCursor == None) {
        const char noBits[1] = {0};
        Pixmap empty = XCreateBitmapFromData(d, saverWindow, noBits, 1, 1);
        XColor black = {};
        blankCursor = XCreatePixmapCursor(d, empty, empty, &black, &black, 0, 0);
        XFreePixmap(d, empty);
    }
    XDefineCursor(d, saverWindow, blankCursor);
}

void CoverScreen()
{
    if (!ownWindow) return;
    Display* d = TheDisplay();
    Window root;
    int x, y;
    unsigned int w, h, border, depth;
    XGetGeometry(d, DefaultRootWindow(d), &root, &x, &y, &w, &h, &border, &depth);
    XMoveResizeWindow(d, saverWindow, 0, 0, w, h);
}

void CloseSaverWindow()
{
    if (!ownWindow) return;
    WatchWindowErrors(None);
    XDestroyWindow(TheDisplay(), saverWindow);
}
