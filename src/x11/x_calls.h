// The one seam between the X11 backend and Xlib: every Xlib call the backend makes goes
// through this table. A table made as XCalls() holds Xlib's own functions; the in-process
// tests put fakes in every entry, so the backend's glue runs with no X server. The entries
// that read the Display (the screen, the root, the screen's size) are Xlib's function forms
// of its macros, so a fake Display is never looked into.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <poll.h>

// Not Xlib: sleeps for that long.
void PauseMilliseconds(int milliseconds);

// Each entry is a plain function pointer with a default member initializer, so a fresh table works
// at once and a test replaces an entry by assigning to it. The signatures must match the functions
// they default to, because no cast hides a difference. OpenConnection keeps only the table's
// address in DisplayConnection, and the error handler and CloseConnection call through it later,
// so the table must outlive the connection.
struct XCalls {
    // The connection.
    Display* (*openDisplay)(const char* name) = XOpenDisplay;
    // Xlib syncs once more while closing, so late errors can still reach the handler;
    // CloseConnection therefore clears the recording pointer only after this call.
    int (*closeDisplay)(Display* display) = XCloseDisplay;
    char* (*displayName)(const char* name) = XDisplayName;
    // One handler serves the whole process. It runs in the middle of other Xlib calls and must
    // send no requests itself, which is why RecordError only notes what happened.
    XErrorHandler (*setErrorHandler)(XErrorHandler handler) = XSetErrorHandler;
    XIOErrorHandler (*setIOErrorHandler)(XIOErrorHandler handler) = XSetIOErrorHandler;
    int (*getErrorText)(Display* display, int code, char* text, int size) = XGetErrorText;
    // The descriptor to poll. Events that Xlib has already read into its queue no longer make it
    // readable, so the queue has to be looked at before waiting on it.
    int (*connectionNumber)(Display* display) = XConnectionNumber;
    // Returns once the server has handled all earlier requests, with their errors already given to
    // the handler; the error check rests on this. False for `discard` keeps the queued events,
    // True would throw them away.
    int (*sync)(Display* display, Bool discard) = XSync;
    int (*flush)(Display* display) = XFlush;
    // Events.
    int (*pending)(Display* display) = XPending;
    int (*eventsQueued)(Display* display, int mode) = XEventsQueued;
    int (*nextEvent)(Display* display, XEvent* event) = XNextEvent;
    // Blocks until `matches` accepts an event and leaves the others queued in their order. The
    // predicate runs inside Xlib and must not call back into it.
    int (*ifEvent)(Display* display, XEvent* event, Bool (*matches)(Display*, XEvent*, XPointer),
                   XPointer argument) = XIfEvent;
    KeySym (*lookupKeysym)(XKeyEvent* key, int index) = XLookupKeysym;
    Bool (*queryPointer)(Display* display, Window window, Window* root, Window* child, int* rootX, int* rootY, int* x,
                         int* y, unsigned int* buttons) = XQueryPointer;
    // The screens.
    int (*screenCount)(Display* display) = XScreenCount;
    int (*defaultScreen)(Display* display) = XDefaultScreen;
    Window (*rootWindow)(Display* display, int screen) = XRootWindow;
    int (*displayWidth)(Display* display, int screen) = XDisplayWidth;
    int (*displayHeight)(Display* display, int screen) = XDisplayHeight;
    Visual* (*defaultVisual)(Display* display, int screen) = XDefaultVisual;
    Colormap (*defaultColormap)(Display* display, int screen) = XDefaultColormap;
    // Windows.
    Status (*getWindowAttributes)(Display* display, Window window,
                                  XWindowAttributes* attributes) = XGetWindowAttributes;
    Status (*getGeometry)(Display* display, Drawable drawable, Window* root, int* x, int* y, unsigned int* width,
                          unsigned int* height, unsigned int* border, unsigned int* depth) = XGetGeometry;
    // The id comes back before the server has seen the request, so a refusal shows up only later,
    // as an error; bracket the call with BeginErrorCheck and EndErrorCheckFailed to learn of it at
    // once.
    Window (*createWindow)(Display* display, Window parent, int x, int y, unsigned int width, unsigned int height,
                           unsigned int border, int depth, unsigned int windowClass, Visual* visual, unsigned long mask,
                           XSetWindowAttributes* attributes) = XCreateWindow;
    int (*destroyWindow)(Display* display, Window window) = XDestroyWindow;
    int (*selectInput)(Display* display, Window window, long events) = XSelectInput;
    int (*storeName)(Display* display, Window window, const char* name) = XStoreName;
    int (*setClassHint)(Display* display, Window window, XClassHint* hint) = XSetClassHint;
    Atom (*internAtom)(Display* display, const char* name, Bool onlyIfExists) = XInternAtom;
    Status (*setWMProtocols)(Display* display, Window window, Atom* protocols, int count) = XSetWMProtocols;
    int (*mapWindow)(Display* display, Window window) = XMapWindow;
    int (*mapRaised)(Display* display, Window window) = XMapRaised;
    int (*raiseWindow)(Display* display, Window window) = XRaiseWindow;
    // `elements` counts items, not bytes, and format 32 means an array of C longs: two items take
    // 16 bytes in memory where a long has 8.
    int (*changeProperty)(Display* display, Window window, Atom property, Atom type, int format, int mode,
                          const unsigned char* data, int elements) = XChangeProperty;
    // Success is 0 here, the reverse of the Status entries. `offset` and `length` count 32-bit
    // units, so a length of 4 fetches at most 16 bytes. The data returned must be released with
    // freeData.
    int (*getWindowProperty)(Display* display, Window window, Atom property, long offset, long length, Bool remove,
                             Atom type, Atom* typeFound, int* format, unsigned long* items, unsigned long* bytesLeft,
                             unsigned char** data) = XGetWindowProperty;
    int (*deleteProperty)(Display* display, Window window, Atom property) = XDeleteProperty;
    int (*freeData)(void* data) = XFree;
    int (*moveResizeWindow)(Display* display, Window window, int x, int y, unsigned int width,
                            unsigned int height) = XMoveResizeWindow;
    // The result is a grab status in which GrabSuccess is 0; a grab held by another client is
    // reported there and raises no X error.
    int (*grabKeyboard)(Display* display, Window window, Bool ownerEvents, int pointerMode, int keyboardMode,
                        Time time) = XGrabKeyboard;
    int (*grabPointer)(Display* display, Window window, Bool ownerEvents, unsigned int events, int pointerMode,
                       int keyboardMode, Window confineTo, Cursor cursor, Time time) = XGrabPointer;
    // The cursor.
    Pixmap (*createBitmapFromData)(Display* display, Drawable drawable, const char* bits, unsigned int width,
                                   unsigned int height) = XCreateBitmapFromData;
    Cursor (*createPixmapCursor)(Display* display, Pixmap shape, Pixmap mask, XColor* foreground, XColor* background,
                                 unsigned int x, unsigned int y) = XCreatePixmapCursor;
    int (*freePixmap)(Display* display, Pixmap pixmap) = XFreePixmap;
    int (*defineCursor)(Display* display, Window window, Cursor cursor) = XDefineCursor;
    int (*freeCursor)(Display* display, Cursor cursor) = XFreeCursor;
    // Colours.
    Colormap (*createColormap)(Display* display, Window window, Visual* visual, int alloc) = XCreateColormap;
    int (*installColormap)(Display* display, Colormap colormap) = XInstallColormap;
    int (*freeColormap)(Display* display, Colormap colormap) = XFreeColormap;
    // Overwrites the XColor with the pixel and the colour really obtained; 0 means that no cell
    // could be had.
    Status (*allocColor)(Display* display, Colormap colormap, XColor* colour) = XAllocColor;
    int (*queryColors)(Display* display, Colormap colormap, XColor* colours, int count) = XQueryColors;
    // Drawing.
    GC (*createGC)(Display* display, Drawable drawable, unsigned long mask, XGCValues* values) = XCreateGC;
    int (*freeGC)(Display* display, GC gc) = XFreeGC;
    int (*setForeground)(Display* display, GC gc, unsigned long pixel) = XSetForeground;
    // XSegment holds 16-bit coordinates, so values outside -32768 to 32767 must be clipped before
    // they are stored.
    int (*drawSegments)(Display* display, Drawable drawable, GC gc, XSegment* segments, int count) = XDrawSegments;
    int (*fillRectangle)(Display* display, Drawable drawable, GC gc, int x, int y, unsigned int width,
                         unsigned int height) = XFillRectangle;
    // The server's screen-saver timer (the core protocol's settings, MIT-SCREEN-SAVER's
    // state and notices, libXss).
    int (*getScreenSaver)(Display* display, int* timeout, int* interval, int* preferBlanking,
                          int* allowExposures) = XGetScreenSaver;
    // These settings belong to the server and stay after the client disconnects, so whoever
    // changes them needs the values from getScreenSaver to put them back. A timeout of 0 turns the
    // timer off.
    int (*setScreenSaver)(Display* display, int timeout, int interval, int preferBlanking,
                          int allowExposures) = XSetScreenSaver;
    // The server assigns the extension's event numbers at run time: a notice arrives with the type
    // `eventBase` + ScreenSaverNotify.
    Bool (*screenSaverQueryExtension)(Display* display, int* eventBase, int* errorBase) = XScreenSaverQueryExtension;
    Status (*screenSaverQueryInfo)(Display* display, Drawable drawable, XScreenSaverInfo* info) = XScreenSaverQueryInfo;
    void (*screenSaverSelectInput)(Display* display, Drawable root, unsigned long events) = XScreenSaverSelectInput;
    // Not Xlib: the pause between two tries of a grab that another client holds.
    void (*pauseMilliseconds)(int milliseconds) = PauseMilliseconds;
    // Not Xlib: --idle's wait for the connection and the signal pipe between shows (poll),
    // which the tests answer with the server's notices.
    int (*waitForEvents)(pollfd* fds, nfds_t count, int timeoutMilliseconds) = poll;
};
