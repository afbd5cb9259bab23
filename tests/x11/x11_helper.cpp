// brimblet-x11-helper: the X half of the Linux end-to-end tests (tests/e2e/x11.sh). Each
// call does one thing on the display in DISPLAY and exits; what it makes outlives it
// (close-down mode RetainPermanent) until another call or the server's end takes it away.
//
//   create WxH [RRGGBB] [private-colormap | full-colormap]
//                         a mapped top-level window at 0,0 with that background (default
//                         black), with a colormap of its own when asked: with every cell
//                         free, or with every cell but the background's taken read-write;
//                         prints its id in 0x-hex
//   resize ID WxH         resizes the window and waits until the server has done it
//   destroy ID            destroys the window
//   unmap ID              unmaps the window
//   close ID              sends it WM_DELETE_WINDOW, as a window manager's close box does
//   grabbed               exit 0 when another client holds the keyboard grab, else 1
//   hold-grab MS          holds the keyboard grab for MS milliseconds, as a menu would;
//                         prints "held" once it holds it
//   fill-colormap         allocates every free cell of the default colormap; prints how
//                         many it took
//   reset-idle MS         resets the server's idle time (XResetScreenSaver) every 100 ms
//                         for MS milliseconds, as a video player does
//   suspend-saver MS      holds the server's screen saver off (XScreenSaverSuspend) for MS
//                         milliseconds, as an SDL game or a browser's video does; prints
//                         "suspended" once the server has it
//   saver-settings        the server's screen-saver settings (XGetScreenSaver): "TIMEOUT
//                         INTERVAL PREFER-BLANKING ALLOW-EXPOSURES"
//   wheel                 the hue wheel the bees are drawn in, one R,G,B line per entry
//
// Exit status: 0 on success, 1 when the display or the window is not there, 2 on a bad
// command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "flight/colour_wheel.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

Display* display;
bool errorSeen;

int NoteError(Display*, XErrorEvent*)
{
    errorSeen = true;
    return 0;
}

int Usage()
{
    std::fputs(
        "usage: brimblet-x11-helper create WxH [RRGGBB] [private-colormap | full-colormap] |\n"
        "                           resize ID WxH | destroy ID | unmap ID | close ID | grabbed | hold-grab MS |\n"
        "                           fill-colormap | reset-idle MS | suspend-saver MS | saver-settings | wheel\n",
        stderr);
    return 2;
}

bool ParseSize(const char* text, unsigned& width, unsigned& height)
{
    return std::sscanf(text, "%ux%u", &width, &height) == 2 && width > 0 && height > 0;
}

Window ParseWindow(const char* text) { return std::strtoul(text, nullptr, 0); }

// Synced, so that a failure shows in the exit status.
int Done()
{
    XSync(display, False);
    return errorSeen ? 1 : 0;
}

// Read-write cells, so that no later XAllocColor can share one of them.
int FillCells(Colormap colormap)
{
    unsigned long planes[1];
    int taken = 0;
    for (unsigned count = 1u << 12; count > 0; count /= 2) {
        std::vector<unsigned long> pixels(count);
        while (XAllocColorCells(display, colormap, False, planes, 0, pixels.data(), count)) taken += count;
    }
    return taken;
}

int Create(unsigned width, unsigned height, unsigned long rgb, bool privateColormap, bool fullColormap)
{
    XSetCloseDownMode(display, RetainPermanent);
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const Colormap colormap = privateColormap ? XCreateColormap(display, RootWindow(display, screen), visual, AllocNone)
                                              : DefaultColormap(display, screen);
    XColor colour = {};
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    if (fullColormap) {
        // Every cell ours read-write, none left to share; the background in cell 0.
        FillCells(colormap);
        colour.pixel = 0;
        colour.flags = DoRed | DoGreen | DoBlue;
        XStoreColor(display, colormap, &colour);
    } else if (!XAllocColor(display, colormap, &colour)) {
        return 1;
    }
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = colour.pixel;
    attributes.colormap = colormap;
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent,
                                  InputOutput, visual, CWBackPixel | CWColormap, &attributes);
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    // Mapped and painted before the caller goes on.
    XEvent event;
    XWindowEvent(display, window, ExposureMask, &event);
    std::printf("0x%lx\n", window);
    return Done();
}

int Resize(Window window, unsigned width, unsigned height)
{
    XResizeWindow(display, window, width, height);
    return Done();
}

int Close(Window window)
{
    XEvent message = {};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &message);
    return Done();
}

int Grabbed()
{
    const int result =
        XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    return result == AlreadyGrabbed ? 0 : 1;
}

// Once the server has what was asked: says so with WORD, and holds it for that long.
void SayAndHold(const char* word, long milliseconds)
{
    XSync(display, False);
    std::puts(word);
    std::fflush(stdout);
    const timespec hold{milliseconds / 1000, (milliseconds % 1000) * 1000 * 1000};
    nanosleep(&hold, nullptr);
}

int HoldGrab(long milliseconds)
{
    if (XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime) !=
        GrabSuccess)
        return 1;
    SayAndHold("held", milliseconds);
    XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    return 0;
}

int ResetIdle(long milliseconds)
{
    const timespec pause{0, 100 * 1000 * 1000};
    for (long waited = 0; waited < milliseconds; waited += 100) {
        XResetScreenSaver(display);
        XSync(display, False);
        nanosleep(&pause, nullptr);
    }
    return 0;
}

int SuspendSaver(long milliseconds)
{
    XScreenSaverSuspend(display, True);
    SayAndHold("suspended", milliseconds);
    XScreenSaverSuspend(display, False);
    return Done();
}

int SaverSettings()
{
    int timeout, interval, blanking, exposures;
    XGetScreenSaver(display, &timeout, &interval, &blanking, &exposures);
    std::printf("%d %d %d %d\n", timeout, interval, blanking, exposures);
    return Done();
}

int FillColormap()
{
    XSetCloseDownMode(display, RetainPermanent);
    std::printf("%d\n", FillCells(DefaultColormap(display, DefaultScreen(display))));
    return Done();
}

int Wheel()
{
    WheelEntry entries[kWheelEntryCount];
    FillWheelEntries(entries);
    for (const WheelEntry& e : entries) std::printf("%d,%d,%d\n", e.red, e.green, e.blue);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const char* command = argv[1];
    if (std::strcmp(command, "wheel") == 0) return Wheel();
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("brimblet-x11-helper: cannot open the display\n", stderr);
        return 1;
    }
    XSetErrorHandler(NoteError);
    unsigned width, height;
    if (std::strcmp(command, "create") == 0 && argc >= 3 && ParseSize(argv[2], width, height)) {
        unsigned long background = 0;
        bool privateColormap = false, fullColormap = false;
        for (int i = 3; i < argc; ++i) {
            if (std::strcmp(argv[i], "private-colormap") == 0)
                privateColormap = true;
            else if (std::strcmp(argv[i], "full-colormap") == 0)
                privateColormap = fullColormap = true;
            else
                background = std::strtoul(argv[i], nullptr, 16);
        }
        return Create(width, height, background, privateColormap, fullColormap);
    }
    if (std::strcmp(command, "resize") == 0 && argc == 4 && ParseSize(argv[3], width, height))
        return Resize(ParseWindow(argv[2]), width, height);
    if (std::strcmp(command, "destroy") == 0 && argc == 3) {
        XDestroyWindow(display, ParseWindow(argv[2]));
        return Done();
    }
    if (std::strcmp(command, "unmap") == 0 && argc == 3) {
        XUnmapWindow(display, ParseWindow(argv[2]));
        return Done();
    }
    if (std::strcmp(command, "close") == 0 && argc == 3) return Close(ParseWindow(argv[2]));
    if (std::strcmp(command, "grabbed") == 0 && argc == 2) return Grabbed();
    if (std::strcmp(command, "hold-grab") == 0 && argc == 3) return HoldGrab(std::strtol(argv[2], nullptr, 10));
    if (std::strcmp(command, "fill-colormap") == 0 && argc == 2) return FillColormap();
    if (std::strcmp(command, "reset-idle") == 0 && argc == 3) return ResetIdle(std::strtol(argv[2], nullptr, 10));
    if (std::strcmp(command, "suspend-saver") == 0 && argc == 3) return SuspendSaver(std::strtol(argv[2], nullptr, 10));
    if (std::strcmp(command, "saver-settings") == 0 && argc == 2) return SaverSettings();
    return Usage();
}
