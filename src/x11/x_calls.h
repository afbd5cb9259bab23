// The one seam between the X11 backend and Xlib: every Xlib call the backend makes goes
// through this table. RealXCalls fills it with Xlib's own functions; the in-process tests
// fill it with fakes, so the backend's glue runs with no X server. The entries that read
// the Display (the screen, the root, the screen's size) are Xlib's function forms of its
// macros, so a fake Display is never looked into.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct XCalls {
    // The connection.
    Display* (*openDisplay)(const char* name);
    int (*closeDisplay)(Display* display);
    char* (*displayName)(const char* name);
    XErrorHandler (*setErrorHandler)(XErrorHandler handler);
    int (*getErrorText)(Display* display, int code, char* text, int size);
    int (*connectionNumber)(Display* display);
    int (*sync)(Display* display, Bool discard);
    int (*flush)(Display* display);
    // Events.
    int (*pending)(Display* display);
    int (*eventsQueued)(Display* display, int mode);
    int (*nextEvent)(Display* display, XEvent* event);
    int (*ifEvent)(Display* display, XEvent* event, Bool (*matches)(Display*, XEvent*, XPointer), XPointer argument);
    KeySym (*lookupKeysym)(XKeyEvent* key, int index);
    Bool (*queryPointer)(Display* display, Window window, Window* root, Window* child, int* rootX, int* rootY,
                         int* x, int* y, unsigned int* buttons);
    // The screen.
    int (*defaultScreen)(Display* display);
    Window (*rootWindow)(Display* display, int screen);
    int (*displayWidth)(Display* display, int screen);
    int (*displayHeight)(Display* display, int screen);
    Visual* (*defaultVisual)(Display* display, int screen);
    Colormap (*defaultColormap)(Display* display, int screen);
    // Windows.
    Status (*getWindowAttributes)(Display* display, Window window, XWindowAttributes* attributes);
    Status (*getGeometry)(Display* display, Drawable drawable, Window* root, int* x, int* y, unsigned int* width,
                          unsigned int* height, unsigned int* border, unsigned int* depth);
    Window (*createWindow)(Display* display, Window parent, int x, int y, unsigned int width, unsigned int height,
                           unsigned int border, int depth, unsigned int windowClass, Visual* visual,
                           unsigned long mask, XSetWindowAttributes* attributes);
    int (*destroyWindow)(Display* display, Window window);
    int (*selectInput)(Display* display, Window window, long events);
    int (*storeName)(Display* display, Window window, const char* name);
    int (*setClassHint)(Display* display, Window window, XClassHint* hint);
    Atom (*internAtom)(Display* display, const char* name, Bool onlyIfExists);
    Status (*setWMProtocols)(Display* display, Window window, Atom* protocols, int count);
    int (*mapWindow)(Display* display, Window window);
    int (*mapRaised)(Display* display, Window window);
    int (*moveResizeWindow)(Display* display, Window window, int x, int y, unsigned int width, unsigned int height);
    int (*grabKeyboard)(Display* display, Window window, Bool ownerEvents, int pointerMode, int keyboardMode,
                        Time time);
    int (*grabPointer)(Display* display, Window window, Bool ownerEvents, unsigned int events, int pointerMode,
                       int keyboardMode, Window confineTo, Cursor cursor, Time time);
    // The cursor.
    Pixmap (*createBitmapFromData)(Display* display, Drawable drawable, const char* bits, unsigned int width,
                                   unsigned int height);
    Cursor (*createPixmapCursor)(Display* display, Pixmap shape, Pixmap mask, XColor* foreground,
                                 XColor* background, unsigned int x, unsigned int y);
    int (*freePixmap)(Display* display, Pixmap pixmap);
    int (*defineCursor)(Display* display, Window window, Cursor cursor);
    // Drawing.
    Status (*allocColor)(Display* display, Colormap colormap, XColor* colour);
    GC (*createGC)(Display* display, Drawable drawable, unsigned long mask, XGCValues* values);
    int (*freeGC)(Display* display, GC gc);
    int (*setForeground)(Display* display, GC gc, unsigned long pixel);
    int (*drawSegments)(Display* display, Drawable drawable, GC gc, XSegment* segments, int count);
    int (*fillRectangle)(Display* display, Drawable drawable, GC gc, int x, int y, unsigned int width,
                         unsigned int height);
    // Not Xlib: the pause between two tries of a grab that another client holds.
    void (*pauseMilliseconds)(int milliseconds);
};

// The table of Xlib's own functions.
XCalls RealXCalls();
