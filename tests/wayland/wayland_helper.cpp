// brimblet-wayland-helper: the pointer half of the Wayland end-to-end tests. It holds a
// zwlr_virtual_pointer_v1 on the compositor's seat (in WAYLAND_DISPLAY) while it plays
// its steps, so that the clients under the pointer see a pointer device:
//
//   pointer STEP...   abs X Y W H   move to X,Y of a W x H layout
//                     rel DX DY     move by DX,DY
//                     click         press and release the left button
//                     wait MS       keep the device for MS milliseconds
//
// It waits 300 ms after making the device, and as long again at the end.
// Exit status: 0 on success, 1 when the compositor or the protocol is not there, 2 on a
// bad command line.
#include <linux/input-event-codes.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wayland-client.h>

#include "virtual-pointer-client.h"

namespace {

wl_seat* seat;
zwlr_virtual_pointer_manager_v1* manager;

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

uint32_t NowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void Pause(wl_display* display, long ms)
{
    wl_display_roundtrip(display);
    timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

int Usage()
{
    std::fputs("usage: brimblet-wayland-helper pointer [abs X Y W H | rel DX DY | click | wait MS]...\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "pointer") != 0) return Usage();
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fputs("brimblet-wayland-helper: no compositor\n", stderr);
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, nullptr);
    wl_display_roundtrip(display);
    if (manager == nullptr) {
        std::fputs("brimblet-wayland-helper: the compositor has no zwlr_virtual_pointer_manager_v1\n", stderr);
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    Pause(display, 300);
    for (int i = 2; i < argc; ++i) {
        const char* step = argv[i];
        auto number = [&](int k) { return i + k < argc ? std::atoi(argv[i + k]) : -1; };
        if (std::strcmp(step, "abs") == 0 && i + 4 < argc) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, NowMs(), number(1), number(2), number(3), number(4));
            i += 4;
        } else if (std::strcmp(step, "rel") == 0 && i + 2 < argc) {
            zwlr_virtual_pointer_v1_motion(pointer, NowMs(), wl_fixed_from_int(number(1)),
                                           wl_fixed_from_int(number(2)));
            i += 2;
        } else if (std::strcmp(step, "click") == 0) {
            zwlr_virtual_pointer_v1_button(pointer, NowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
            wl_display_roundtrip(display);
            zwlr_virtual_pointer_v1_button(pointer, NowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (std::strcmp(step, "wait") == 0 && i + 1 < argc) {
            Pause(display, number(1));
            i += 1;
            continue;
        } else {
            return Usage();
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
    }
    Pause(display, 300);
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
