// The Wayland program's floors for what a user waits for: a bare client that covers the
// first output with one layer-shell overlay and commits one black buffer of its size, in a
// fresh memfd, as the program's first frame is. bench/compare_wayland_latency.sh sets the
// program's first frame and its key to exit beside it.
//
//   brimblet-floor-wayland first-frame   ends once the compositor has shown the buffer (its
//                                        frame callback came)
//   brimblet-floor-wayland key           ends as soon as a key goes down, read as it arrives
//
// With --populate the buffer's pages are made before the fill (MADV_POPULATE_WRITE) instead
// of at its first touch; with --two-buffers a second buffer of the size is made and filled
// after the commit, as the program holds two (the key to exit then counts unmapping both).
// Exit status: 0 on success, 1 when the compositor or what it must offer is not there, 2 on
// a bad command line.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <wayland-client.h>

#define namespace namespace_
#include "layer-shell-client.h"
#undef namespace

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace {

struct Floor {
    wl_compositor* compositor;
    wl_shm* shm;
    zwlr_layer_shell_v1* layerShell;
    wl_output* output;
    wl_seat* seat;
    wl_keyboard* keyboard;
    wl_surface* surface;
    bool populate;
    bool twoBuffers;
    bool committed;
    bool shown;
    bool keyDown;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    Floor& f = *static_cast<Floor*>(data);
    auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (is(wl_compositor_interface))
        f.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (is(wl_shm_interface))
        f.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (is(zwlr_layer_shell_v1_interface))
        f.layerShell =
            static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 3));
    else if (is(wl_output_interface) && f.output == nullptr)
        f.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    else if (is(wl_seat_interface) && f.seat == nullptr)
        f.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

void Keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void Enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void Leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void Key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t state)
{
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) static_cast<Floor*>(data)->keyDown = true;
}
void Modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
const wl_keyboard_listener kKeyboardListener = {Keymap, Enter, Leave, Key, Modifiers, nullptr};

void Capabilities(void* data, wl_seat* seat, uint32_t capabilities)
{
    Floor& f = *static_cast<Floor*>(data);
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) == 0 || f.keyboard != nullptr) return;
    f.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(f.keyboard, &kKeyboardListener, &f);
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {Capabilities, SeatName};

void FrameDone(void* data, wl_callback* callback, uint32_t)
{
    wl_callback_destroy(callback);
    static_cast<Floor*>(data)->shown = true;
}
const wl_callback_listener kFrameListener = {FrameDone};

// A black buffer of the size in a fresh memfd of its own, as the program makes its buffers.
wl_buffer* MakeBlackBuffer(const Floor& f, uint32_t width, uint32_t height)
{
    const size_t stride = static_cast<size_t>(width) * 4, bytes = stride * height;
    const int fd = memfd_create("brimblet-floor", MFD_CLOEXEC);
    void* memory = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        std::perror("brimblet-floor-wayland: no shared memory");
        _exit(1);
    }
    if (f.populate) madvise(memory, bytes, MADV_POPULATE_WRITE);
    std::fill_n(static_cast<uint32_t*>(memory), bytes / 4, 0xFF000000u);
    wl_shm_pool* pool = wl_shm_create_pool(f.shm, fd, static_cast<int32_t>(bytes));
    close(fd);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                                  static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    return buffer;
}

// The buffer committed at the first configure (and with --two-buffers a second one made
// beside it, never committed).
void Configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height)
{
    Floor& f = *static_cast<Floor*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (f.committed || width == 0 || height == 0) return;
    wl_surface_attach(f.surface, MakeBlackBuffer(f, width, height), 0, 0);
    wl_surface_damage_buffer(f.surface, 0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
    wl_callback_add_listener(wl_surface_frame(f.surface), &kFrameListener, &f);
    wl_surface_commit(f.surface);
    f.committed = true;
    if (f.twoBuffers) MakeBlackBuffer(f, width, height);
}
void Closed(void*, zwlr_layer_surface_v1*) { _exit(0); }
const zwlr_layer_surface_v1_listener kLayerListener = {Configure, Closed};

int Usage()
{
    std::fputs("usage: brimblet-floor-wayland first-frame | key [--populate] [--two-buffers]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const bool untilKey = std::strcmp(argv[1], "key") == 0;
    if (!untilKey && std::strcmp(argv[1], "first-frame") != 0) return Usage();
    Floor f = {};
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--populate") == 0)
            f.populate = true;
        else if (std::strcmp(argv[i], "--two-buffers") == 0)
            f.twoBuffers = true;
        else
            return Usage();
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fputs("brimblet-floor-wayland: no compositor\n", stderr);
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(display), &kRegistryListener, &f);
    wl_display_roundtrip(display);
    if (f.compositor == nullptr || f.shm == nullptr || f.layerShell == nullptr || f.output == nullptr) {
        std::fputs("brimblet-floor-wayland: the compositor lacks wl_shm, the layer shell or an output\n", stderr);
        return 1;
    }
    if (f.seat != nullptr) wl_seat_add_listener(f.seat, &kSeatListener, &f);
    f.surface = wl_compositor_create_surface(f.compositor);
    zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
        f.layerShell, f.surface, f.output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "brimblet-floor");
    zwlr_layer_surface_v1_add_listener(layer, &kLayerListener, &f);
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer, 1);
    wl_surface_commit(f.surface);
    while (!(untilKey ? f.keyDown : f.shown))
        if (wl_display_dispatch(display) < 0) return 1;
    return 0;  // the compositor takes the surface away with the connection
}
