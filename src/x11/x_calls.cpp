// Xlib's functions in the seam's table.
#include "x11/x_calls.h"

#include <time.h>

namespace {

void Pause(int milliseconds)
{
    const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000L * 1000L};
    nanosleep(&pause, nullptr);
}

}  // namespace

XCalls RealXCalls()
{
    XCalls x = {};
    x.openDisplay = XOpenDisplay;
    x.closeDisplay = XCloseDisplay;
    x.displayName = XDisplayName;
    x.setErrorHandler = XSetErrorHandler;
    x.getErrorText = XGetErrorText;
    x.connectionNumber = XConnectionNumber;
    x.sync = XSync;
    x.flush = XFlush;
    x.pending = XPending;
    x.eventsQueued = XEventsQueued;
    x.nextEvent = XNextEvent;
    x.ifEvent = XIfEvent;
    x.lookupKeysym = XLookupKeysym;
    x.queryPointer = XQueryPointer;
    x.defaultScreen = XDefaultScreen;
    x.rootWindow = XRootWindow;
    x.displayWidth = XDisplayWidth;
    x.displayHeight = XDisplayHeight;
    x.defaultVisual = XDefaultVisual;
    x.defaultColormap = XDefaultColormap;
    x.getWindowAttributes = XGetWindowAttributes;
    x.getGeometry = XGetGeometry;
    x.createWindow = XCreateWindow;
    x.destroyWindow = XDestroyWindow;
    x.selectInput = XSelectInput;
    x.storeName = XStoreName;
    x.setClassHint = XSetClassHint;
    x.internAtom = XInternAtom;
    x.setWMProtocols = XSetWMProtocols;
    x.mapWindow = XMapWindow;
    x.mapRaised = XMapRaised;
    x.moveResizeWindow = XMoveResizeWindow;
    x.grabKeyboard = XGrabKeyboard;
    x.grabPointer = XGrabPointer;
    x.createBitmapFromData = XCreateBitmapFromData;
    x.createPixmapCursor = XCreatePixmapCursor;
    x.freePixmap = XFreePixmap;
    x.defineCursor = XDefineCursor;
    x.allocColor = XAllocColor;
    x.createGC = XCreateGC;
    x.freeGC = XFreeGC;
    x.setForeground = XSetForeground;
    x.drawSegments = XDrawSegments;
    x.fillRectangle = XFillRectangle;
    x.pauseMilliseconds = Pause;
    return x;
}
