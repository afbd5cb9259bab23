// Times, from outside, what a user of a full-screen program waits for, one run a call:
//
//   brimblet-bench-latency key wayland|x11 SETTLE_MS COMMAND [ARG...]
//       starts COMMAND, lets it settle for SETTLE_MS, presses the space bar and prints the
//       microseconds from the press until COMMAND has ended. On Wayland the key comes from
//       a virtual keyboard (zwp_virtual_keyboard_v1, as wlroots compositors offer it) that
//       exists, with its keymap given, before COMMAND starts, so that COMMAND is told the
//       keymap when it takes the focus, not with the key; on X11 through XTest.
//   brimblet-bench-latency key-change SETTLE_MS COMMAND [ARG...]
//       on Wayland, as `key` but until the first output shows again what it showed before
//       COMMAND (the show that the key ends is gone; for --idle, which goes on running),
//       then ends COMMAND with SIGTERM.
//   brimblet-bench-latency first-frame [--coloured] COMMAND [ARG...]
//       prints the microseconds from COMMAND's start until the compositor has put something
//       new on the first output (a wlr-screencopy copy with damage completes), then ends
//       COMMAND with SIGTERM. With --coloured, until the output shows a colour that is
//       neither black nor the one it showed before: a picture with the flight in it, not
//       only a black one. A copy is read after the time is taken.
//
// Exit status: 0 on success, 1 when it cannot measure (no compositor or display, a protocol
// missing, COMMAND ended too early or failed), 2 on a bad command line.
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "screencopy-client.h"

#ifdef BRIMBLET_BENCH_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace {

// The virtual keyboard's two interfaces, written out here (no development package ships
// their definition): the manager makes a keyboard on a seat; the keyboard takes a keymap,
// then keys by their evdev codes.
extern const wl_interface kVirtualKeyboardInterface;
const wl_interface* const kCreateTypes[] = {&wl_seat_interface, &kVirtualKeyboardInterface};
const wl_interface* const kNoTypes[] = {nullptr, nullptr, nullptr, nullptr};
const wl_message kManagerRequests[] = {
    {"create_virtual_keyboard", "on", const_cast<const wl_interface**>(kCreateTypes)}};
const wl_interface kVirtualKeyboardManagerInterface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, kManagerRequests, 0, nullptr};
const wl_message kKeyboardRequests[] = {
    {"keymap", "uhu", const_cast<const wl_interface**>(kNoTypes)},
    {"key", "uuu", const_cast<const wl_interface**>(kNoTypes)},
    {"modifiers", "uuuu", const_cast<const wl_interface**>(kNoTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
};
const wl_interface kVirtualKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, kKeyboardRequests, 0, nullptr};
enum : uint32_t { kKeymapRequest = 0, kKeyRequest = 1 };

int64_t NowMicroseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void SleepMilliseconds(long ms)
{
    timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0) {}
}

pid_t Start(char** command)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(command[0], command);
        std::perror(command[0]);
        _exit(127);
    }
    return pid;
}

// Whether the command still runs; it is reaped when it ended.
bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

int Fail(const char* why)
{
    std::fprintf(stderr, "brimblet-bench-latency: %s\n", why);
    return 1;
}

// --- Wayland ---------------------------------------------------------------------------------

struct Globals {
    wl_seat* seat;
    wl_shm* shm;
    wl_output* output;
    wl_proxy* keyboards;  // the virtual keyboard manager
    zwlr_screencopy_manager_v1* screencopy;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    Globals& g = *static_cast<Globals*>(data);
    auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (is(wl_seat_interface) && g.seat == nullptr)
        g.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (is(wl_shm_interface))
        g.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (is(wl_output_interface) && g.output == nullptr)
        g.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    else if (is(kVirtualKeyboardManagerInterface))
        g.keyboards = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kVirtualKeyboardManagerInterface, 1));
    else if (is(zwlr_screencopy_manager_v1_interface) && version >= 3)
        g.screencopy = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 3));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

wl_display* ConnectWayland(Globals& g)
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    wl_registry_add_listener(wl_display_get_registry(display), &kRegistryListener, &g);
    wl_display_roundtrip(display);
    return display;
}

void SendKey(wl_proxy* keyboard, uint32_t code, uint32_t state)
{
    wl_proxy_marshal_flags(keyboard, kKeyRequest, nullptr, 1, 0, static_cast<uint32_t>(NowMicroseconds() / 1000), code,
                           state);
}

// A virtual keyboard with the default keymap; null when the compositor offers none.
wl_proxy* MakeVirtualKeyboard(wl_display* display, const Globals& g)
{
    if (g.keyboards == nullptr || g.seat == nullptr) return nullptr;
    wl_proxy* keyboard = wl_proxy_marshal_flags(g.keyboards, 0, &kVirtualKeyboardInterface, 1, 0, g.seat, nullptr);
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap =
        context != nullptr ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    char* text = keymap != nullptr ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    if (text == nullptr) return nullptr;
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("brimblet-bench-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) return nullptr;
    wl_proxy_marshal_flags(keyboard, kKeymapRequest, nullptr, 1, 0, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                           static_cast<uint32_t>(size));
    close(fd);
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    // A modifier's press and release make it the seat's keyboard before any client starts.
    SendKey(keyboard, KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_PRESSED);
    SendKey(keyboard, KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_roundtrip(display);
    return keyboard;
}

int KeyToExitOnWayland(long settle, char** command)
{
    Globals g = {};
    wl_display* display = ConnectWayland(g);
    if (display == nullptr) return Fail("no Wayland compositor");
    wl_proxy* keyboard = MakeVirtualKeyboard(display, g);
    if (keyboard == nullptr) return Fail("the compositor offers no zwp_virtual_keyboard_manager_v1 (or no keymap)");
    const pid_t pid = Start(command);
    SleepMilliseconds(settle);
    if (!Running(pid)) return Fail("the command ended before the key");
    const int64_t pressed = NowMicroseconds();
    SendKey(keyboard, KEY_SPACE, WL_KEYBOARD_KEY_STATE_PRESSED);
    wl_display_flush(display);
    int status = 0;
    waitpid(pid, &status, 0);
    const int64_t ended = NowMicroseconds();
    SendKey(keyboard, KEY_SPACE, WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail("the command failed");
    std::printf("%lld\n", static_cast<long long>(ended - pressed));
    return 0;
}

// --- the output's changes ----------------------------------------------------------------

struct Copy {
    uint32_t format, width, height, stride;
    bool described;  // buffer_done came
    bool ready;
    bool failed;
};

void CopyBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
                uint32_t stride)
{
    Copy& c = *static_cast<Copy*>(data);
    c.format = format, c.width = width, c.height = height, c.stride = stride;
}
void CopyFlags(void*, zwlr_screencopy_frame_v1*, uint32_t) {}
void CopyReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t)
{
    static_cast<Copy*>(data)->ready = true;
}
void CopyFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Copy*>(data)->failed = true; }
void CopyDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void CopyDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void CopyDescribed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Copy*>(data)->described = true; }
const zwlr_screencopy_frame_v1_listener kCopyListener = {CopyBuffer, CopyFlags,  CopyReady,    CopyFailed,
                                                         CopyDamage, CopyDmabuf, CopyDescribed};

// The first output, copied as it changes into one buffer of ours.
struct OutputWatch {
    wl_display* display;
    Globals g;
    Copy copy;  // the copy asked for last
    wl_buffer* buffer;
    const uint32_t* pixels;  // the buffer's mapping
    uint32_t before;         // the colour the output showed before the command (its first pixel's)
};

// Asks for the output's next change to be copied (into the buffer made on the first call).
bool AskForChange(OutputWatch& w)
{
    Copy& c = w.copy;
    c = Copy{};
    zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(w.g.screencopy, 0, w.g.output);
    zwlr_screencopy_frame_v1_add_listener(frame, &kCopyListener, &c);
    while (!c.described && !c.failed)
        if (wl_display_dispatch(w.display) < 0) return false;
    if (c.failed) return false;
    if (w.buffer == nullptr) {
        const size_t bytes = static_cast<size_t>(c.stride) * c.height;
        const int fd = memfd_create("brimblet-bench-copy", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) return false;
        void* memory = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) return false;
        w.pixels = static_cast<const uint32_t*>(memory);
        wl_shm_pool* pool = wl_shm_create_pool(w.g.shm, fd, static_cast<int32_t>(bytes));
        close(fd);
        w.buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(c.width), static_cast<int32_t>(c.height),
                                             static_cast<int32_t>(c.stride), c.format);
        wl_shm_pool_destroy(pool);
    }
    zwlr_screencopy_frame_v1_copy_with_damage(frame, w.buffer);
    return wl_display_roundtrip(w.display) >= 0 && !c.failed;
}

// Dispatches what the compositor sends within `ms` milliseconds; false when it is lost.
bool DispatchFor(wl_display* display, int ms)
{
    const int64_t until = NowMicroseconds() + ms * 1000LL;
    for (;;) {
        if (wl_display_dispatch_pending(display) < 0 || wl_display_flush(display) < 0) return false;
        const int64_t left = until - NowMicroseconds();
        if (left <= 0) return true;
        pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>((left + 999) / 1000));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && wl_display_dispatch(display) < 0) return false;
    }
}

// Until the next change has been copied; false when the copy failed or the compositor went.
bool AwaitChange(OutputWatch& w)
{
    while (!w.copy.ready && !w.copy.failed)
        if (wl_display_dispatch(w.display) < 0) return false;
    return !w.copy.failed;
}

// Watches the output from now on: the first copy takes what it shows (a compositor may
// count all of it as new to a client that never copied), the next ones wait for a change,
// until the output has stayed as it is for a while (a client that just went may still be
// taken off it). A copy of the next change is asked for.
bool WatchOutput(OutputWatch& w)
{
    if (w.g.screencopy == nullptr || w.g.shm == nullptr || w.g.output == nullptr) {
        Fail("the compositor offers no zwlr_screencopy_manager_v1 version 3, wl_shm or output");
        return false;
    }
    for (int tries = 0; tries < 20; ++tries) {
        if (!AskForChange(w)) break;
        if (tries > 0 && !DispatchFor(w.display, 200)) break;
        if (tries > 0 && !w.copy.ready) return true;
        if (!AwaitChange(w)) break;
        w.before = w.pixels[0] & 0xFFFFFFu;
    }
    Fail("cannot copy the output, or it does not stay as it is");
    return false;
}

// Whether the last copy shows a colour (the alpha byte aside) other than black and the
// output's colour before the command.
bool ShowsColour(const OutputWatch& w)
{
    const size_t count = static_cast<size_t>(w.copy.stride / 4) * w.copy.height;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t rgb = w.pixels[i] & 0xFFFFFFu;
        if (rgb != 0 && rgb != w.before) return true;
    }
    return false;
}

void EndCommand(pid_t pid)
{
    if (!Running(pid)) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

int FirstFrame(bool coloured, char** command)
{
    OutputWatch w = {};
    if ((w.display = ConnectWayland(w.g)) == nullptr) return Fail("no Wayland compositor");
    if (!WatchOutput(w)) return 1;
    const int64_t started = NowMicroseconds();
    const pid_t pid = Start(command);
    int64_t shown = 0;
    for (;;) {
        if (!AwaitChange(w)) break;
        shown = NowMicroseconds();
        if (!coloured || ShowsColour(w)) break;
        if (!Running(pid) || !AskForChange(w)) break;
    }
    EndCommand(pid);
    if (shown == 0 || !w.copy.ready) return Fail("no change of the output was copied, or the command ended first");
    std::printf("%lld\n", static_cast<long long>(shown - started));
    return 0;
}

// Whether the last copy shows nothing but the output's colour before the command.
bool ShowsOnlyWhatWasBefore(const OutputWatch& w)
{
    const size_t count = static_cast<size_t>(w.copy.stride / 4) * w.copy.height;
    for (size_t i = 0; i < count; ++i)
        if ((w.pixels[i] & 0xFFFFFFu) != w.before) return false;
    return true;
}

// The key's press until the output shows again what it showed before the command (the show
// that the key ends is gone), for a command that may go on running after it (--idle).
int KeyToShowGone(long settle, char** command)
{
    OutputWatch w = {};
    if ((w.display = ConnectWayland(w.g)) == nullptr) return Fail("no Wayland compositor");
    wl_proxy* keyboard = MakeVirtualKeyboard(w.display, w.g);
    if (keyboard == nullptr) return Fail("the compositor offers no zwp_virtual_keyboard_manager_v1 (or no keymap)");
    if (!WatchOutput(w)) return 1;
    const pid_t pid = Start(command);
    SleepMilliseconds(settle);
    if (!Running(pid)) return Fail("the command ended before the key");
    if (wl_display_roundtrip(w.display) < 0 || !w.copy.ready) {
        EndCommand(pid);
        return Fail("the command showed nothing");
    }
    const int64_t pressed = NowMicroseconds();
    SendKey(keyboard, KEY_SPACE, WL_KEYBOARD_KEY_STATE_PRESSED);
    wl_display_flush(w.display);
    int64_t gone = 0;
    while (gone == 0 && AskForChange(w) && AwaitChange(w))
        if (ShowsOnlyWhatWasBefore(w)) gone = NowMicroseconds();
    SendKey(keyboard, KEY_SPACE, WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_roundtrip(w.display);
    EndCommand(pid);
    if (gone == 0) return Fail("the output was not copied");
    std::printf("%lld\n", static_cast<long long>(gone - pressed));
    return 0;
}

// --- X11 -------------------------------------------------------------------------------------

int KeyToExitOnX11(long settle, char** command)
{
#ifdef BRIMBLET_BENCH_XTEST
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return Fail("no X display");
    int event, error, major, minor;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) return Fail("the X server has no XTEST");
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    const pid_t pid = Start(command);
    SleepMilliseconds(settle);
    if (!Running(pid)) return Fail("the command ended before the key");
    const int64_t pressed = NowMicroseconds();
    XTestFakeKeyEvent(display, space, True, CurrentTime);
    XFlush(display);
    int status = 0;
    waitpid(pid, &status, 0);
    const int64_t ended = NowMicroseconds();
    XTestFakeKeyEvent(display, space, False, CurrentTime);
    XCloseDisplay(display);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail("the command failed");
    std::printf("%lld\n", static_cast<long long>(ended - pressed));
    return 0;
#else
    (void)settle, (void)command;
    return Fail("built without XTest (libxtst-dev)");
#endif
}

int Usage()
{
    std::fputs(
        "usage: brimblet-bench-latency key wayland|x11 SETTLE_MS COMMAND [ARG...]\n"
        "       brimblet-bench-latency key-change SETTLE_MS COMMAND [ARG...]\n"
        "       brimblet-bench-latency first-frame [--coloured] COMMAND [ARG...]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc >= 3 && std::strcmp(argv[1], "first-frame") == 0) {
        const bool coloured = std::strcmp(argv[2], "--coloured") == 0;
        if (argc < 3 + coloured) return Usage();
        return FirstFrame(coloured, argv + 2 + coloured);
    }
    const bool toChange = argc >= 2 && std::strcmp(argv[1], "key-change") == 0;
    const int settleAt = toChange ? 2 : 3;
    if (argc < settleAt + 2 || (!toChange && std::strcmp(argv[1], "key") != 0)) return Usage();
    char* end;
    const long settle = std::strtol(argv[settleAt], &end, 10);
    if (*end != '\0' || settle < 0) return Usage();
    char** command = argv + settleAt + 1;
    if (toChange) return KeyToShowGone(settle, command);
    if (std::strcmp(argv[2], "wayland") == 0) return KeyToExitOnWayland(settle, command);
    if (std::strcmp(argv[2], "x11") == 0) return KeyToExitOnX11(settle, command);
    return Usage();
}
