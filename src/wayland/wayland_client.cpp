// The connection, the globals, the outputs and the seat.
#include "wayland/wayland_client.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "linux/signal_pipe.h"
#include "saver/linux_command_line.h"

namespace {

// The lower of the two versions is bound: offered 6 and wanted 4 gives 4, offered 2 and wanted 3
// gives 2. Asking for more than the offer is a protocol error that ends the connection, and
// `wanted` also caps which events may arrive, so it must not go past what the listeners below
// handle.
template <typename T>
T* Bind(wl_registry* registry, uint32_t name, const wl_interface& interface, uint32_t offered, uint32_t wanted)
{
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

// --- outputs -----------------------------------------------------------------------------

void OutputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t)
{
    WaylandOutput* output = static_cast<WaylandOutput*>(data);
    output->x = x;
    output->y = y;
}
void OutputMode(void* data, wl_output*, uint32_t flags, int32_t, int32_t, int32_t refresh)
{
    // An output may list modes it is not using; those are passed over. The rate is in mHz, so 60
    // Hz comes as 60000, and 0 stands for an unknown one, as does a negative value here.
    if (flags & WL_OUTPUT_MODE_CURRENT) static_cast<WaylandOutput*>(data)->refresh = std::max(refresh, 0);
}
void OutputScale(void* data, wl_output*, int32_t factor)
{
    static_cast<WaylandOutput*>(data)->scale = std::clamp(factor, 1, kLargestScale);
}

// Ends a batch of geometry, mode and scale events, so the fields are consistent only from here on.
// It comes again after each later change, and outputReady is then called again for the same
// output.
void OutputDone(void* data, wl_output*)
{
    WaylandOutput* output = static_cast<WaylandOutput*>(data);
    output->ready = true;
    WaylandClient& client = *output->client;
    if (client.calls.outputReady != nullptr) client.calls.outputReady(client.calls.context, *output);
}
// The two null entries are the name and description events of version 4. Outputs are bound at 3 at
// most, so they cannot arrive; libwayland aborts on an event whose handler is null, so a higher
// version needs handlers first.
const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone, OutputScale, nullptr, nullptr};

// --- the keyboard --------------------------------------------------------------------------

// Real keymaps are some tens of KiB; one beyond this is no keymap.
constexpr uint32_t kLargestKeymapBytes = 4u << 20;

// The keymap comes as a file the compositor made, of the size it says. A size beyond the
// file would fault (SIGBUS) where the mapping passes its end, and the text need not end
// with a NUL: xkbcommon reads the mapping's bytes only. Refused, the keys go on without
// their symbols (any key still ends the full screen).
void KeyboardKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    // The descriptor is ours from the moment the event arrives, so each way out of this function
    // has to close it.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    // The old keymap goes before the new one is checked: after a refusal or a failed mapping none
    // is left, and keys are reported without a symbol rather than by an outdated layout.
    xkb_keymap_unref(client.keymap);
    client.keymap = nullptr;
    // Zeroed so that the message below prints 0 for the file's size when fstat fails.
    struct stat file = {};
    // A size equal to the file's is taken; 5000 bytes said of a 4096-byte file is refused. Zero is
    // refused as well, since mmap fails on an empty length.
    if (fstat(fd, &file) != 0 || size == 0 || size > kLargestKeymapBytes || size > file.st_size) {
        std::fprintf(stderr,
                     "brimblet: the Wayland compositor's keymap is refused: %u bytes said, %lld in its file, "
                     "at most %u taken\n",
                     size, static_cast<long long>(file.st_size), kLargestKeymapBytes);
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping outlives the descriptor, so it can be closed here for success and failure alike.
    close(fd);
    if (text == MAP_FAILED) return;
    const char* keymapText = static_cast<const char*>(text);
    // The length stops at the first NUL or at `size`, whichever comes first. Text that does not
    // compile gives null, which KeyboardKey treats like a keymap that never came.
    client.keymap = xkb_keymap_new_from_buffer(client.xkb, keymapText, strnlen(keymapText, size),
                                               XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
}
// Keys already held when the focus arrives are listed in this event's array. They are not passed
// on, so a key held down from before does not count as a press.
void KeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void KeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state)
{
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
    // The symbol of the key's first level, whatever the modifiers: Shift-q counts as q.
    // A key from a keymap that never came still counts, as no symbol.
    xkb_keysym_t symbol = XKB_KEY_NoSymbol;
    if (client.keymap != nullptr) {
        const xkb_keysym_t* symbols = nullptr;
        // The event carries the kernel's key code, and XKB numbers the same keys 8 higher: Q is 16
        // here and 24 in the keymap. The zeros are the first layout and its first level. A level
        // may hold several symbols, of which the first is taken; with none, the symbol stays
        // NoSymbol.
        if (xkb_keymap_key_get_syms_by_level(client.keymap, key + 8, 0, 0, &symbols) > 0) symbol = symbols[0];
    }
    // Called without a null check, unlike outputReady and outputGone, so the owner must have set
    // it before connecting.
    client.calls.key(client.calls.context, symbol);
}
void KeyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
// The null entry is repeat_info, an event of version 4. A keyboard takes its seat's version, which
// is at most 3.
const wl_keyboard_listener kKeyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                                KeyboardKey,    KeyboardModifiers, nullptr};

// --- the pointer ---------------------------------------------------------------------------

wl_surface* pointerSurface;  // the surface the pointer is over, as the compositor said last

// The entering position counts as a movement too, since no motion event need follow. The owner
// hears of the surface and the serial first, then of the position. Coordinates are fixed-point
// with 256 steps to the unit: 2688 becomes 10.5.
void PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y)
{
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    pointerSurface = surface;
    client.calls.pointerEnter(client.calls.context, surface, serial);
    client.calls.pointerAt(client.calls.context, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) { pointerSurface = nullptr; }
void PointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    // Null after a leave, or once the seat lost its pointer; a motion without a surface has
    // nothing to refer to and is dropped.
    if (pointerSurface != nullptr)
        client.calls.pointerAt(client.calls.context, pointerSurface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void PointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state)
{
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) client.calls.button(client.calls.context);
}
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
// The null entries belong to events of version 5 and later, which a pointer from a seat bound at 3
// at most does not get.
const wl_pointer_listener kPointerListener = {PointerEnter, PointerLeave, PointerMotion, PointerButton, PointerAxis,
                                              nullptr,      nullptr,      nullptr,       nullptr,       nullptr};

// --- the seat ------------------------------------------------------------------------------

void SeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities)
{
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    // The event gives the full set of devices each time, not the change. Comparing it with what is
    // already held makes a repeated event harmless: keyboard and pointer (3) followed by pointer
    // alone (1) releases the keyboard and leaves the pointer as it is.
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD,
               pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && client.keyboard == nullptr) {
        client.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(client.keyboard, &kKeyboardListener, &client);
    } else if (!keyboard && client.keyboard != nullptr) {
        wl_keyboard_release(client.keyboard);
        client.keyboard = nullptr;
    }
    if (pointer && client.pointer == nullptr) {
        client.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(client.pointer, &kPointerListener, &client);
    } else if (!pointer && client.pointer != nullptr) {
        wl_pointer_release(client.pointer);
        client.pointer = nullptr;
        // A released pointer sends no leave, so the surface is forgotten here; otherwise it could
        // linger until a new pointer enters one.
        pointerSurface = nullptr;
    }
}
// Unused, but the seat may be bound at version 2 or 3, where this event exists and needs a
// handler.
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

// A compositor takes a client that leaves pings unanswered for hung. The answer goes out only
// while events are dispatched, so the owner has to keep calling WaitForCompositor.
void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {Ping};

// --- the registry --------------------------------------------------------------------------

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    WaylandClient& c = *static_cast<WaylandClient*>(data);
    auto is = [interface](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    // An older compositor global is left unbound, and ConnectWaylandClient then fails on the null
    // pointer.
    if (is(wl_compositor_interface) && version >= 4) {
        c.compositor = Bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4);
    } else if (is(wl_shm_interface)) {
        c.shm = Bind<wl_shm>(registry, name, wl_shm_interface, version, 1);
    } else if (is(xdg_wm_base_interface)) {
        c.wmBase = Bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 1);
        xdg_wm_base_add_listener(c.wmBase, &kWmBaseListener, nullptr);
    } else if (is(zwlr_layer_shell_v1_interface)) {
        // Version 3 has the destroy request sent at the end; the others are version 1's.
        c.layerShell = Bind<zwlr_layer_shell_v1>(registry, name, zwlr_layer_shell_v1_interface, version,
                                                 ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION);
    } else if (is(zxdg_decoration_manager_v1_interface)) {
        c.decorations =
            Bind<zxdg_decoration_manager_v1>(registry, name, zxdg_decoration_manager_v1_interface, version, 1);
    } else if (is(wl_subcompositor_interface)) {
        c.subsurfaces = true;  // not bound: a frame drawn by a library binds its own
    } else if (is(wp_viewporter_interface)) {
        c.viewporter = Bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1);
    } else if (is(wp_fractional_scale_manager_v1_interface)) {
        c.fractionalScales =
            Bind<wp_fractional_scale_manager_v1>(registry, name, wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (is(ext_idle_notifier_v1_interface)) {
        c.idleNotifier = Bind<ext_idle_notifier_v1>(registry, name, ext_idle_notifier_v1_interface, version, 1);
    } else if (is(org_kde_kwin_idle_interface)) {
        c.kdeIdle = Bind<org_kde_kwin_idle>(registry, name, org_kde_kwin_idle_interface, version, 1);
    } else if (is(wl_seat_interface) && c.seat == nullptr) {
        // The first seat announced is the one used; later ones are passed over while it is set.
        // Version 3 is the limit the null entries in the keyboard and pointer listeners rely on.
        c.seat = Bind<wl_seat>(registry, name, wl_seat_interface, version, 3);
        wl_seat_add_listener(c.seat, &kSeatListener, &c);
    } else if (is(wl_output_interface) && version >= 2) {
        // Version 2 brought the done and scale events; without done an output would never become
        // ready. Each output has its own allocation because its address is the listener's data and
        // must hold while the vector grows. ReleaseOutput frees it.
        WaylandOutput* output = new WaylandOutput{name, nullptr, 0, 0, 1, 0, false, nullptr, &c};
        output->output = Bind<wl_output>(registry, name, wl_output_interface, version, 3);
        wl_output_add_listener(output->output, &kOutputListener, output);
        // Listed before its first events came, so whoever walks the list has to look at `ready`.
        c.outputs.push_back(output);
    }
}

void ReleaseOutput(WaylandOutput* output)
{
    // The release request, new in version 3, tells the compositor that the output is no longer
    // used; below that only our side of the object can be dropped.
    if (wl_output_get_version(output->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output->output);
    else
        wl_output_destroy(output->output);
    delete output;
}

void GlobalRemove(void* data, wl_registry*, uint32_t name)
{
    WaylandClient& c = *static_cast<WaylandClient*>(data);
    // Only outputs are followed when they go. The name of another global matches nothing here and
    // the event has no effect.
    for (auto it = c.outputs.begin(); it != c.outputs.end(); ++it) {
        if ((*it)->registryName != name) continue;
        WaylandOutput* output = *it;
        // Off the list first, so that FindWaylandOutput no longer finds it while outputGone runs;
        // freed last, so that the callback can still read it. Pointers to it are dead afterwards,
        // and the owner has to drop them in that callback. The erase invalidates `it`, hence the
        // return.
        c.outputs.erase(it);
        if (c.calls.outputGone != nullptr) c.calls.outputGone(c.calls.context, *output);
        ReleaseOutput(output);
        return;
    }
}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

// libwayland's own remarks would reach the terminal raw, with text from the environment
// (the socket's path, whole) or from the compositor (a protocol error's message); the
// program says itself what failed, in one line.
void IgnoreLibraryLog(const char*, va_list) {}

// --- waits -----------------------------------------------------------------------------------

void Synced(void* data, wl_callback* callback, uint32_t)
{
    *static_cast<bool*>(data) = true;
    // The callback fires once and is destroyed here; RoundTrip destroys it itself only when it
    // gives up before the answer.
    wl_callback_destroy(callback);
}
const wl_callback_listener kSyncListener = {Synced};

// Until the compositor answered every request sent so far (Connected), the connection is
// lost (Failed) or an ending signal came (Signalled). A compositor that accepted the
// connection may never answer; libwayland's own round trip would wait for it in a read
// that retries after EINTR.
WaylandConnection RoundTrip(wl_display* display)
{
    bool answered = false;
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &kSyncListener, &answered);
    while (!answered) {
        const bool lost = !WaitForCompositor(display, -1);
        // Looked at before the loss and the signal: an answer that came in the same wait still
        // counts as Connected.
        if (answered) break;
        if (lost || TakeEndSignal()) {
            // The callback's data points at `answered` on this stack frame, so it must not outlive
            // the call.
            wl_callback_destroy(sync);
            return lost ? WaylandConnection::Failed : WaylandConnection::Signalled;
        }
    }
    return WaylandConnection::Connected;
}

}  // namespace

// `client` must stay at its address while connected, since the listeners hold a pointer to it.
// After Failed or Signalled it keeps what was made so far, for DisconnectWaylandClient to take
// down; after Unreachable there is nothing to undo.
WaylandConnection ConnectWaylandClient(WaylandClient& client, const WaylandClientCalls& calls, std::string& failure)
{
    // Overwrites without releasing, so a client still connected has to be disconnected first.
    client = {};
    client.calls = calls;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    wl_log_set_handler_client(IgnoreLibraryLog);
    client.display = wl_display_connect(nullptr);
    if (client.display == nullptr) {
        failure =
            "cannot connect to the Wayland compositor " + EchoedArgument(name != nullptr && *name ? name : "wayland-0");
        return WaylandConnection::Unreachable;
    }
    client.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    client.registry = wl_display_get_registry(client.display);
    wl_registry_add_listener(client.registry, &kRegistryListener, &client);
    // The globals, then what they send at once (the outputs' places, the seat's devices).
    for (int trip = 0; trip < 2; ++trip) {
        // The first trip runs Global, which sends the binds; the second sync is queued behind
        // them, so their first events are in when it is answered. The keyboard is requested only
        // during the second trip, so its keymap may arrive after this function returned.
        const WaylandConnection answered = RoundTrip(client.display);
        if (answered == WaylandConnection::Connected) continue;
        failure = "the Wayland compositor closed the connection";
        return answered;
    }
    // These two are indispensable. The other globals stay null when not offered, and their users
    // have to check.
    if (client.compositor == nullptr || client.shm == nullptr) {
        failure = "the Wayland compositor offers no wl_compositor 4 or no wl_shm";
        return WaylandConnection::Failed;
    }
    return WaylandConnection::Connected;
}

void DisconnectWaylandClient(WaylandClient& client)
{
    // The display is set to null at the end, so a second call, or one after a failed connect, does
    // nothing. The checks below let a half-made client through as well.
    if (client.display == nullptr) return;
    // outputGone is not called for these, so anything that still points at an output must be gone
    // before.
    for (WaylandOutput* output : client.outputs) ReleaseOutput(output);
    client.outputs.clear();
    if (client.keyboard != nullptr) wl_keyboard_release(client.keyboard);
    if (client.pointer != nullptr) wl_pointer_release(client.pointer);
    if (client.seat != nullptr) wl_seat_destroy(client.seat);
    if (client.kdeIdle != nullptr) org_kde_kwin_idle_destroy(client.kdeIdle);
    if (client.idleNotifier != nullptr) ext_idle_notifier_v1_destroy(client.idleNotifier);
    if (client.fractionalScales != nullptr) wp_fractional_scale_manager_v1_destroy(client.fractionalScales);
    if (client.viewporter != nullptr) wp_viewporter_destroy(client.viewporter);
    if (client.decorations != nullptr) zxdg_decoration_manager_v1_destroy(client.decorations);
    if (client.layerShell != nullptr) {
        if (zwlr_layer_shell_v1_get_version(client.layerShell) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(client.layerShell);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(client.layerShell));  // version 1 and 2 have no destroy
    }
    if (client.wmBase != nullptr) xdg_wm_base_destroy(client.wmBase);
    if (client.shm != nullptr) wl_shm_destroy(client.shm);
    if (client.compositor != nullptr) wl_compositor_destroy(client.compositor);
    if (client.registry != nullptr) wl_registry_destroy(client.registry);
    xkb_keymap_unref(client.keymap);
    xkb_context_unref(client.xkb);
    wl_display_flush(client.display);  // the compositor sees what went, in order
    wl_display_disconnect(client.display);
    client.display = nullptr;
}

// Waits once, for at most `wait` milliseconds (-1: without limit), and runs the listeners from
// inside the call. False means the connection is lost; true also covers a timeout, a signal or a
// ready descriptor of the caller's, so the caller checks for what it was waiting for.
bool WaitForCompositor(wl_display* d, int wait, pollfd* also, int alsoCount)
{
    // Reading can be announced only while the queue is empty, so queued events are dispatched
    // until it is. From then on each path must end in either wl_display_read_events or
    // wl_display_cancel_read.
    while (wl_display_prepare_read(d) != 0)
        if (wl_display_dispatch_pending(d) < 0) return false;
    // Slot 0 is the compositor, slot 1 the ending signal, and the caller's follow from 2. The
    // signal's descriptor only wakes the poll; it is not read here, which leaves the signal for
    // TakeEndSignal.
    pollfd fds[2 + kMostAlsoWaited] = {{wl_display_get_fd(d), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
    // Entries past kMostAlsoWaited are not watched, and their revents stay untouched.
    const int alsoWaited = std::min(alsoCount, kMostAlsoWaited);
    for (int i = 0; i < alsoWaited; ++i) fds[2 + i] = also[i];
    // EAGAIN means the socket is full and requests are left over: waking when there is room lets
    // the next call send them. Other flush errors are left to the reading below to find.
    if (wl_display_flush(d) < 0 && errno == EAGAIN) fds[0].events |= POLLOUT;
    const int ready = poll(fds, static_cast<nfds_t>(2 + alsoWaited), wait);
    for (int i = 0; i < alsoWaited; ++i) also[i].revents = fds[2 + i].revents;
    // An interrupted poll is no failure: revents in slot 0 is still 0 then, so the read is
    // cancelled below and the caller gets to look at the signal.
    if (ready < 0 && errno != EINTR) {
        wl_display_cancel_read(d);
        return false;
    }
    // Errors and a hang-up go to the read as well, since it is the read that reports the loss. It
    // also ends the announced read when it fails, so no cancel is needed there.
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (wl_display_read_events(d) < 0) return false;
    } else {
        wl_display_cancel_read(d);
    }
    return wl_display_dispatch_pending(d) >= 0;
}

// Null for an output this client does not list, including one being removed while outputGone runs.
WaylandOutput* FindWaylandOutput(WaylandClient& client, wl_output* output)
{
    for (WaylandOutput* o : client.outputs)
        if (o->output == output) return o;
    return nullptr;
}
