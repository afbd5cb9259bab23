// A window's frame drawn by the program itself, for compositors that draw none (they offer
// no xdg-decoration, as mutter): libdecor's frame, with a title bar, a close button, and
// moving and resizing by its edges. libdecor is loaded at run time, so that without it, or
// with a plugin that cannot draw here, the window is frameless rather than the program
// failing. The frame owns the window's xdg_surface and xdg_toplevel; the content surface,
// its size, scale and buffers stay the caller's.
#pragma once

#include <cstdint>

#include "wayland/wayland_client.h"

struct WindowFrame;

struct WindowFrameCalls {
    void* context;
    // The compositor configured the window: the content size it asks for, in logical pixels
    // (0 x 0: the window's choice). The call answers with AcknowledgeFrame.
    void (*configure)(void* context, int32_t width, int32_t height);
    void (*close)(void* context);   // the close button, or the compositor's close
    void (*commit)(void* context);  // the frame changed: the content surface is to be committed
};

// The frame around `surface`, mapped; null when there is none to be had, having said why
// in one line on stderr.
WindowFrame* CreateWindowFrame(const WaylandClient& client, wl_surface* surface, const char* title, const char* appId,
                               const WindowFrameCalls& calls);
void DestroyWindowFrame(WindowFrame* frame);
// Within the configure call: the content takes this size, logical pixels.
void AcknowledgeFrame(WindowFrame& frame, int32_t width, int32_t height);
