// The compositor as the Wayland backend sees it: the connection, the globals it binds,
// the outputs as they come and go, and the seat's input turned into plain calls (a key's
// symbol, a button, the pointer on the layout). Knows nothing of the saver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "wayland/protocols.h"

// The largest scale taken from a compositor, integer or fractional: beyond any real output's,
// and small enough that a buffer's size in device pixels stays far from 32 bits.
constexpr int32_t kLargestScale = 8;

struct WaylandOutput {
    uint32_t registryName;
    wl_output* output;
    int32_t x;  // its place in the layout, in logical pixels
    int32_t y;
    int32_t scale;    // its integer scale, from 1 to kLargestScale
    int32_t refresh;  // its current mode's refresh rate in mHz; 0 when not known
    bool ready;       // its first `done` came: place and scale are known
    void* user;       // what the backend put on it (its full-screen surface)
    struct WaylandClient* client;
};

// What the client tells the backend. Surfaces are the backend's own wl_surfaces.
struct WaylandClientCalls {
    void* context;
    void (*outputReady)(void* context, WaylandOutput& output);  // new, or its scale changed
    void (*outputGone)(void* context, WaylandOutput& output);   // before it is released
    void (*key)(void* context, xkb_keysym_t symbol);            // a key went down (its unshifted symbol)
    void (*button)(void* context);                              // a button went down
    void (*pointerEnter)(void* context, wl_surface* surface, uint32_t serial);
    void (*pointerAt)(void* context, wl_surface* surface, double x, double y);  // surface coordinates
};

struct WaylandClient {
    wl_display* display;
    wl_registry* registry;
    wl_compositor* compositor;
    wl_shm* shm;
    xdg_wm_base* wmBase;
    zwlr_layer_shell_v1* layerShell;
    zxdg_decoration_manager_v1* decorations;
    bool subsurfaces;  // wl_subcompositor is offered
    wp_viewporter* viewporter;
    wp_fractional_scale_manager_v1* fractionalScales;
    ext_idle_notifier_v1* idleNotifier;
    org_kde_kwin_idle* kdeIdle;
    wl_seat* seat;
    wl_keyboard* keyboard;
    wl_pointer* pointer;
    xkb_context* xkb;
    xkb_keymap* keymap;
    std::vector<WaylandOutput*> outputs;
    WaylandClientCalls calls;
};

enum class WaylandConnection {
    Connected,
    Unreachable,  // no compositor took the connection (none there, or a stale name): `failure` says so
    Failed,       // it went, or it lacks what every mode needs: `failure` says which
    Signalled,    // an ending signal came while the compositor did not answer yet (and was taken)
};

// Connects to the compositor in WAYLAND_SOCKET or WAYLAND_DISPLAY and binds the globals.
WaylandConnection ConnectWaylandClient(WaylandClient& client, const WaylandClientCalls& calls, std::string& failure);
void DisconnectWaylandClient(WaylandClient& client);

// Waits up to `wait` ms (-1: as long as it takes) for the compositor's events or an ending
// signal, or the `alsoCount` (at most kMostAlsoWaited) of `also` (other fds of the backend's,
// their revents set; an fd of -1 is left out), and dispatches the compositor's events that
// came; false when the connection is lost.
constexpr int kMostAlsoWaited = 2;
bool WaitForCompositor(wl_display* display, int wait, struct pollfd* also = nullptr, int alsoCount = 0);

// The output a surface of ours is on, by its wl_output; null when it is not one we know.
WaylandOutput* FindWaylandOutput(WaylandClient& client, wl_output* output);
