// The saver's window for each mode.
#include "x11/saver_window.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bee_icon_argb.h"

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

// A window id as it was given, quoted and cut only when it is long (leading zeros).
std::string GivenName(const std::string& given)
{
    const std::string echoed = EchoedArgument(given.c_str());
    return echoed.size() == given.size() + 2 ? given : echoed;
}

// A window of another client: drawn into, never given input masks that its owner needs.
// Messages name it as it was given.
bool AdoptWindow(SaverWindow& w, Window id, const std::string& given, std::string& failure)
{
    DisplayConnection& c = *w.connection;
    XWindowAttributes attributes = {};
    BeginErrorCheck(c);
    const Status found = c.x->getWindowAttributes(c.display, id, &attributes);
    const std::string name = given.empty() ? WindowName(id) : GivenName(given);
    if (EndErrorCheckFailed(c) || found == 0) {
        failure = name + " is not a window";
        return false;
    }
    if (attributes.c_class == InputOnly) {
        failure = name + " is an input-only window, which cannot be drawn into";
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
bool FindDaemonWindow(const SaverWindow& w, Window& id, std::string& given, std::string& failure)
{
    const char* named = std::getenv("XSCREENSAVER_WINDOW");
    id = w.root;
    if (named == nullptr || *named == '\0') return true;
    uint32_t number;
    if (!ParseWindowId(named, number)) {
        failure = "XSCREENSAVER_WINDOW is not a window id: " + EchoedArgument(named);
        return false;
    }
    id = number;
    given = named;
    return true;
}

void SetProperty(const SaverWindow& w, const char* name, const char* type, int format, const void* data, int elements)
{
    const DisplayConnection& c = *w.connection;
    c.x->changeProperty(c.display, w.id, c.x->internAtom(c.display, name, False),
                        c.x->internAtom(c.display, type, False), format, PropModeReplace,
                        static_cast<const unsigned char*>(data), elements);
}

// What desktops show of a window: its name in UTF-8, the process it belongs to, and the
// bee as its icon (Xlib takes 32-bit items as longs).
void DescribeOwnWindow(const SaverWindow& w)
{
    const DisplayConnection& c = *w.connection;
    c.x->storeName(c.display, w.id, kTitle);
    SetProperty(w, "_NET_WM_NAME", "UTF8_STRING", 8, kTitle, static_cast<int>(std::strlen(kTitle)));
    XClassHint classHint = {const_cast<char*>("brimblet"), const_cast<char*>(kTitle)};
    c.x->setClassHint(c.display, w.id, &classHint);
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0')
        SetProperty(w, "WM_CLIENT_MACHINE", "STRING", 8, host, static_cast<int>(std::strlen(host)));
    const long pid = getpid();
    SetProperty(w, "_NET_WM_PID", "CARDINAL", 32, &pid, 1);
    std::vector<long> icon = {kBeeIconSize, kBeeIconSize};
    icon.insert(icon.end(), std::begin(kBeeIconArgb), std::end(kBeeIconArgb));
    SetProperty(w, "_NET_WM_ICON", "CARDINAL", 32, icon.data(), static_cast<int>(icon.size()));
}

// No background of its own, so that the window keeps what it showed unless Cls clears it.
// A screen whose default visual is not TrueColor has its colours in a colormap that other
// clients share and may have nearly filled: ours gets a colormap of its own.
void MakeOwnWindow(SaverWindow& w, int32_t width, int32_t height, bool overScreen, long events)
{
    DisplayConnection& c = *w.connection;
    w.visual = c.x->defaultVisual(c.display, w.screen);
    w.privateColormap = w.visual->c_class != TrueColor;
    w.colormap = w.privateColormap ? c.x->createColormap(c.display, w.root, w.visual, AllocNone)
                                   : c.x->defaultColormap(c.display, w.screen);
    XSetWindowAttributes attributes = {};
    attributes.background_pixmap = None;
    attributes.override_redirect = overScreen;
    attributes.event_mask = events;
    attributes.colormap = w.colormap;
    w.id = c.x->createWindow(c.display, w.root, 0, 0, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixmap | CWOverrideRedirect | CWEventMask | CWColormap, &attributes);
    w.own = true;
    w.width = width;
    w.height = height;
    DescribeOwnWindow(w);
    WatchWindowErrors(c, w.id);
}

// The window's size where the screen has room for it, else the screen's.
void OpenTopLevelWindow(SaverWindow& w)
{
    DisplayConnection& c = *w.connection;
    const int32_t width = std::min<int32_t>(kWindowWidth, c.x->displayWidth(c.display, w.screen));
    const int32_t height = std::min<int32_t>(kWindowHeight, c.x->displayHeight(c.display, w.screen));
    MakeOwnWindow(w, width, height, false, KeyPressMask | StructureNotifyMask | ExposureMask);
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

// Its own colours shown while it covers the screen, with no window manager to install them.
void ShowOwnColours(const SaverWindow& w)
{
    if (w.privateColormap) w.connection->x->installColormap(w.connection->display, w.colormap);
}

// The keyboard and the pointer, for the window that holds the grabs.
void GrabInput(const SaverWindow& w)
{
    if (!w.grabsInput) return;
    const XCalls& x = *w.connection->x;
    Display* d = w.connection->display;
    const Window id = w.id;
    if (!Retried(x, [&] { return x.grabKeyboard(d, id, True, GrabModeAsync, GrabModeAsync, CurrentTime); }))
        std::fputs("brimblet: could not grab the keyboard\n", stderr);
    if (!Retried(x, [&] {
            return x.grabPointer(d, id, True, ButtonPressMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None,
                                 None, CurrentTime);
        }))
        std::fputs("brimblet: could not grab the pointer\n", stderr);
}

// Override-redirect, so that no window manager moves it or puts a frame round it; told when
// it is unmapped or covered, so that it can take the screen back.
void OpenFullScreenWindow(SaverWindow& w)
{
    DisplayConnection& c = *w.connection;
    const XCalls& x = *c.x;
    Display* d = c.display;
    MakeOwnWindow(
        w, x.displayWidth(d, w.screen), x.displayHeight(d, w.screen), true,
        KeyPressMask | ButtonPressMask | PointerMotionMask | StructureNotifyMask | ExposureMask | VisibilityChangeMask);
    // A change of the screen's size reaches the root window's configure events.
    x.selectInput(d, w.root, StructureNotifyMask);
    x.mapRaised(d, w.id);
    XEvent mapped;
    x.ifEvent(d, &mapped, IsMapNotifyOf, reinterpret_cast<XPointer>(&w.id));  // grabs need it viewable
    ShowOwnColours(w);
    GrabInput(w);
}

}  // namespace

bool OpenSaverWindow(SaverWindow& w, DisplayConnection& c, const ProgramOptions& options, int screen, bool grabsInput,
                     std::string& failure)
{
    w = SaverWindow();
    w.connection = &c;
    w.screen = screen;
    w.grabsInput = grabsInput && options.mode == ProgramMode::FullScreen;
    w.root = c.x->rootWindow(c.display, w.screen);
    switch (options.mode) {
    case ProgramMode::Window: OpenTopLevelWindow(w); return true;
    case ProgramMode::FullScreen: OpenFullScreenWindow(w); return true;
    case ProgramMode::Root: {
        Window id;
        std::string given;
        return FindDaemonWindow(w, id, given, failure) && AdoptWindow(w, id, given, failure);
    }
    case ProgramMode::WindowId: return AdoptWindow(w, options.windowId, options.windowIdText, failure);
    case ProgramMode::Idle: break;  // its shows open full-screen windows
    }
    failure = "--idle opens no window of its own";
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

void Remap(const SaverWindow& w)
{
    if (w.own) w.connection->x->mapRaised(w.connection->display, w.id);
}

void TakeScreenAgain(const SaverWindow& w)
{
    if (!w.own) return;
    ShowOwnColours(w);
    GrabInput(w);
}

void Raise(const SaverWindow& w)
{
    if (w.own) w.connection->x->raiseWindow(w.connection->display, w.id);
}

void DestroyOwnWindow(SaverWindow& w)
{
    if (!w.own || w.id == None) return;
    ForgetWindowErrors(*w.connection, w.id);
    w.connection->x->destroyWindow(w.connection->display, w.id);
    w.id = None;
}

void ReleaseSaverWindow(SaverWindow& w)
{
    DestroyOwnWindow(w);
    const DisplayConnection& c = *w.connection;
    if (w.blankCursor != None) c.x->freeCursor(c.display, w.blankCursor);
    if (w.privateColormap) c.x->freeColormap(c.display, w.colormap);
    w.blankCursor = None;
    w.privateColormap = false;
}
