// One surface the saver draws on: a window (xdg_toplevel), a layer-shell overlay on one
// output, or a full-screen xdg_toplevel on one output where there is no layer shell.
// It follows the compositor's configured size and the output's scale, and keeps its
// picture, in device pixels, in shm buffers: made once per size, never written while the
// compositor holds them, committed when the last frame callback came, with the damage of
// what changed since the last commit. A buffer that takes the picture over is brought up to
// date by the lines it missed, or by copying what changed where that costs less.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "flight/canvas.h"
#include "flight/missed_lines.h"
#include "wayland/wayland_client.h"
#include "wayland/window_frame.h"

enum class SurfaceRole {
    Window,            // a resizable xdg_toplevel "Brimblet", framed by the compositor or by libdecor
    Overlay,           // a layer-shell overlay over one output, the keyboard its own
    FullScreenWindow,  // an xdg_toplevel set full screen on one output
};

// The picture lives in the buffers themselves: it is drawn into the buffer that holds it
// while the compositor does not hold that one, and otherwise moves to the other, brought up
// to date. Both compositors tried release a buffer only once the next one was committed,
// so one buffer is not enough; when the compositor holds both, nothing is drawn until it
// gives one back.
constexpr int kSurfaceBufferCount = 2;

struct SaverSurface;

// One buffer, in a shared-memory pool of its own (a pool holds at most INT32_MAX bytes).
struct ShmBuffer {
    SaverSurface* owner;
    wl_buffer* buffer;
    uint32_t* pixels;  // its mapping, `bytes` long
    size_t bytes;
    bool busy;        // the compositor holds it
    CanvasBox stale;  // what the picture changed since this buffer last held it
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
    ShmBuffer buffers[kSurfaceBufferCount];
    int picture;         // the buffer that holds it; -1 before the first size
    Canvas canvas;       // that buffer's pixels
    MissedLines missed;  // what the other buffer missed since it last held the picture
    bool overBlack;      // the picture started black (no old picture kept): see MovePicture

    CanvasBox unsentDamage;  // what changed since the last commit
    wl_callback* frameCallback;
    int64_t committedAt;  // when the last commit went, on the monotonic clock
    bool resized;         // the drawing area changed; the backend takes note and clears it
    bool closeRequested;  // the compositor asked a window to close
    bool closed;          // the compositor took an overlay away
    bool failed;          // no shared memory for its buffers
    std::string failure;  // why not
    void* user;

    uint32_t framesTaken;  // frame callbacks that came: commits the compositor took
};

// Null when the compositor lacks the role's protocol (the layer shell for Overlay).
SaverSurface* CreateSaverSurface(WaylandClient& client, SurfaceRole role, WaylandOutput* output);
void DestroySaverSurface(SaverSurface* surface);

// A buffer the compositor does not hold is there for the picture: a frame can be drawn.
bool SurfaceCanDraw(const SaverSurface& surface);
// The picture in one colour, all of it to be sent.
void FillSaverSurface(SaverSurface& surface, uint32_t pixel);
// The frame drawn into the picture, and committed when the compositor is ready for it.
// Only when SurfaceCanDraw: the frame is lost otherwise.
void DrawFrameOnSurface(SaverSurface& surface, const FramePlan& plan, const CanvasColours& colours);
// Commits what changed when the compositor is ready for it (its frame callback came) and
// the compositor does not hold the picture's buffer. Neither a frame callback nor a new
// size commits anything by itself: the owner calls this after the compositor's events,
// once a frame due then is drawn, so that the frame goes with what was drawn before it in
// one commit, and a new picture's first commit already shows its first frame.
void CommitWhenReady(SaverSurface& surface);

// How long before a step is due it may be taken `now` (nanoseconds on the monotonic clock):
// while the compositor waits for this surface's next picture (its frame callback came), the
// time to the compositor's next frame on the surface's outputs (the shortest period of their
// refresh rates), within which a step taken at its own time would be shown no sooner; but no
// more than the compositor took to answer the last commit, so that one that answers at once
// (it does not wait for a frame) gets the steps at their own times. 0 while the compositor
// has the last picture still in hand, or where no output tells its rate.
int64_t EarlyStepAllowance(const SaverSurface& surface, int64_t now);

// The output's scale changed.
void RescaleSaverSurface(SaverSurface& surface);
// A window: the output is ready, maybe with a new scale, which counts when the window is on it.
void FollowOutputScale(SaverSurface& surface, const WaylandOutput& output);
// A window: it is no longer on the output (it left it, or the output is going).
void ForgetOutput(SaverSurface& surface, wl_output* output);
