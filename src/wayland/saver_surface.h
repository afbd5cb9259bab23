// One surface the saver draws on: a window (xdg_toplevel), a layer-shell overlay on one
// output, or a full-screen xdg_toplevel on one output where there is no layer shell.
// It follows the compositor's configured size and the output's scale, and keeps its
// picture, in device pixels, in shm buffers: made once per size, never written while the
// compositor holds them, committed when the last frame callback came, with the damage of
// what changed since the last commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "flight/canvas.h"
#include "wayland/wayland_client.h"
#include "wayland/window_frame.h"

enum class SurfaceRole {
    Window,            // a resizable xdg_toplevel "Brimblet", framed by the compositor or by libdecor
    Overlay,           // a layer-shell overlay over one output, the keyboard its own
    FullScreenWindow,  // an xdg_toplevel set full screen on one output
};

// The picture lives in the buffers themselves: it is drawn into the buffer that holds it
// while the compositor does not, and moves to a free one (brought up to date) when it
// does. A commit leaves a buffer free, so there is always one to draw into.
constexpr int kSurfaceBufferCount = 3;

struct SaverSurface;

struct ShmBuffer {
    SaverSurface* owner;
    wl_buffer* buffer;
    uint32_t* pixels;
    bool busy;        // the compositor holds it
    CanvasBox stale;  // what the picture changed since this buffer last held it
};

// The buffers of one size, in one shared-memory pool.
struct BufferPool {
    ShmBuffer buffers[kSurfaceBufferCount];
    wl_shm_pool* pool;
    void* memory;
    size_t bytes;
};

struct SaverSurface {
    WaylandClient* client;
    SurfaceRole role;
    WaylandOutput* output;  // Overlay, FullScreenWindow: the output it covers
    wl_surface* surface;
    xdg_surface* xdgSurface;
    xdg_toplevel* toplevel;
    zxdg_toplevel_decoration_v1* decoration;
    WindowFrame* frame;  // a Window without the compositor's frame: ours, in place of xdgSurface and toplevel
    zwlr_layer_surface_v1* layer;
    wp_viewport* viewport;
    wp_fractional_scale_v1* fractionalScale;

    int32_t configuredWidth;  // logical pixels, as the compositor configured them
    int32_t configuredHeight;
    bool configured;                         // acknowledged a configure
    int32_t outputScale;                     // the integer scale of the output it is on
    std::vector<wl_output*> enteredOutputs;  // Window: the outputs it is on; it takes the largest scale
    uint32_t scale120;                       // the preferred fractional scale in 120ths; 0 without one

    // The picture in device pixels, in the buffers made for its size.
    int32_t width;
    int32_t height;
    BufferPool buffers;
    int picture;    // the buffer that holds it; -1 before the first size
    Canvas canvas;  // that buffer's pixels

    CanvasBox unsentDamage;  // what changed since the last commit
    wl_callback* frameCallback;
    bool resized;         // the drawing area changed; the backend takes note and clears it
    bool closeRequested;  // the compositor asked a window to close
    bool closed;          // the compositor took an overlay away
    bool failed;          // no shared memory for its buffers
    void* user;

    uint32_t framesTaken;  // frame callbacks that came: commits the compositor took
};

// Null when the compositor lacks the role's protocol (the layer shell for Overlay).
SaverSurface* CreateSaverSurface(WaylandClient& client, SurfaceRole role, WaylandOutput* output);
void DestroySaverSurface(SaverSurface* surface);

// The picture, in a buffer the compositor does not hold, to draw into; null without buffers.
Canvas* CanvasForDrawing(SaverSurface& surface);
// The picture in one colour, all of it to be sent.
void FillSaverSurface(SaverSurface& surface, uint32_t pixel);
// After drawing into CanvasForDrawing's canvas: the box that changed.
void NoteDrawn(SaverSurface& surface, const CanvasBox& damage);
// Commits what changed when the compositor is ready for it (its frame callback came) and a
// buffer is free; otherwise it waits for the callback or the buffer's release.
void CommitWhenReady(SaverSurface& surface);

// The output's scale changed.
void RescaleSaverSurface(SaverSurface& surface);
// A window: the output is ready, maybe with a new scale, which counts when the window is on it.
void FollowOutputScale(SaverSurface& surface, const WaylandOutput& output);
// A window: it is no longer on the output (it left it, or the output is going).
void ForgetOutput(SaverSurface& surface, wl_output* output);
