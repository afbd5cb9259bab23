// The fake X server's answers and its record.
#include <gtest/gtest.h>

#include "fake_xlib.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Answers the X11 backend's Xlib calls from the fields of a FakeX and writes many of the requests
// to that object's log as text, so no server is needed. Constructing a FakeX makes it `current`,
// and the entries that FakeXCalls puts in the call table reach it through F(), so it has to live
// as long as calls are made. Events come out of its queue, which tests can fill with the builders
// at the end, KeyPressOf to SaverNoticeOf. Sync and flush mark the end of a frame and let a test
// act there.
FakeX* current;
// Only its address is used, as the Display pointer; nothing here reads the byte.
char displayToken;
// The id the next created window gets. Each FakeX restarts it at kFirstOwnWindow, so ids in the
// log do not depend on earlier tests.
Window nextOwnWindow;

FakeX& F()
{
    if (current == nullptr) ADD_FAILURE() << "an Xlib call without a FakeX";
    return *current;
}

// Gives ids the form they have in log entries: 0x41 becomes "0x41". Count compares whole entries,
// so a change of form here breaks the tests' expected strings.
std::string Hex(unsigned long id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

std::string Area(int x, int y, unsigned int w, unsigned int h)
{
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
}

void Log(const std::string& entry) { F().log.push_back(entry); }

// The end of a frame's requests: the test's hook sees how many frames are drawn.
void FrameFlushed()
{
    FakeX& f = F();
    // The count is of whole frames since the FakeX was made, by integer division: a flush halfway
    // through the third batch still reports 2. A flush before any drawing reports nothing, and the
    // same number can come more than once.
    if (f.afterFrame && f.drawCalls > 0) f.afterFrame(f.drawCalls / kFrameBatchCount);
}

// Only the backend's wait for its window's MapNotify: it is mapped at once.
int IfEvent(Display* d, XEvent* event, Bool (*matches)(Display*, XEvent*, XPointer), XPointer argument)
{
    *event = {};
    // The queue is left alone: the event is made on the spot for the window created last, so a
    // window must have been created first. Running the caller's own predicate on it checks that it
    // would pick out this event.
    event->type = MapNotify;
    event->xmap.window = F().lastMade;
    EXPECT_TRUE(matches(d, event, argument));
    return 0;
}

Bool QueryPointer(Display*, Window, Window* root, Window* child, int* rootX, int* rootY, int* x, int* y,
                  unsigned int* buttons)
{
    *root = kFakeRoot;
    *child = None;
    *rootX = *x = F().pointerX;
    *rootY = *y = F().pointerY;
    *buttons = 0;
    return True;
}

Status GetWindowAttributes(Display*, Window window, XWindowAttributes* attributes)
{
    const auto found = F().windows.find(window);
    // Zero is Xlib's failure status. CreateWindow does not enter its windows in this map;
    // AddWindow does.
    if (found == F().windows.end()) return 0;
    *attributes = found->second;
    return 1;
}

// The root's geometry: the screen's size now.
Status GetGeometry(Display*, Drawable, Window* root, int* x, int* y, unsigned int* width, unsigned int* height,
                   unsigned int* border, unsigned int* depth)
{
    *root = kFakeRoot;
    *x = *y = 0;
    *width = F().screenWidth;
    *height = F().screenHeight;
    *border = 0;
    *depth = 24;
    return 1;
}

// Logged as "create [over screen] AREA [on screen N]", the screen when it is not the first.
Window CreateWindow(Display*, Window parent, int, int, unsigned int width, unsigned int height, unsigned int, int,
                    unsigned int, Visual*, unsigned long mask, XSetWindowAttributes* attributes)
{
    EXPECT_GE(parent, kFakeRoot);
    // Roots have consecutive ids, screen n's being kFakeRoot + n, as the rootWindow entry hands
    // them out. That makes parent - kFakeRoot the screen number below.
    EXPECT_LT(parent, kFakeRoot + F().screenCount);
    // A real server refuses a window with BadMatch if its visual differs from the parent's and no
    // colormap is given, so the mask must name one.
    EXPECT_TRUE(mask & CWColormap);
    F().lastMade = nextOwnWindow++;
    // The requested position is not recorded: the area is logged at 0,0. An 800 by 600
    // override-redirect window on the second screen reads "create over screen 0,0 800x600 on
    // screen 1".
    std::string entry =
        std::string(attributes->override_redirect ? "create over screen " : "create ") + Area(0, 0, width, height);
    if (parent != kFakeRoot) entry += " on screen " + std::to_string(parent - kFakeRoot);
    Log(entry);
    return F().lastMade;
}

// Atoms by name, WM_DELETE_WINDOW's known to the tests.
std::map<std::string, Atom> atoms;
// Searches by value, since the map is keyed by name. An atom that was not interned here, such as a
// predefined one, comes out as "?".
std::string AtomName(Atom atom)
{
    for (const auto& named : atoms)
        if (named.second == atom) return named.first;
    return "?";
}

Atom InternAtom(Display*, const char* name, Bool)
{
    // A name gets its number at its first use and keeps it. The map only grows during a test, so
    // numbers counted from its size do not repeat. The only-if-exists argument is ignored.
    if (atoms.count(name) == 0)
        atoms[name] = std::strcmp(name, "WM_DELETE_WINDOW") == 0 ? kDeleteWindowAtom : 1000 + atoms.size();
    return atoms[name];
}

int ChangeProperty(Display*, Window window, Atom property, Atom type, int format, int mode, const unsigned char* data,
                   int elements)
{
    EXPECT_EQ(mode, PropModeReplace);
    // Properties are filed under the window and "NAME TYPE", the form that GetWindowProperty and
    // DeleteProperty take apart again.
    const auto key = std::make_pair(window, AtomName(property) + " " + AtomName(type));
    if (format == 8)
        F().textProperties[key] = std::string(reinterpret_cast<const char*>(data), elements);
    else if (format == 32) {
        // Xlib passes format 32 data as an array of long even where long has 64 bits. Reading it
        // as 32-bit integers would split each item in two there.
        const long* items = reinterpret_cast<const long*>(data);
        F().numberProperties[key] = std::vector<long>(items, items + elements);
    } else
        ADD_FAILURE() << "format " << format;
    return 0;
}

// A 32-bit property set before, by whatever name its type has; the items handed out as longs,
// as Xlib does, in memory that the caller frees.
int GetWindowProperty(Display*, Window window, Atom property, long, long, Bool, Atom, Atom* type, int* format,
                      unsigned long* items, unsigned long* left, unsigned char** data)
{
    *type = None;
    *format = 0;
    *items = *left = 0;
    *data = nullptr;
    // The space ends the name, so that looking for "A" does not also find "AB". rfind(name, 0) ==
    // 0 below means "starts with".
    const std::string name = AtomName(property) + " ";
    for (const auto& p : F().numberProperties) {
        if (p.first.first != window || p.first.second.rfind(name, 0) != 0) continue;
        *type = InternAtom(nullptr, p.first.second.substr(name.size()).c_str(), False);
        *format = 32;
        *items = p.second.size();
        // Has to come from malloc, because the freeData entry releases it with free. The extra
        // item keeps the size above zero for an empty property, so that its data pointer is not
        // null.
        long* copy = static_cast<long*>(std::malloc(sizeof(long) * (p.second.size() + 1)));
        std::copy(p.second.begin(), p.second.end(), copy);
        *data = reinterpret_cast<unsigned char*>(copy);
    }
    // A missing property is a success too, as in Xlib: the caller tells it by the type None and
    // the null data.
    return Success;
}

int DeleteProperty(Display*, Window window, Atom property)
{
    const std::string name = AtomName(property) + " ";
    auto& properties = F().numberProperties;
    // erase returns the following entry; stepping on from an erased one would use a dead iterator.
    // Only format 32 properties are removed, the text ones stay.
    for (auto p = properties.begin(); p != properties.end();)
        p = p->first.first == window && p->first.second.rfind(name, 0) == 0 ? properties.erase(p) : std::next(p);
    // Logged whether or not there was anything to remove.
    Log("delete " + AtomName(property) + " on " + Hex(window));
    return 0;
}

// --idle's wait between shows: the next notice of the server's saver, or the test's end.
int WaitForEvents(pollfd* fds, nfds_t count, int timeout)
{
    FakeX& f = F();
    f.idleWaitTimeouts.push_back(timeout);
    // The hook gets the number of this wait, starting at 1. If it queues an event itself, the wait
    // ends with that event and the next saver notice is kept for a later wait.
    if (f.beforeNotice) f.beforeNotice(static_cast<int>(f.idleWaitTimeouts.size()));
    if (!f.queue.empty()) return 1;
    if (f.saverNotices.empty()) {
        // With the notices used up, the program gets the signal that would stop it outside a test.
        // Its handler must be installed by then, as the default action would end the test process.
        // The poll with timeout 0 reports what is ready without blocking.
        kill(getpid(), SIGTERM);
        return poll(fds, count, 0);
    }
    // One notice for each wait, so the program handles a change of state before the next one
    // arrives.
    f.queue.push_back(SaverNoticeOf(f.saverNotices.front()));
    f.saverNotices.pop_front();
    return 1;
}

int QueryColors(Display*, Colormap, XColor* colours, int count)
{
    for (int i = 0; i < count; ++i) {
        const auto shared = F().sharedCells.find(colours[i].pixel);
        if (shared != F().sharedCells.end()) {
            colours[i] = shared->second;
        } else {
            // Cells that are not shared read as a middle grey.
            colours[i].red = colours[i].green = colours[i].blue = 0x8080;
        }
        // Copying a shared cell above also overwrote the pixel, so it is set again. Using i
        // presumes that the caller asks for pixels 0 to count - 1 in order.
        colours[i].pixel = static_cast<unsigned long>(i);
    }
    return 0;
}

int GrabKeyboard(Display*, Window, Bool, int, int, Time)
{
    // Counts refused attempts, not time: with 2, the first two calls fail unlogged and the third
    // gets the keyboard.
    if (F().keyboardHeldFor > 0) {
        --F().keyboardHeldFor;
        return AlreadyGrabbed;
    }
    Log("grab keyboard");
    return GrabSuccess;
}

// A pixel value that shows the colour: 0xRRGGBB; once the colours run out, only the pixel
// of a shared cell of exactly that colour.
Status AllocColor(Display*, Colormap, XColor* colour)
{
    if (F().coloursRunOut) {
        // Channels have 16 bits but are compared by their high bytes, so 0x12FF and 0x1200 count
        // as the same.
        for (const auto& cell : F().sharedCells)
            if (cell.second.red >> 8 == colour->red >> 8 && cell.second.green >> 8 == colour->green >> 8 &&
                cell.second.blue >> 8 == colour->blue >> 8) {
                colour->pixel = cell.first;
                return 1;
            }
        return 0;
    }
    // Red 0x1234, green 0x5678 and blue 0x9ABC give 0x12569A. The layout agrees with the masks of
    // trueColour.
    colour->pixel = (colour->red >> 8 << 16) | (colour->green >> 8 << 8) | colour->blue >> 8;
    return 1;
}

// Starts from zeroes, so a field that a builder does not set reads as 0.
XEvent EventOf(int type)
{
    XEvent event = {};
    event.type = type;
    event.xany.display = FakeDisplay();
    return event;
}

}  // namespace

FakeX::FakeX()
{
    EXPECT_EQ(current, nullptr) << "one FakeX at a time";
    current = this;
    nextOwnWindow = kFirstOwnWindow;
    atoms.clear();
    trueColour.c_class = TrueColor;
    trueColour.red_mask = 0xFF0000;
    trueColour.green_mask = 0x00FF00;
    trueColour.blue_mask = 0x0000FF;
    pseudoColour.c_class = PseudoColor;
    pseudoColour.map_entries = 256;
    // Size and visual are fixed here for GetWindowAttributes. A later change of screenWidth shows
    // in GetGeometry and displayWidth, but not in this entry. The entry points into this object,
    // so a copied FakeX would still refer to the first one's visual.
    AddWindow(kFakeRoot, screenWidth, screenHeight, &trueColour);
    AddWindow(kOtherWindow, 400, 300, &trueColour);
}

FakeX::~FakeX() { current = nullptr; }

int FakeX::Count(const std::string& entry) const
{
    int n = 0;
    for (const std::string& e : log) n += e == entry;
    return n;
}

// Plays the server's error report by calling the handler last set through the table, at once and
// on this thread. Without one the assertion fails and the function returns.
void FakeX::ReportError(unsigned char code, XID resource, unsigned char request)
{
    ASSERT_NE(errorHandler, nullptr);
    XErrorEvent error = {};
    error.type = 0;
    error.display = FakeDisplay();
    error.resourceid = resource;
    error.error_code = code;
    error.request_code = request;
    errorHandler(FakeDisplay(), &error);
}

void FakeX::AddWindow(Window id, int width, int height, Visual* visual, int windowClass)
{
    XWindowAttributes attributes = {};
    attributes.width = width;
    attributes.height = height;
    attributes.visual = visual;
    // Differs from the default colormap, 0x20, and from a created one, 0x22, so a log entry shows
    // which of the three was used.
    attributes.colormap = 0x21;
    attributes.c_class = windowClass;
    windows[id] = attributes;
}

// Every entry replaced: a real Xlib call on the fake Display would crash.
XCalls FakeXCalls()
{
    // The entries capture nothing and look up the FakeX at each call, so one table can serve one
    // FakeX after another.
    XCalls x;
    x.openDisplay = [](const char*) { return F().displayOpens ? FakeDisplay() : nullptr; };
    x.closeDisplay = [](Display*) {
        Log("close display");
        return 0;
    };
    x.displayName = [](const char*) { return const_cast<char*>(F().displayName.c_str()); };
    x.setErrorHandler = [](XErrorHandler handler) {
        F().errorHandler = handler;
        return XErrorHandler();
    };
    x.setIOErrorHandler = [](XIOErrorHandler handler) {
        F().ioErrorHandler = handler;
        return XIOErrorHandler();
    };
    x.getErrorText = [](Display*, int code, char* text, int size) {
        std::snprintf(text, size, "%s", code == BadMatch ? "BadMatch" : "BadSomething");
        return 0;
    };
    x.connectionNumber = [](Display*) { return -1; };  // poll() passes over it
    x.sync = [](Display*, Bool) {
        ++F().syncs;
        FrameFlushed();
        return 0;
    };
    x.flush = [](Display*) {
        ++F().flushes;
        FrameFlushed();
        return 0;
    };

    x.pending = [](Display*) { return static_cast<int>(F().queue.size()); };
    x.eventsQueued = [](Display*, int) { return static_cast<int>(F().queue.size()); };
    // Does not block as Xlib does: the queue must not be empty, so callers ask pending or
    // eventsQueued first.
    x.nextEvent = [](Display*, XEvent* event) {
        *event = F().queue.front();
        F().queue.pop_front();
        return 0;
    };
    x.ifEvent = IfEvent;
    // The fake keycode is the key symbol itself, as KeyPressOf stores it. Only the unshifted index
    // 0 has a symbol.
    x.lookupKeysym = [](XKeyEvent* key, int index) { return index == 0 ? KeySym(key->keycode) : NoSymbol; };
    x.queryPointer = QueryPointer;

    x.screenCount = [](Display*) { return F().screenCount; };
    x.defaultScreen = [](Display*) { return F().defaultScreen; };
    x.rootWindow = [](Display*, int screen) {
        EXPECT_GE(screen, 0);
        EXPECT_LT(screen, F().screenCount);
        return kFakeRoot + static_cast<Window>(screen);
    };
    x.displayWidth = [](Display*, int) { return F().screenWidth; };
    x.displayHeight = [](Display*, int) { return F().screenHeight; };
    x.defaultVisual = [](Display*, int) { return F().defaultVisual; };
    x.defaultColormap = [](Display*, int) { return Colormap(0x20); };

    x.getWindowAttributes = GetWindowAttributes;
    x.getGeometry = GetGeometry;
    x.createWindow = CreateWindow;
    x.destroyWindow = [](Display*, Window window) {
        Log("destroy " + Hex(window));
        return 0;
    };
    x.selectInput = [](Display*, Window, long) { return 0; };
    x.storeName = [](Display*, Window, const char* name) {
        Log(std::string("title ") + name);
        return 0;
    };
    x.setClassHint = [](Display*, Window window, XClassHint* hint) {
        F().textProperties[{window, "WM_CLASS"}] = std::string(hint->res_name) + "," + hint->res_class;
        return 0;
    };
    x.internAtom = InternAtom;
    x.changeProperty = ChangeProperty;
    x.setWMProtocols = [](Display*, Window, Atom*, int) { return Status(1); };
    x.mapWindow = [](Display*, Window) {
        Log("map");
        return 0;
    };
    x.mapRaised = [](Display*, Window) {
        Log("map raised");
        return 0;
    };
    x.raiseWindow = [](Display*, Window window) {
        Log("raise " + Hex(window));
        return 0;
    };
    x.moveResizeWindow = [](Display*, Window window, int left, int top, unsigned int width, unsigned int height) {
        Log("move-resize " + Hex(window) + " " + Area(left, top, width, height));
        return 0;
    };
    x.grabKeyboard = GrabKeyboard;
    x.grabPointer = [](Display*, Window, Bool, unsigned int, int, int, Window, Cursor, Time) {
        Log("grab pointer");
        return GrabSuccess;
    };

    x.createBitmapFromData = [](Display*, Drawable, const char*, unsigned int, unsigned int) { return Pixmap(0x40); };
    x.createPixmapCursor = [](Display*, Pixmap, Pixmap, XColor*, XColor*, unsigned int, unsigned int) {
        return Cursor(0x41);
    };
    x.freePixmap = [](Display*, Pixmap) { return 0; };
    x.freeCursor = [](Display*, Cursor cursor) {
        Log("free cursor " + Hex(cursor));
        return 0;
    };
    x.defineCursor = [](Display*, Window window, Cursor cursor) {
        Log("cursor " + Hex(cursor) + " on " + Hex(window));
        return 0;
    };

    x.createColormap = [](Display*, Window, Visual*, int) {
        Log("create colormap");
        return Colormap(0x22);
    };
    x.installColormap = [](Display*, Colormap colormap) {
        Log("install colormap " + Hex(colormap));
        return 0;
    };
    x.freeColormap = [](Display*, Colormap colormap) {
        Log("free colormap " + Hex(colormap));
        return 0;
    };
    x.allocColor = AllocColor;
    x.queryColors = QueryColors;
    x.createGC = [](Display*, Drawable, unsigned long, XGCValues*) {
        Log("create gc");
        // The address just past the token: not null, different from the display's, and never
        // dereferenced here.
        return reinterpret_cast<GC>(&displayToken + 1);
    };
    x.freeGC = [](Display*, GC) {
        Log("free gc");
        return 0;
    };
    x.setForeground = [](Display*, GC, unsigned long) { return 0; };
    x.drawSegments = [](Display*, Drawable, GC, XSegment*, int) {
        // Counted instead of logged; FrameFlushed turns the count into frames.
        ++F().drawCalls;
        return 0;
    };
    x.fillRectangle = [](Display*, Drawable, GC, int left, int top, unsigned int width, unsigned int height) {
        Log("fill " + Area(left, top, width, height));
        return 0;
    };
    // Returns at once, so waits in the backend cost the tests no time.
    x.pauseMilliseconds = [](int) { ++F().pauses; };
    x.getWindowProperty = GetWindowProperty;
    x.deleteProperty = DeleteProperty;
    x.freeData = [](void* data) {
        std::free(data);
        return 0;
    };
    x.getScreenSaver = [](Display*, int* timeout, int* interval, int* blanking, int* exposures) {
        // Shares its four values with setScreenSaver, so a program that saves, changes and
        // restores the settings reads back what it set.
        const int* s = F().saverSettings;
        *timeout = s[0];
        *interval = s[1];
        *blanking = s[2];
        *exposures = s[3];
        return 0;
    };
    x.setScreenSaver = [](Display*, int timeout, int interval, int blanking, int exposures) {
        int* s = F().saverSettings;
        s[0] = timeout;
        s[1] = interval;
        s[2] = blanking;
        s[3] = exposures;
        Log("saver settings " + std::to_string(timeout) + " " + std::to_string(interval) + " " +
            std::to_string(blanking) + " " + std::to_string(exposures));
        return 0;
    };
    x.screenSaverQueryExtension = [](Display*, int* eventBase, int* errorBase) {
        *eventBase = kSaverEventBase;
        *errorBase = 180;
        return F().screenSaverExtension ? True : False;
    };
    x.screenSaverQueryInfo = [](Display*, Drawable drawable, XScreenSaverInfo* info) {
        EXPECT_EQ(drawable, kFakeRoot);
        *info = {};
        info->state = F().saverOn ? ScreenSaverOn : ScreenSaverOff;
        return Status(1);
    };
    x.screenSaverSelectInput = [](Display*, Drawable root, unsigned long events) {
        // Any mask but exactly ScreenSaverNotifyMask, 0 included, is logged as switching the
        // notices off.
        Log(std::string(events == ScreenSaverNotifyMask ? "saver notices on " : "no saver notices on ") + Hex(root));
    };
    x.waitForEvents = WaitForEvents;
    return x;
}

Display* FakeDisplay() { return reinterpret_cast<Display*>(&displayToken); }

XEvent KeyPressOf(KeySym symbol)
{
    XEvent event = EventOf(KeyPress);
    event.xkey.keycode = static_cast<unsigned int>(symbol);
    return event;
}

XEvent ButtonPressAt(int x, int y)
{
    XEvent event = EventOf(ButtonPress);
    event.xbutton.button = Button1;
    event.xbutton.x_root = x;
    event.xbutton.y_root = y;
    return event;
}

XEvent MotionTo(int x, int y)
{
    XEvent event = EventOf(MotionNotify);
    event.xmotion.x_root = x;
    event.xmotion.y_root = y;
    return event;
}

XEvent ExposeOf(Window window, int x, int y, int width, int height)
{
    XEvent event;
    // Filled by position, in the order of Xlib's struct. The last 0 is the count: no more
    // exposures follow.
    event.xexpose = {Expose, 0, False, FakeDisplay(), window, x, y, width, height, 0};
    return event;
}

XEvent ConfigureOf(Window window, int width, int height, int x, int y)
{
    XEvent event;
    // The struct wants x and y before the size, the reverse of this function's parameters. The
    // window stands twice, as the one reporting and the one changed.
    event.xconfigure = {ConfigureNotify, 0, False, FakeDisplay(), window, window, x, y, width, height, 0, None, False};
    return event;
}

XEvent ClientMessageOf(Window window, Atom protocol)
{
    XEvent event = EventOf(ClientMessage);
    event.xclient.window = window;
    event.xclient.format = 32;
    // A window manager's protocol message carries the protocol's atom in the first item. The
    // message type stays 0.
    event.xclient.data.l[0] = static_cast<long>(protocol);
    return event;
}

XEvent DestroyOf(Window window)
{
    XEvent event = EventOf(DestroyNotify);
    event.xdestroywindow.event = window;
    event.xdestroywindow.window = window;
    return event;
}

XEvent UnmapOf(Window window)
{
    XEvent event = EventOf(UnmapNotify);
    event.xunmap.event = window;
    event.xunmap.window = window;
    return event;
}

XEvent MapOf(Window window)
{
    XEvent event = EventOf(MapNotify);
    event.xmap.event = window;
    event.xmap.window = window;
    return event;
}

XEvent VisibilityOf(Window window, int state)
{
    XEvent event = EventOf(VisibilityNotify);
    event.xvisibility.window = window;
    event.xvisibility.state = state;
    return event;
}

XEvent SaverNoticeOf(int state)
{
    XEvent event = {};
    XScreenSaverNotifyEvent notice = {};
    // Extension events are numbered from the base that screenSaverQueryExtension reports, so both
    // must use kSaverEventBase.
    notice.type = kSaverEventBase + ScreenSaverNotify;
    notice.display = FakeDisplay();
    notice.window = notice.root = kFakeRoot;
    notice.state = state;
    static_assert(sizeof notice <= sizeof event, "a notice is an event");
    // The notice is not a member of the XEvent union, so its bytes are copied in; the receiver
    // reads them back as an XScreenSaverNotifyEvent.
    std::memcpy(&event, &notice, sizeof notice);
    return event;
}

ProgramOptions OptionsOf(std::vector<const char*> args)
{
    // Takes the place of argv[0], so tests list only the arguments after the program's name.
    args.insert(args.begin(), "brimblet");
    const OptionsResult parsed = ParseProgramOptions(static_cast<int>(args.size()), args.data());
    // A refused command line fails the test with the parser's message, but the options are still
    // returned and the test goes on.
    EXPECT_EQ(parsed.verdict, OptionsVerdict::Run) << parsed.message;
    return parsed.options;
}
