// A saver surface's roles, sizes and buffers.
#include "wayland/saver_surface.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "linux/run_support.h"

namespace {

// Keeps a surface's picture in shared-memory buffers and hands it over at the compositor's pace. A
// configure or a new scale goes through ApplySize, which makes buffers of the new device size and
// carries the old picture across. To draw, a caller takes CanvasForDrawing, reports the changed
// box to NoteDrawn and then calls CommitWhenReady. The buffer-release and frame callbacks call
// CommitWhenReady too, so a commit that was held back is tried again. The steps share the picture
// index, the busy flag and stale box of each buffer, and the damage not yet sent.
constexpr int32_t kWindowWidth = 1024;  // a window's size until the compositor picks one
constexpr int32_t kWindowHeight = 768;

// Copying a pixel costs about this fraction of setting one along a line again (see
// docs/performance.md): a buffer taking the picture over draws the lines it missed while
// they cost less than copying the box that changed.
constexpr int64_t kCopiesPerLinePixel = 4;
// The most lines kept for the buffer that does not hold the picture (16 bytes each).
constexpr int64_t kMostMissedLines = 32768;
constexpr uint32_t kBlack = 0xFF000000u;  // the canvas colours' black (FillXrgbColours)

void ReleaseBuffers(SaverSurface& s)
{
    for (ShmBuffer& b : s.buffers) {
        if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
        if (b.pixels != nullptr) munmap(b.pixels, b.bytes);
        b = {};
    }
}

// One side is widened to 64 bits before the multiplication, so the product cannot overflow 32
// bits. Right and bottom are exclusive: x 10 to 30 and y 5 to 15 give 20 * 10 = 200.
int64_t BoxArea(const CanvasBox& box)
{
    return BoxIsEmpty(box) ? 0 : static_cast<int64_t>(box.right - box.x) * (box.bottom - box.y);
}

void BufferRelease(void* data, wl_buffer*)
{
    static_cast<ShmBuffer*>(data)->busy = false;  // the next frame may be drawn into it
}
const wl_buffer_listener kBufferListener = {BufferRelease};

std::string SizeText(int64_t width, int64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

std::string TooLarge(int64_t width, int64_t height)
{
    return "a " + SizeText(width, height) + " picture is larger than a Wayland shared-memory buffer can be (2 GiB)";
}

// One buffer for the current size in a pool of its own; false, with the reason in
// s.failure, when there is no memory for it.
bool MakeBuffer(SaverSurface& s, ShmBuffer& b)
{
    const int64_t stride = static_cast<int64_t>(s.width) * 4, bytes = stride * s.height;
    if (bytes > INT32_MAX) {
        s.failure = TooLarge(s.width, s.height);
        return false;
    }
    const int fd = memfd_create("brimblet", MFD_CLOEXEC);
    void* memory = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        memory = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        s.failure = "no shared memory for a " + SizeText(s.width, s.height) + " picture: " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(s.client->shm, fd, static_cast<int32_t>(bytes));
    close(fd);
    b.buffer =
        wl_shm_pool_create_buffer(pool, 0, s.width, s.height, static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);  // the buffer keeps the memory
    b.pixels = static_cast<uint32_t*>(memory);
    b.bytes = static_cast<size_t>(bytes);
    b.busy = false;
    b.stale = CanvasBox{0, 0, s.width, s.height};
    b.owner = &s;
    wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
    return true;
}

bool MakeBuffers(SaverSurface& s)
{
    for (ShmBuffer& b : s.buffers)
        if (!MakeBuffer(s, b)) {
            ReleaseBuffers(s);
            return false;
        }
    return true;
}

// The stride counts pixels, not bytes. Both buffers must come from the same pool, since one offset
// is used for source and target.
void CopyBox(uint32_t* to, const uint32_t* from, int32_t stride, const CanvasBox& box)
{
    for (int32_t y = box.y; y < box.bottom; ++y) {
        const size_t at = static_cast<size_t>(y) * stride + box.x;
        std::memcpy(to + at, from + at, static_cast<size_t>(box.right - box.x) * 4);
    }
}

// The buffer to draw the picture into: the one that holds it, unless the compositor
// does; then the other, unless the compositor holds that too (-1).
int BufferToDraw(const SaverSurface& s)
{
    if (s.picture < 0 || !s.buffers[s.picture].busy) return s.picture;
    for (int i = 0; i < kSurfaceBufferCount; ++i)
        if (!s.buffers[i].busy) return i;
    return -1;
}

// The buffer holds the picture from now on; the one that held it misses nothing yet.
void HoldPictureIn(SaverSurface& s, ShmBuffer& b)
{
    s.picture = static_cast<int>(&b - s.buffers);
    s.canvas = Canvas{b.pixels, s.width, s.width, s.height};
    b.stale = kEmptyBox;
    const int64_t copyCost = static_cast<int64_t>(s.width) * s.height / kCopiesPerLinePixel;
    StartMissedLines(s.missed, copyCost, kMostMissedLines);
}

// The picture moves to `to`: the lines it missed drawn again where that costs less than
// copying what changed (see flight/missed_lines.h for why they are enough). Over black, only
// its own lines are erased, and true is returned: `to` is black all over, and the next frame
// is drawn by DrawFramePlanOverBlack.
bool MovePicture(SaverSurface& s, ShmBuffer& to)
{
    const Canvas copy = {to.pixels, s.width, s.width, s.height};
    const int64_t copyCost = BoxArea(to.stale);
    const bool overBlack = s.overBlack && s.missed.complete && s.missed.ownCost * kCopiesPerLinePixel <= copyCost;
    if (overBlack)
        EraseOwnLines(copy, s.missed, kBlack);
    else if (s.missed.complete && s.missed.cost * kCopiesPerLinePixel <= copyCost)
        ReplayMissedLines(copy, s.missed, kBlack);
    else
        CopyBox(to.pixels, s.buffers[s.picture].pixels, s.width, to.stale);
    HoldPictureIn(s, to);
    return overBlack;
}

void NoteDrawn(SaverSurface& s, const CanvasBox& damage)
{
    AddToBox(s.unsentDamage, damage);
    for (ShmBuffer& b : s.buffers)
        if (&b != &s.buffers[s.picture]) AddToBox(b.stale, damage);
}

// The size in logical pixels: the configured one, or the window's own.
void LogicalSize(const SaverSurface& s, int32_t& logicalW, int32_t& logicalH)
{
    logicalW = s.configuredWidth;
    logicalH = s.configuredHeight;
    if (logicalW <= 0 || logicalH <= 0) {
        logicalW = kWindowWidth;
        logicalH = kWindowHeight;
    }
}

// The device size for the configured size and the scale; a new picture and new buffers
// when it changed, the old picture kept where it still fits.
void ApplySize(SaverSurface& s)
{
    int32_t logicalW, logicalH;
    LogicalSize(s, logicalW, logicalH);
    int64_t deviceW, deviceH;  // a configured size of up to 2^31 - 1, times the scale
    if (s.scale120 != 0 && s.viewport != nullptr) {
        deviceW = std::max<int64_t>(1, (static_cast<int64_t>(logicalW) * s.scale120 + 60) / 120);
        deviceH = std::max<int64_t>(1, (static_cast<int64_t>(logicalH) * s.scale120 + 60) / 120);
        wl_surface_set_buffer_scale(s.surface, 1);
        wp_viewport_set_destination(s.viewport, logicalW, logicalH);
    } else {
        const int32_t scale = s.outputScale > 0 ? s.outputScale : 1;
        deviceW = static_cast<int64_t>(logicalW) * scale;
        deviceH = static_cast<int64_t>(logicalH) * scale;
        wl_surface_set_buffer_scale(s.surface, scale);
        if (s.viewport != nullptr) wp_viewport_set_destination(s.viewport, -1, -1);
    }
    // A side whose row of pixels is more bytes than 32 bits count has no buffer.
    constexpr int64_t kLongestSide = INT32_MAX / 4;
    const bool fits = deviceW <= kLongestSide && deviceH <= kLongestSide;
    const int32_t w = static_cast<int32_t>(std::min(deviceW, kLongestSide)),
                  h = static_cast<int32_t>(std::min(deviceH, kLongestSide));
    if (w == s.width && h == s.height) return;
    ShmBuffer old[kSurfaceBufferCount];  // their proxies go before any event could reach them
    std::copy(std::begin(s.buffers), std::end(s.buffers), old);
    const Canvas oldPicture = s.picture >= 0 ? s.canvas : Canvas{nullptr, 0, 0, 0};
    for (ShmBuffer& b : s.buffers) b = {};
    s.picture = -1;
    s.width = w;
    s.height = h;
    if (!fits) s.failure = TooLarge(deviceW, deviceH);
    s.failed = !fits || !MakeBuffers(s);
    s.canvas = {};
    if (!s.failed) {
        HoldPictureIn(s, s.buffers[0]);
        GiveUpMissedLines(s.missed);  // the other buffer is not the picture yet
        FillCanvas(s.canvas, kBlack);
        s.overBlack = oldPicture.pixels == nullptr;
        for (int32_t y = 0; y < h && y < oldPicture.height; ++y)
            std::memcpy(s.canvas.pixels + static_cast<size_t>(y) * w,
                        oldPicture.pixels + static_cast<size_t>(y) * oldPicture.stride,
                        static_cast<size_t>(std::min(w, oldPicture.width)) * 4);
    }
    for (ShmBuffer& b : old) {
        if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
        if (b.pixels != nullptr) munmap(b.pixels, b.bytes);
    }
    s.unsentDamage = CanvasBox{0, 0, w, h};
    s.resized = true;
}

void Configured(SaverSurface& s, int32_t width, int32_t height)
{
    s.configuredWidth = width;
    s.configuredHeight = height;
}

// --- xdg_toplevel ------------------------------------------------------------------------

void XdgSurfaceConfigure(void* data, xdg_surface* xdgSurface, uint32_t serial)
{
    SaverSurface& s = *static_cast<SaverSurface*>(data);
    xdg_surface_ack_configure(xdgSurface, serial);
    s.configured = true;
    ApplySize(s);
}
const xdg_surface_listener kXdgSurfaceListener = {XdgSurfaceConfigure};

// Only notes the size: the xdg_surface configure that follows ends the sequence and applies it.
void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*)
{
    Configured(*static_cast<SaverSurface*>(data), width, height);
}
// Only a flag is raised, here and in LayerClosed, so the surface is not destroyed inside its own
// callback.
void ToplevelClose(void* data, xdg_toplevel*) { static_cast<SaverSurface*>(data)->closeRequested = true; }
// The null entries belong to events of later versions, and xdg_wm_base is bound at version 1.
const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose, nullptr, nullptr};

// --- the frame drawn by the program -------------------------------------------------------

void FrameConfigure(void* data, int32_t width, int32_t height)
{
    SaverSurface& s = *static_cast<SaverSurface*>(data);
    Configured(s, width, height);
    int32_t logicalW, logicalH;
    LogicalSize(s, logicalW, logicalH);
    AcknowledgeFrame(*s.frame, logicalW, logicalH);
    s.configured = true;
    ApplySize(s);
}
void FrameClose(void* data) { static_cast<SaverSurface*>(data)->closeRequested = true; }
// The frame's parts are synchronised subsurfaces: they show with the window's next commit.
void FrameCommit(void* data) { wl_surface_commit(static_cast<SaverSurface*>(data)->surface); }

// The window's role: the compositor's frame where it draws one (xdg-decoration), else ours;
// without ours, a frameless xdg_toplevel.
void MakeWindow(SaverSurface& s)
{
    if (s.role == SurfaceRole::Window && s.client->decorations == nullptr) {
        s.frame = CreateWindowFrame(*s.client, s.surface, "Brimblet", "brimblet",
                                    WindowFrameCalls{&s, FrameConfigure, FrameClose, FrameCommit});
        if (s.frame != nullptr) return;
    }
    s.xdgSurface = xdg_wm_base_get_xdg_surface(s.client->wmBase, s.surface);
    xdg_surface_add_listener(s.xdgSurface, &kXdgSurfaceListener, &s);
    s.toplevel = xdg_surface_get_toplevel(s.xdgSurface);
    xdg_toplevel_add_listener(s.toplevel, &kToplevelListener, &s);
    xdg_toplevel_set_title(s.toplevel, "Brimblet");
    xdg_toplevel_set_app_id(s.toplevel, "brimblet");
    if (s.role == SurfaceRole::FullScreenWindow) {
        xdg_toplevel_set_fullscreen(s.toplevel, s.output != nullptr ? s.output->output : nullptr);
    } else if (s.client->decorations != nullptr) {
        s.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(s.client->decorations, s.toplevel);
        zxdg_toplevel_decoration_v1_set_mode(s.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
}

// --- the layer shell -----------------------------------------------------------------------

void LayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height)
{
    SaverSurface& s = *static_cast<SaverSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    Configured(s, static_cast<int32_t>(width), static_cast<int32_t>(height));
    s.configured = true;
    ApplySize(s);
}
void LayerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<SaverSurface*>(data)->closed = true; }
const zwlr_layer_surface_v1_listener kLayerListener = {LayerConfigure, LayerClosed};

// --- scale -----------------------------------------------------------------------------------

// A window takes the largest scale of the outputs it is on, so that it is sharp on each; on
// none, it keeps the scale it has.
void TakeWindowScale(SaverSurface& s)
{
    int32_t scale = 0;
    for (wl_output* entered : s.enteredOutputs)
        if (const WaylandOutput* o = FindWaylandOutput(*s.client, entered)) scale = std::max(scale, o->scale);
    if (scale == 0 || scale == s.outputScale) return;
    s.outputScale = scale;
    if (!s.configured) return;
    ApplySize(s);
}

void SurfaceEnter(void* data, wl_surface*, wl_output* output)
{
    SaverSurface& s = *static_cast<SaverSurface*>(data);
    if (s.role != SurfaceRole::Window) return;  // the others follow their own output
    if (FindWaylandOutput(*s.client, output) == nullptr) return;
    if (std::find(s.enteredOutputs.begin(), s.enteredOutputs.end(), output) == s.enteredOutputs.end())
        s.enteredOutputs.push_back(output);
    TakeWindowScale(s);
}
// Needs no test of the role: SurfaceEnter fills the list for windows alone, so for other roles
// ForgetOutput finds nothing and returns.
void SurfaceLeave(void* data, wl_surface*, wl_output* output)
{
    SaverSurface& s = *static_cast<SaverSurface*>(data);
    ForgetOutput(s, output);
}
const wl_surface_listener kSurfaceListener = {SurfaceEnter, SurfaceLeave};

void PreferredScale(void* data, wp_fractional_scale_v1*, uint32_t preferred)
{
    SaverSurface& s = *static_cast<SaverSurface*>(data);
    const uint32_t scale = std::min(preferred, static_cast<uint32_t>(kLargestScale) * 120);
    if (scale == s.scale120) return;
    s.scale120 = scale;
    if (s.configured) ApplySize(s);
}
const wp_fractional_scale_v1_listener kFractionalScaleListener = {PreferredScale};

void FrameDone(void* data, wl_callback* callback, uint32_t)
{
    // What was drawn since goes with the next frame, or after these events (see the header).
    wl_callback_destroy(callback);
    SaverSurface& s = *static_cast<SaverSurface*>(data);
    s.frameCallback = nullptr;
    ++s.framesTaken;
}
const wl_callback_listener kFrameListener = {FrameDone};

// Sends the damage of a commit: the box of the picture that changed, in device pixels. At a
// fractional scale (a viewport whose ratio is not a whole number) KWin 5.27 loses part of
// such damage, and lines erased long ago stay on screen; nothing short of the whole buffer
// avoids it there (not the box in surface pixels rounded outwards, nor widened, nor all
// that changed since the buffer was last shown). So there the whole buffer is damaged.
void SendDamage(SaverSurface& s, const CanvasBox& d)
{
    const bool fractional = s.scale120 != 0 && s.viewport != nullptr && s.scale120 % 120 != 0;
    if (fractional)
        wl_surface_damage_buffer(s.surface, 0, 0, s.width, s.height);
    else
        wl_surface_damage_buffer(s.surface, d.x, d.y, d.right - d.x, d.bottom - d.y);
}

}  // namespace

SaverSurface* CreateSaverSurface(WaylandClient& client, SurfaceRole role, WaylandOutput* output)
{
    if (role == SurfaceRole::Overlay && client.layerShell == nullptr) return nullptr;
    if (role != SurfaceRole::Overlay && client.wmBase == nullptr) return nullptr;
    SaverSurface& s = *new SaverSurface{};
    s.client = &client;
    s.role = role;
    s.output = output;
    s.outputScale = output != nullptr ? output->scale : 1;
    s.unsentDamage = kEmptyBox;
    s.picture = -1;
    s.surface = wl_compositor_create_surface(client.compositor);
    wl_surface_add_listener(s.surface, &kSurfaceListener, &s);
    if (client.viewporter != nullptr) s.viewport = wp_viewporter_get_viewport(client.viewporter, s.surface);
    if (client.fractionalScales != nullptr && s.viewport != nullptr) {
        s.fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(client.fractionalScales, s.surface);
        wp_fractional_scale_v1_add_listener(s.fractionalScale, &kFractionalScaleListener, &s);
    }
    if (role == SurfaceRole::Overlay) {
        s.layer = zwlr_layer_shell_v1_get_layer_surface(client.layerShell, s.surface, output->output,
                                                        ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "brimblet");
        zwlr_layer_surface_v1_add_listener(s.layer, &kLayerListener, &s);
        zwlr_layer_surface_v1_set_anchor(s.layer,
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_size(s.layer, 0, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(s.layer, -1);         // over panels too
        zwlr_layer_surface_v1_set_keyboard_interactivity(s.layer, 1);  // exclusive
    } else {
        MakeWindow(s);
    }
    wl_surface_commit(s.surface);  // no buffer yet: the compositor answers with a configure
    return &s;
}

void DestroySaverSurface(SaverSurface* surface)
{
    if (surface == nullptr) return;
    SaverSurface& s = *surface;
    if (s.frameCallback != nullptr) wl_callback_destroy(s.frameCallback);
    if (s.decoration != nullptr) zxdg_toplevel_decoration_v1_destroy(s.decoration);
    DestroyWindowFrame(s.frame);
    if (s.toplevel != nullptr) xdg_toplevel_destroy(s.toplevel);
    if (s.xdgSurface != nullptr) xdg_surface_destroy(s.xdgSurface);
    if (s.layer != nullptr) zwlr_layer_surface_v1_destroy(s.layer);
    if (s.fractionalScale != nullptr) wp_fractional_scale_v1_destroy(s.fractionalScale);
    if (s.viewport != nullptr) wp_viewport_destroy(s.viewport);
    wl_surface_destroy(s.surface);
    ReleaseBuffers(s);
    delete surface;
}

bool SurfaceCanDraw(const SaverSurface& s) { return BufferToDraw(s) >= 0; }

void FillSaverSurface(SaverSurface& s, uint32_t pixel)
{
    const int b = BufferToDraw(s);
    if (b < 0) return;                                   // a fill follows a new size, whose buffers are all free
    if (b != s.picture) HoldPictureIn(s, s.buffers[b]);  // nothing to bring up to date
    GiveUpMissedLines(s.missed);
    FillCanvas(s.canvas, pixel);
    s.overBlack = pixel == kBlack;
    NoteDrawn(s, CanvasBox{0, 0, s.width, s.height});
}

void DrawFrameOnSurface(SaverSurface& s, const FramePlan& plan, const CanvasColours& colours)
{
    const int b = BufferToDraw(s);
    if (b < 0) return;
    const bool overBlack = b != s.picture && MovePicture(s, s.buffers[b]);
    NoteDrawn(s, overBlack ? DrawFramePlanOverBlack(s.canvas, plan, colours) : DrawFramePlan(s.canvas, plan, colours));
    NoteMissedFrame(s.missed, plan);
    CommitWhenReady(s);
}

// The buffer that holds the picture goes to the compositor, unless the compositor holds it
// already (then nothing was drawn since it went).
void CommitWhenReady(SaverSurface& s)
{
    if (!s.configured || s.frameCallback != nullptr || BoxIsEmpty(s.unsentDamage) || s.picture < 0) return;
    ShmBuffer& holder = s.buffers[s.picture];
    if (holder.busy) return;
    holder.busy = true;
    const CanvasBox& d = s.unsentDamage;
    wl_surface_attach(s.surface, holder.buffer, 0, 0);
    SendDamage(s, d);
    s.frameCallback = wl_surface_frame(s.surface);
    wl_callback_add_listener(s.frameCallback, &kFrameListener, &s);
    wl_surface_commit(s.surface);
    s.committedAt = MonotonicNow();
    s.unsentDamage = kEmptyBox;
}

int64_t EarlyStepAllowance(const SaverSurface& s, int64_t now)
{
    if (!s.configured || s.frameCallback != nullptr || !SurfaceCanDraw(s)) return 0;
    int32_t fastest = s.output != nullptr ? s.output->refresh : 0;  // mHz
    for (wl_output* entered : s.enteredOutputs)
        if (const WaylandOutput* o = FindWaylandOutput(*s.client, entered)) fastest = std::max(fastest, o->refresh);
    if (fastest <= 0) return 0;
    return std::min<int64_t>(int64_t{1000000000000} / fastest, std::max<int64_t>(now - s.committedAt, 0));
}

void RescaleSaverSurface(SaverSurface& s)
{
    if (s.output != nullptr) s.outputScale = s.output->scale;
    if (!s.configured) return;
    ApplySize(s);
}

// A change on an output the window is not on has no effect.
void FollowOutputScale(SaverSurface& s, const WaylandOutput& output)
{
    if (std::find(s.enteredOutputs.begin(), s.enteredOutputs.end(), output.output) != s.enteredOutputs.end())
        TakeWindowScale(s);
}

void ForgetOutput(SaverSurface& s, wl_output* output)
{
    // The output is only compared here, never dereferenced. If others remain, the largest of their
    // scales is taken.
    const auto gone = std::remove(s.enteredOutputs.begin(), s.enteredOutputs.end(), output);
    if (gone == s.enteredOutputs.end()) return;
    s.enteredOutputs.erase(gone, s.enteredOutputs.end());
    TakeWindowScale(s);
}
