// The test compositor's globals and the requests it serves.
#include "test_compositor.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>

#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>

#include "ext-idle-notify-server.h"
#include "fractional-scale-server.h"
#include "kde-idle-server.h"
#include "viewporter-server.h"
#include "xdg-decoration-server.h"
#include "xdg-shell-server.h"

// The layer-shell header uses the C++ keyword namespace as a parameter name, so the macro renames
// it for this one include. It has to be undefined straight after, or the anonymous namespace below
// would be renamed as well.
#define namespace namespace_
#include "layer-shell-server.h"
#undef namespace

// Follows a buffer until it is destroyed: then `buffer` is null.
struct BufferWatch {
    // Linked into the buffer's destroy signal exactly while `buffer` is set. A watch must
    // therefore not move in memory or be freed while it follows a buffer, or the signal would run
    // into a dead list node.
    wl_listener destroyed;
    wl_resource* buffer;
    uint64_t contents;  // the buffer on show: a hash of its pixels as committed
};

namespace {

// The longest one ServeUntil may take, so a condition that is never met ends the wait with false
// after ten seconds instead of hanging the test.
constexpr int kServeMilliseconds = 10000;

// The user data is untyped, so T has to match what was passed to wl_resource_set_implementation.
// Objects made for one surface carry its TestSurface, outputs their TestOutput, and managers,
// seats, pointers and idle objects the TestCompositor. A wrong T compiles and then reads the wrong
// memory.
template <typename T>
T& Of(wl_resource* resource)
{
    return *static_cast<T*>(wl_resource_get_user_data(resource));
}

// wl_resource_destroy also runs the resource's destroy function, one of the "Gone" functions where
// one was set. Cleanup belongs there and not here, because a client that disconnects destroys its
// resources without sending this request.
void DestroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// A protocol error, as a real compositor raises it: the client is cut off; the test is told
// (RecordErrors).
void Refuse(TestCompositor&, wl_resource* resource, uint32_t code, const std::string& why)
{
    // The text goes through "%s" so that a percent sign in it is not read as a format. Posting
    // does not destroy the client on the spot: the resources stay valid until the handler is done,
    // and callers leave the request unapplied after it.
    wl_resource_post_error(resource, code, "%s", why.c_str());
}

// Every wl_display.error sent: ours, and those libwayland-server raises itself, such as
// for a request that the object's bound version does not have.
void RecordErrors(void* data, wl_protocol_logger_type type, const wl_protocol_logger_message* message)
{
    // The logger sees requests and events of all interfaces, so the event name alone is not
    // enough. The error event carries the object, the code and the text in that order, which makes
    // the text argument 2 and needs at least three arguments.
    if (type != WL_PROTOCOL_LOGGER_EVENT || std::strcmp(message->message->name, "error") != 0 ||
        std::strcmp(wl_resource_get_class(message->resource), wl_display_interface.name) != 0 ||
        message->arguments_count < 3)
        return;
    const char* text = message->arguments[2].s;
    static_cast<TestCompositor*>(data)->protocolErrors.push_back(text != nullptr ? text : "");
}

// Does nothing when the resource is not in the list, which the frame callbacks rely on: their list
// is emptied before they are destroyed.
void Forget(std::vector<wl_resource*>& list, wl_resource* resource)
{
    list.erase(std::remove(list.begin(), list.end(), resource), list.end());
}

// Event times in the protocol are 32-bit milliseconds with no fixed start. The cast wraps after
// about 49.7 days of the steady clock, so only differences between two values mean something.
uint32_t Milliseconds()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Removed outputs stay in the list so that references to them remain valid, hence the check of the
// flag. Null when no output is left or none was added.
TestOutput* FirstOutput(TestCompositor& c)
{
    for (const auto& output : c.outputs)
        if (!output->removed) return output.get();
    return nullptr;
}

// --- buffers --------------------------------------------------------------------------------

void Unwatch(BufferWatch& watch)
{
    // A node may be unlinked only once, as wl_list_remove follows its neighbours. The null test
    // lets callers unwatch without knowing whether the buffer was already destroyed.
    if (watch.buffer == nullptr) return;
    wl_list_remove(&watch.destroyed.link);
    watch.buffer = nullptr;
}

// Runs while the buffer is being destroyed. Clearing the watch here is what keeps GiveBack from
// hashing or releasing a buffer that no longer exists.
void BufferDestroyed(wl_listener* listener, void*)
{
    BufferWatch* watch = wl_container_of(listener, watch, destroyed);
    Unwatch(*watch);
}

// Mixes in the memory eight bytes at a time, row padding included: a stride of 400 bytes and 10
// rows make 4000 / 8 = 500 steps. The buffer must be an shm buffer, which SurfaceAttach makes sure
// of. The begin and end calls let libwayland handle a client that shrinks the pool during the
// read.
uint64_t HashOfPixels(wl_resource* buffer)
{
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    const size_t words = static_cast<size_t>(wl_shm_buffer_get_stride(shm)) * wl_shm_buffer_get_height(shm) / 8;
    wl_shm_buffer_begin_access(shm);
    const uint64_t* pixels = static_cast<const uint64_t*>(wl_shm_buffer_get_data(shm));
    uint64_t hash = 1469598103934665603u;
    for (size_t i = 0; i < words; ++i) hash = (hash ^ pixels[i]) * 1099511628211u;
    wl_shm_buffer_end_access(shm);
    return hash;
}

// The old buffer is let go first because one listener can sit in only one signal's list.
// `contents` is left as it was: whoever will later call GiveBack on this watch has to set it.
void Watch(BufferWatch& watch, wl_resource* buffer)
{
    Unwatch(watch);
    if (buffer == nullptr) return;
    watch.buffer = buffer;
    watch.destroyed.notify = BufferDestroyed;
    wl_resource_add_destroy_listener(buffer, &watch.destroyed);
}

// The buffer is the client's again; it should hold what it held when committed.
void GiveBack(TestCompositor& c, BufferWatch& watch)
{
    // A buffer destroyed meanwhile needs no release. Otherwise the hash is compared before the
    // release is sent, since from then on the client may rightly draw into the buffer, and a
    // changed hash would prove nothing.
    if (watch.buffer == nullptr) return;
    if (HashOfPixels(watch.buffer) != watch.contents) ++c.heldBuffersWritten;
    wl_buffer_send_release(watch.buffer);
    Unwatch(watch);
}

// --- configures ------------------------------------------------------------------------------

void SendToplevelConfigure(TestSurface& s, int32_t width, int32_t height)
{
    // Kept so that SetDecorationMode can repeat the configure at the same size.
    s.configuredWidth = width;
    s.configuredHeight = height;
    wl_array states;
    wl_array_init(&states);
    if (s.role == TestRole::FullScreenWindow)
        *static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t))) = XDG_TOPLEVEL_STATE_FULLSCREEN;
    xdg_toplevel_send_configure(s.toplevel, width, height, &states);
    wl_array_release(&states);
    // The toplevel's configure only describes the new state; the xdg_surface configure that
    // follows completes the set, so it must come last. Its serial is not stored, as AckConfigure
    // takes any.
    xdg_surface_send_configure(s.xdgSurface, wl_display_next_serial(s.compositor->display));
    s.configureSent = true;
}

// A configure for the surface's role: a window the size the test set (when it is the first),
// a full-screen window or an overlay its output's logical size.
void SendRoleConfigure(TestSurface& s)
{
    TestCompositor& c = *s.compositor;
    const TestOutput* output = s.output != nullptr ? s.output : FirstOutput(c);
    // Pixels divided by the scale give the logical size: 3840x2160 at scale 2 is configured as
    // 1920x1080. With no output left the size is 0x0. A surface without a role matches none of the
    // branches below, so configureSent stays false and a later commit tries again.
    const int32_t width = output != nullptr ? output->width / output->scale : 0,
                  height = output != nullptr ? output->height / output->scale : 0;
    if (s.role == TestRole::Overlay) {
        s.configuredWidth = width;
        s.configuredHeight = height;
        zwlr_layer_surface_v1_send_configure(s.layer, wl_display_next_serial(c.display), static_cast<uint32_t>(width),
                                             static_cast<uint32_t>(height));
        s.configureSent = true;
    } else if (s.role == TestRole::FullScreenWindow) {
        SendToplevelConfigure(s, width, height);
    } else if (s.role == TestRole::Window) {
        SendToplevelConfigure(s, c.windowWidth, c.windowHeight);
    }
}

// The surface is on its output (a window: the first), as its first buffer shows it.
void EnterOutput(TestSurface& s)
{
    // A window counts as being on the first output even if another was noted for it. The choice is
    // stored in `entered`, from which RemoveOutput learns which surfaces must be sent a leave.
    TestOutput* output = s.role == TestRole::Window || s.output == nullptr ? FirstOutput(*s.compositor) : s.output;
    if (output == nullptr) return;
    s.entered = output;
    s.compositor->SendEnter(s, *output);
}

// --- wl_surface ----------------------------------------------------------------------------------

void SurfaceAttach(wl_client* client, wl_resource* resource, wl_resource* buffer, int32_t, int32_t)
{
    TestSurface& s = Of<TestSurface>(resource);
    wl_shm_buffer* shm = buffer != nullptr ? wl_shm_buffer_get(buffer) : nullptr;
    // Everything after this reads pixels through the shm calls, so another kind of buffer ends the
    // client here rather than failing in HashOfPixels.
    if (buffer != nullptr && shm == nullptr) {
        wl_client_post_implementation_error(client, "only shm buffers are offered");
        return;
    }
    const auto& held = s.compositor->heldBuffers;
    // A buffer on show or held back has not been released, so the client should not be using it
    // again. The attach is counted for the test and then carried out all the same.
    if (buffer != nullptr && (buffer == s.shown->buffer || std::any_of(held.begin(), held.end(), [&](BufferWatch* w) {
                                  return w->buffer == buffer;
                              })))
        ++s.compositor->heldBuffersAttached;
    Watch(*s.attached, buffer);
    // The size is taken at attach, and the commit checks and records it from here. Detaching with
    // a null buffer sets both to 0.
    s.pendingWidth = shm != nullptr ? wl_shm_buffer_get_width(shm) : 0;
    s.pendingHeight = shm != nullptr ? wl_shm_buffer_get_height(shm) : 0;
}

// Grows d to the smallest box around both; right and bottom lie just outside. {0, 0, 10, 10} and
// {20, 5, 30, 8} become {0, 0, 30, 10}, which also covers the gap between them. An empty box adds
// nothing, and an empty d is replaced, so its zeros do not stretch the result to the origin.
void AddBox(TestBox& d, const TestBox& box)
{
    if (box.right <= box.x || box.bottom <= box.y) return;
    if (d.right <= d.x)
        d = box;
    else
        d = {std::min(d.x, box.x), std::min(d.y, box.y), std::max(d.right, box.right), std::max(d.bottom, box.bottom)};
}

// Kept apart from the damage in buffer pixels, because the scale and viewport needed to convert it
// are only settled at the commit.
void SurfaceDamage(wl_client*, wl_resource* resource, int32_t x, int32_t y, int32_t width, int32_t height)
{
    AddBox(Of<TestSurface>(resource).pendingSurfaceDamage, {x, y, x + width, y + height});
}

void SurfaceDamageBuffer(wl_client*, wl_resource* resource, int32_t x, int32_t y, int32_t width, int32_t height)
{
    AddBox(Of<TestSurface>(resource).pendingDamage, {x, y, x + width, y + height});
}

// Surface damage in buffer pixels, rounded outwards: through the viewport's ratio where it
// has a destination, else the buffer scale.
TestBox SurfaceToBuffer(const TestSurface& s, const TestBox& d, int32_t bufferWidth, int32_t bufferHeight)
{
    if (d.right <= d.x || d.bottom <= d.y) return {0, 0, 0, 0};
    // Reads the surface's committed scale and viewport, not the pending ones. At scale 2 the box
    // {1, 1, 3, 3} becomes {2, 2, 6, 6}. With a 150 pixel wide buffer shown 100 wide, x from 1 to
    // 3 becomes 1.5 to 4.5, rounded outwards to 1 and 5.
    const bool viewport = s.viewportWidth > 0 && s.viewportHeight > 0;
    const int64_t xNum = viewport ? bufferWidth : s.scale, xDen = viewport ? s.viewportWidth : 1;
    const int64_t yNum = viewport ? bufferHeight : s.scale, yDen = viewport ? s.viewportHeight : 1;
    // The products are formed in 64 bits, since a coordinate times a buffer width can exceed 32.
    // Division drops the fraction, so `up` adds den - 1 first: (3 * 150 + 99) / 100 = 5.
    auto down = [](int64_t v, int64_t num, int64_t den) { return static_cast<int32_t>(v * num / den); };
    auto up = [](int64_t v, int64_t num, int64_t den) { return static_cast<int32_t>((v * num + den - 1) / den); };
    return {down(d.x, xNum, xDen), down(d.y, yNum, yDen), up(d.right, xNum, xDen), up(d.bottom, yNum, yDen)};
}

// Takes the buffer's damaged pixels into the surface's picture (all of them at a new size)
// and counts the pixels of the buffer that the picture still lacks: they changed outside
// the damage, and a compositor that uploads only the damage would show them stale.
void TakeDamagedPixels(TestSurface& s, wl_resource* buffer, TestBox damage)
{
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    const int32_t width = wl_shm_buffer_get_width(shm), height = wl_shm_buffer_get_height(shm);
    // The stride is in bytes and a pixel is read as four. Rows of the buffer are therefore indexed
    // by this stride, while the picture is packed at exactly `width` per row.
    const int32_t stride = wl_shm_buffer_get_stride(shm) / 4;
    if (width != s.pictureWidth || height != s.pictureHeight) {
        s.picture.assign(static_cast<size_t>(width) * height, 0);
        s.pictureWidth = width;
        s.pictureHeight = height;
        damage = {0, 0, width, height};
    }
    // A client may damage more than the buffer has, so the box is cut to it before it is used as
    // an index. A box wholly outside ends up with no rows or columns to copy.
    damage = {std::max(damage.x, 0), std::max(damage.y, 0), std::min(damage.right, width),
              std::min(damage.bottom, height)};
    wl_shm_buffer_begin_access(shm);
    const uint32_t* pixels = static_cast<const uint32_t*>(wl_shm_buffer_get_data(shm));
    for (int32_t y = damage.y; y < damage.bottom; ++y)
        for (int32_t x = damage.x; x < damage.right; ++x)
            s.picture[static_cast<size_t>(y) * width + x] = pixels[static_cast<size_t>(y) * stride + x];
    // Checks the whole buffer after the copy. If a row of 10 pixels changed outside the damage, 10
    // is added, and the same pixels are counted again at each later commit that still shows them
    // without damaging them, because the picture keeps the old values.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (s.picture[static_cast<size_t>(y) * width + x] != pixels[static_cast<size_t>(y) * stride + x])
                ++s.compositor->undamagedPixels;
    wl_shm_buffer_end_access(shm);
}

// Matters when a callback goes by another way than a commit, as when the client disconnects.
// SurfaceCommit and SurfaceGone empty the list before destroying, so there this finds nothing to
// remove.
void FrameGone(wl_resource* resource)
{
    if (TestSurface* s = static_cast<TestSurface*>(wl_resource_get_user_data(resource)))
        Forget(s->pendingFrames, resource);
}

// The callback has no requests, hence the null implementation. It waits in pendingFrames for the
// next commit, or, while holdFrames is set, for the first commit after that is cleared.
void SurfaceFrame(wl_client* client, wl_resource* resource, uint32_t id)
{
    TestSurface& s = Of<TestSurface>(resource);
    wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    wl_resource_set_implementation(callback, nullptr, &s, FrameGone);
    s.pendingFrames.push_back(callback);
}

// Serves both the opaque and the input region, which nothing here makes use of.
void SurfaceRegion(wl_client*, wl_resource*, wl_resource*) {}

void SurfaceCommit(wl_client*, wl_resource* resource)
{
    TestSurface& s = Of<TestSurface>(resource);
    wl_resource* buffer = s.attached->buffer;
    // A surface with a role must have acknowledged a configure before it shows content. Surfaces
    // without a role, such as a cursor's, are exempt. The error goes to the object that gave the
    // role, and the pending state is left unapplied.
    if (buffer != nullptr && s.role != TestRole::None && !s.acked) {
        if (s.layer != nullptr)
            Refuse(*s.compositor, s.layer, ZWLR_LAYER_SURFACE_V1_ERROR_INVALID_SURFACE_STATE,
                   "a buffer before the first configure was acknowledged");
        else
            Refuse(*s.compositor, s.xdgSurface, XDG_SURFACE_ERROR_UNCONFIGURED_BUFFER,
                   "a buffer before the first configure was acknowledged");
        return;
    }
    // Each side must be a whole number of surface units: 101x50 at scale 2 is refused because 101
    // % 2 is 1. The scale starts at 1 and SurfaceBufferScale lets nothing smaller in, so the
    // remainder never divides by zero.
    if (buffer != nullptr && (s.pendingWidth % s.pendingScale != 0 || s.pendingHeight % s.pendingScale != 0)) {
        Refuse(*s.compositor, resource, WL_SURFACE_ERROR_INVALID_SIZE,
               "a buffer of " + std::to_string(s.pendingWidth) + "x" + std::to_string(s.pendingHeight) + " at scale " +
                   std::to_string(s.pendingScale));
        return;
    }
    // The pending state has to become current before the damage is converted, because
    // SurfaceToBuffer works from these fields. Done later, damage sent along with a new scale
    // would be converted with the old one.
    s.scale = s.pendingScale;
    s.viewportWidth = s.pendingViewportWidth;
    s.viewportHeight = s.pendingViewportHeight;
    // The attached buffer is used up by each commit, so a commit with no new attach is recorded as
    // 0x0. That covers a commit of state alone as well as a detached buffer, and neither changes
    // what is on show.
    const int32_t width = buffer != nullptr ? s.pendingWidth : 0, height = buffer != nullptr ? s.pendingHeight : 0;
    TestBox damage = s.pendingDamage;
    AddBox(damage, SurfaceToBuffer(s, s.pendingSurfaceDamage, width, height));
    s.commits.push_back({width, height, s.scale, s.viewportWidth, s.viewportHeight, damage});
    s.pendingDamage = s.pendingSurfaceDamage = {0, 0, 0, 0};
    if (buffer != nullptr) {
        TakeDamagedPixels(s, buffer, damage);
        // Only the first buffer enters the output. `mapped` has to be set after this test, or the
        // enter would never be sent.
        if (!s.mapped) EnterOutput(s);
        s.mapped = true;
        // The buffer it replaces is the client's again, or held for the test.
        if (s.shown->buffer != nullptr && s.shown->buffer != buffer) {
            TestCompositor& c = *s.compositor;
            // A held buffer needs a watch of its own, since s.shown is about to follow the new
            // buffer. The hash taken when it was committed moves along with it, so the later
            // GiveBack also notices writes made while it was held.
            if (c.holdReplaced) {
                c.heldBuffers.push_back(new BufferWatch{});
                Watch(*c.heldBuffers.back(), s.shown->buffer);
                c.heldBuffers.back()->contents = s.shown->contents;
            } else {
                GiveBack(c, *s.shown);
            }
        }
        Watch(*s.shown, buffer);
        // The reference value for GiveBack: whatever the client writes into the buffer between
        // this commit and its release shows as a different hash.
        s.shown->contents = HashOfPixels(buffer);
    }
    // From here `shown` alone follows the buffer, and the next commit starts with nothing
    // attached.
    Unwatch(*s.attached);
    // Holding back frames must not hold back the first configure, without which the client could
    // never show a buffer. The callbacks stay in pendingFrames.
    if (s.compositor->holdFrames) {
        if (!s.configureSent) SendRoleConfigure(s);
        return;
    }
    std::vector<wl_resource*> frames;
    // Destroying a callback runs FrameGone, which erases from pendingFrames. Swapping the list out
    // first keeps the loop from walking a vector that changes under it.
    frames.swap(s.pendingFrames);
    const uint32_t now = Milliseconds();
    for (wl_resource* callback : frames) {
        wl_callback_send_done(callback, now);
        wl_resource_destroy(callback);
    }
    // The first commit after the surface has its role, normally one without a buffer, is what asks
    // for the first configure. Later ones come from the test or from a change of state.
    if (!s.configureSent) SendRoleConfigure(s);
}

void SurfaceBufferTransform(wl_client*, wl_resource*, int32_t) {}

// Takes effect at the next commit. Refusing values below 1 here is what allows SurfaceCommit to
// divide by the scale unchecked.
void SurfaceBufferScale(wl_client*, wl_resource* resource, int32_t scale)
{
    TestSurface& s = Of<TestSurface>(resource);
    if (scale < 1) {
        Refuse(*s.compositor, resource, WL_SURFACE_ERROR_INVALID_SCALE, "buffer scale " + std::to_string(scale));
        return;
    }
    s.pendingScale = scale;
}

// The entries are matched to requests by position, in the protocol's order, so a new one cannot be
// put just anywhere. The last, for the offset request of version 5, is null; a client bound to a
// lower version cannot send it.
const struct wl_surface_interface kSurface = {
    DestroyResource, SurfaceAttach,          SurfaceDamage,      SurfaceFrame,        SurfaceRegion, SurfaceRegion,
    SurfaceCommit,   SurfaceBufferTransform, SurfaceBufferScale, SurfaceDamageBuffer, nullptr};

// Runs both when the client destroys the surface and when it disconnects. The TestSurface itself
// stays in the compositor's list with its recorded commits, and the null resource marks it as gone
// for Alive, Last and the loops that send events. Its two watches are unhooked here but freed only
// by ~TestCompositor.
void SurfaceGone(wl_resource* resource)
{
    TestSurface& s = Of<TestSurface>(resource);
    std::vector<wl_resource*> frames;
    frames.swap(s.pendingFrames);
    for (wl_resource* callback : frames) wl_resource_destroy(callback);
    // Otherwise the next PointerEnter would send a leave for a surface that no longer exists.
    if (s.compositor->pointerFocus == resource) s.compositor->pointerFocus = nullptr;
    GiveBack(*s.compositor, *s.shown);
    Unwatch(*s.attached);
    s.resource = nullptr;
}

// --- wl_compositor ----------------------------------------------------------------------------

void RegionRectangle(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
const struct wl_region_interface kRegion = {DestroyResource, RegionRectangle, RegionRectangle};

// Resources keep the address of the TestSurface, which holds because the list stores pointers:
// when it grows, the surfaces do not move. A viewport size of -1 means no destination is set, so
// the buffer scale decides.
void CreateSurface(wl_client* client, wl_resource* resource, uint32_t id)
{
    TestCompositor& c = Of<TestCompositor>(resource);
    c.surfaces.push_back(std::make_unique<TestSurface>());
    TestSurface& s = *c.surfaces.back();
    s.compositor = &c;
    s.role = TestRole::None;
    s.pendingScale = s.scale = 1;
    s.pendingViewportWidth = s.pendingViewportHeight = s.viewportWidth = s.viewportHeight = -1;
    s.attached = new BufferWatch{};
    s.shown = new BufferWatch{};
    s.resource = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(s.resource, &kSurface, &s, SurfaceGone);
}

void CreateRegion(wl_client* client, wl_resource* resource, uint32_t id)
{
    wl_resource* region = wl_resource_create(client, &wl_region_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(region, &kRegion, nullptr, nullptr);
}

const struct wl_compositor_interface kCompositor = {CreateSurface, CreateRegion};

// Like the other Bind functions, called by libwayland when a client binds the global. `data` is
// the pointer given to wl_global_create, and `version` is the one the client chose, which the
// objects made from this resource mostly inherit.
void BindCompositor(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kCompositor, data, nullptr);
}

// --- xdg-shell ---------------------------------------------------------------------------------

void ToplevelGone(wl_resource* resource) { Of<TestSurface>(resource).toplevel = nullptr; }
void DestroyToplevel(wl_client*, wl_resource* resource)
{
    TestSurface& s = Of<TestSurface>(resource);
    // The decoration must be destroyed first. The error names the decoration, and the toplevel is
    // left in place until the client is cut off. A disconnect does not pass through here, only
    // through ToplevelGone, so it raises no false error.
    if (s.decoration != nullptr)
        Refuse(*s.compositor, s.decoration, ZXDG_TOPLEVEL_DECORATION_V1_ERROR_ORPHANED,
               "the toplevel went before its decoration");
    else
        wl_resource_destroy(resource);
}
void SetParent(wl_client*, wl_resource*, wl_resource*) {}
void SetTitle(wl_client*, wl_resource* resource, const char* title) { Of<TestSurface>(resource).title = title; }
void SetAppId(wl_client*, wl_resource* resource, const char* id) { Of<TestSurface>(resource).appId = id; }
void SetSize(wl_client*, wl_resource*, int32_t, int32_t) {}
void SetState(wl_client*, wl_resource*) {}

// Before the first configure only the role and output are noted, and the first commit sends the
// matching size. Afterwards a new configure is due at once. A null output leaves the choice to
// SendRoleConfigure, which takes the first.
void SetFullScreen(wl_client*, wl_resource* resource, wl_resource* output)
{
    TestSurface& s = Of<TestSurface>(resource);
    s.role = TestRole::FullScreenWindow;
    s.output = output != nullptr ? &Of<TestOutput>(output) : nullptr;
    if (s.configureSent) SendRoleConfigure(s);
}

void UnsetFullScreen(wl_client*, wl_resource* resource)
{
    TestSurface& s = Of<TestSurface>(resource);
    s.role = TestRole::Window;
    s.output = nullptr;
}

// Matched by position to the protocol's requests. The null entries are the window menu, the
// interactive move and the resize; libwayland aborts the process on a request whose entry is null,
// so a client under test must not send them.
const struct xdg_toplevel_interface kToplevel = {DestroyToplevel, SetParent,     SetTitle,        SetAppId, nullptr,
                                                 nullptr,         nullptr,       SetSize,         SetSize,  SetState,
                                                 SetState,        SetFullScreen, UnsetFullScreen, SetState};

void XdgSurfaceGone(wl_resource* resource) { Of<TestSurface>(resource).xdgSurface = nullptr; }
// The role object has to go before the xdg_surface, just as the decoration goes before the
// toplevel. ToplevelGone clears the pointer tested here, so the right order passes.
void DestroyXdgSurface(wl_client*, wl_resource* resource)
{
    TestSurface& s = Of<TestSurface>(resource);
    if (s.toplevel != nullptr)
        Refuse(*s.compositor, resource, XDG_SURFACE_ERROR_DEFUNCT_ROLE_OBJECT, "the xdg_surface went before its role");
    else
        wl_resource_destroy(resource);
}

// Every toplevel starts as a plain window; SetFullScreen changes the role later. An xdg_surface by
// itself gives no role.
void GetToplevel(wl_client* client, wl_resource* resource, uint32_t id)
{
    TestSurface& s = Of<TestSurface>(resource);
    if (s.toplevel != nullptr) {
        Refuse(*s.compositor, resource, XDG_SURFACE_ERROR_ALREADY_CONSTRUCTED, "a second role");
        return;
    }
    s.role = TestRole::Window;
    s.toplevel = wl_resource_create(client, &xdg_toplevel_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(s.toplevel, &kToplevel, &s, ToplevelGone);
}

void SetWindowGeometry(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
// The serial is not compared. One acknowledgement is enough for SurfaceCommit to accept buffers
// for the rest of the surface's life.
void AckConfigure(wl_client*, wl_resource* resource, uint32_t) { Of<TestSurface>(resource).acked = true; }

const struct xdg_surface_interface kXdgSurface = {DestroyXdgSurface, GetToplevel, nullptr, SetWindowGeometry,
                                                  AckConfigure};

void GetXdgSurface(wl_client* client, wl_resource* resource, uint32_t id, wl_resource* surface)
{
    TestSurface& s = Of<TestSurface>(surface);
    s.xdgSurface = wl_resource_create(client, &xdg_surface_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(s.xdgSurface, &kXdgSurface, &s, XdgSurfaceGone);
}

// Looks through all surfaces of the compositor and stops at the first that still has an
// xdg_surface. Surfaces already gone have had theirs cleared by XdgSurfaceGone and do not count.
void DestroyWmBase(wl_client*, wl_resource* resource)
{
    TestCompositor& c = Of<TestCompositor>(resource);
    for (const auto& s : c.surfaces) {
        if (s->xdgSurface == nullptr) continue;
        Refuse(c, resource, XDG_WM_BASE_ERROR_DEFUNCT_SURFACES, "xdg_wm_base went before its surfaces");
        return;
    }
    wl_resource_destroy(resource);
}

// Counts answers only; a pong is not matched to the serial of its ping.
void Pong(wl_client*, wl_resource* resource, uint32_t) { ++Of<TestCompositor>(resource).pongs; }
void WmBaseGone(wl_resource* resource) { Forget(Of<TestCompositor>(resource).wmBases, resource); }

const struct xdg_wm_base_interface kWmBase = {DestroyWmBase, nullptr, GetXdgSurface, Pong};

void BindWmBase(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &xdg_wm_base_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kWmBase, data, WmBaseGone);
    // Kept so that Ping reaches each live binding; WmBaseGone takes it out again.
    static_cast<TestCompositor*>(data)->wmBases.push_back(resource);
}

// --- xdg-decoration: the mode asked for is the mode given -----------------------------------

void SetDecorationMode(wl_client*, wl_resource* resource, uint32_t mode)
{
    TestSurface& s = Of<TestSurface>(resource);
    s.decorationMode = mode;
    zxdg_toplevel_decoration_v1_send_configure(resource, mode);
    // A decoration's configure takes effect with the next xdg_surface configure, so one is sent at
    // the size last given. Before the first configure none is needed, as the first commit brings
    // it.
    if (s.configureSent && s.toplevel != nullptr) SendToplevelConfigure(s, s.configuredWidth, s.configuredHeight);
}
// The protocol's modes start at 1, so 0 stands for no mode asked for.
void UnsetDecorationMode(wl_client*, wl_resource* resource) { Of<TestSurface>(resource).decorationMode = 0; }
void DecorationGone(wl_resource* resource) { Of<TestSurface>(resource).decoration = nullptr; }

const struct zxdg_toplevel_decoration_v1_interface kDecoration = {DestroyResource, SetDecorationMode,
                                                                  UnsetDecorationMode};

void GetDecoration(wl_client* client, wl_resource* resource, uint32_t id, wl_resource* toplevel)
{
    TestSurface& s = Of<TestSurface>(toplevel);
    s.decoration =
        wl_resource_create(client, &zxdg_toplevel_decoration_v1_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(s.decoration, &kDecoration, &s, DecorationGone);
}

const struct zxdg_decoration_manager_v1_interface kDecorationManager = {DestroyResource, GetDecoration};

void BindDecorationManager(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource =
        wl_resource_create(client, &zxdg_decoration_manager_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kDecorationManager, data, nullptr);
}

// --- wl_subcompositor: offered, but no subsurface is made -------------------------------------

void GetSubsurface(wl_client*, wl_resource* resource, uint32_t, wl_resource*, wl_resource*)
{
    // Any attempt ends the client with a protocol error, which the test then finds among the
    // protocolErrors.
    Refuse(*static_cast<TestCompositor*>(wl_resource_get_user_data(resource)), resource,
           WL_SUBCOMPOSITOR_ERROR_BAD_SURFACE, "this compositor makes no subsurfaces");
}
const struct wl_subcompositor_interface kSubcompositor = {DestroyResource, GetSubsurface};

void BindSubcompositor(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &wl_subcompositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kSubcompositor, data, nullptr);
}

// --- the layer shell --------------------------------------------------------------------------

void LayerGone(wl_resource* resource) { Of<TestSurface>(resource).layer = nullptr; }
// The size, anchor, margins and the rest are accepted and dropped: an overlay is configured to the
// logical size of its output whatever it asks for.
void LayerSize(wl_client*, wl_resource*, uint32_t, uint32_t) {}
void LayerNumber(wl_client*, wl_resource*, uint32_t) {}
void LayerZone(wl_client*, wl_resource*, int32_t) {}
void LayerMargin(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
void LayerAck(wl_client*, wl_resource* resource, uint32_t) { Of<TestSurface>(resource).acked = true; }

// LayerNumber stands in three places, for the anchor, the keyboard interactivity and the layer, as
// all three requests take a single unsigned number. The null entry is the popup request.
const struct zwlr_layer_surface_v1_interface kLayerSurface = {
    LayerSize, LayerNumber, LayerZone, LayerMargin, LayerNumber, nullptr, LayerAck, DestroyResource, LayerNumber};

void GetLayerSurface(wl_client* client, wl_resource* resource, uint32_t id, wl_resource* surface, wl_resource* output,
                     uint32_t, const char*)
{
    // Nothing is sent yet: the first commit finds the Overlay role and sends the configure. A null
    // output means the first one at that time.
    TestSurface& s = Of<TestSurface>(surface);
    s.role = TestRole::Overlay;
    s.output = output != nullptr ? &Of<TestOutput>(output) : nullptr;
    s.layer = wl_resource_create(client, &zwlr_layer_surface_v1_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(s.layer, &kLayerSurface, &s, LayerGone);
}

const struct zwlr_layer_shell_v1_interface kLayerShell = {GetLayerSurface, DestroyResource};

void BindLayerShell(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &zwlr_layer_shell_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kLayerShell, data, nullptr);
    // One entry for each bind, so a test can see which version the client settled on.
    static_cast<TestCompositor*>(data)->layerShellVersions.push_back(version);
}

// --- viewports and the fractional scale -------------------------------------------------------

void ViewportGone(wl_resource* resource)
{
    // Only the pending size is reset, so the viewport's effect lasts until the next commit, as
    // with any other surface state.
    TestSurface& s = Of<TestSurface>(resource);
    s.viewport = nullptr;
    s.pendingViewportWidth = s.pendingViewportHeight = -1;
}
void ViewportSource(wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {}
// Waits for the next commit. Unless both values are above zero, SurfaceToBuffer goes by the buffer
// scale instead, so a client may unset the destination with -1 and -1.
void ViewportDestination(wl_client*, wl_resource* resource, int32_t width, int32_t height)
{
    TestSurface& s = Of<TestSurface>(resource);
    s.pendingViewportWidth = width;
    s.pendingViewportHeight = height;
}

const struct wp_viewport_interface kViewport = {DestroyResource, ViewportSource, ViewportDestination};

void GetViewport(wl_client* client, wl_resource* resource, uint32_t id, wl_resource* surface)
{
    TestSurface& s = Of<TestSurface>(surface);
    s.viewport = wl_resource_create(client, &wp_viewport_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(s.viewport, &kViewport, &s, ViewportGone);
}

const struct wp_viewporter_interface kViewporter = {DestroyResource, GetViewport};

void BindViewporter(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &wp_viewporter_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kViewporter, data, nullptr);
}

const struct wp_fractional_scale_v1_interface kFractionalScale = {DestroyResource};

void FractionalScaleGone(wl_resource* resource) { Of<TestSurface>(resource).fractionalScale = nullptr; }

void GetFractionalScale(wl_client* client, wl_resource* resource, uint32_t id, wl_resource* surface)
{
    TestCompositor& c = Of<TestCompositor>(resource);
    TestSurface& s = Of<TestSurface>(surface);
    s.fractionalScale =
        wl_resource_create(client, &wp_fractional_scale_v1_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(s.fractionalScale, &kFractionalScale, &s, FractionalScaleGone);
    // The scale is counted in 120ths, so 180 means 1.5. It is sent as soon as the object exists,
    // so the client need not wait for a change to learn it.
    wp_fractional_scale_v1_send_preferred_scale(s.fractionalScale, c.offers.fractionalScale120);
}

const struct wp_fractional_scale_manager_v1_interface kFractionalScaleManager = {DestroyResource, GetFractionalScale};

void BindFractionalScaleManager(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource =
        wl_resource_create(client, &wp_fractional_scale_manager_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kFractionalScaleManager, data, nullptr);
}

// --- idle notification ----------------------------------------------------------------------

void NotificationGone(wl_resource* resource) { Forget(Of<TestCompositor>(resource).idleNotifications, resource); }

const struct ext_idle_notification_v1_interface kIdleNotification = {DestroyResource};

// No timer is started: the timeout is only recorded, and SetIdle decides when the client hears of
// idleness. idleTimeouts keeps its entries after a notification is destroyed, so its positions
// need not match those in idleNotifications.
void GetIdleNotification(wl_client* client, wl_resource* resource, uint32_t id, uint32_t timeout, wl_resource*)
{
    TestCompositor& c = Of<TestCompositor>(resource);
    wl_resource* notification =
        wl_resource_create(client, &ext_idle_notification_v1_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(notification, &kIdleNotification, &c, NotificationGone);
    c.idleNotifications.push_back(notification);
    c.idleTimeouts.push_back(timeout);
}

const struct ext_idle_notifier_v1_interface kIdleNotifier = {DestroyResource, GetIdleNotification};

void BindIdleNotifier(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &ext_idle_notifier_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kIdleNotifier, data, nullptr);
}

void KdeTimeoutGone(wl_resource* resource) { Forget(Of<TestCompositor>(resource).kdeIdleTimeoutResources, resource); }
void SimulateUserActivity(wl_client*, wl_resource*) {}

const struct org_kde_kwin_idle_timeout_interface kKdeIdleTimeout = {DestroyResource, SimulateUserActivity};

// The older protocol passes the seat before the timeout, the other way round from
// GetIdleNotification. It is recorded in the same way, in lists of its own.
void GetKdeIdleTimeout(wl_client* client, wl_resource* resource, uint32_t id, wl_resource*, uint32_t timeout)
{
    TestCompositor& c = Of<TestCompositor>(resource);
    wl_resource* idleTimeout =
        wl_resource_create(client, &org_kde_kwin_idle_timeout_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(idleTimeout, &kKdeIdleTimeout, &c, KdeTimeoutGone);
    c.kdeIdleTimeoutResources.push_back(idleTimeout);
    c.kdeIdleTimeouts.push_back(timeout);
}

const struct org_kde_kwin_idle_interface kKdeIdle = {GetKdeIdleTimeout};

void BindKdeIdle(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &org_kde_kwin_idle_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kKdeIdle, data, nullptr);
}

// --- wl_output -----------------------------------------------------------------------------------

void OutputGone(wl_resource* resource) { Forget(Of<TestOutput>(resource).resources, resource); }

const struct wl_output_interface kOutput = {DestroyResource};

void SendOutputScale(TestOutput& output, wl_resource* resource)
{
    // Both the scale and the done event came with version 2, and a client must not be sent events
    // its bound version lacks.
    if (wl_resource_get_version(resource) < WL_OUTPUT_SCALE_SINCE_VERSION) return;
    wl_output_send_scale(resource, output.scale);
    wl_output_send_done(resource);
}

void BindOutput(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    TestOutput& output = *static_cast<TestOutput*>(data);
    // Counts every bind there has been, while `resources` holds only those still alive.
    ++output.binds;
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kOutput, &output, OutputGone);
    output.resources.push_back(resource);
    // The physical size is made up from the pixels, so 1920x1080 is reported as 480x270 mm. The
    // refresh rate below is in thousandths of a hertz, which makes 60000 equal to 60 Hz. The scale
    // comes last because the done event sent with it closes the whole group.
    wl_output_send_geometry(resource, output.x, output.y, output.width / 4, output.height / 4,
                            WL_OUTPUT_SUBPIXEL_UNKNOWN, "Brimblet", "test output", WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, output.width, output.height,
                        60000);
    SendOutputScale(output, resource);
}

// How long a removed output's global lives on. A bind the client sent before it heard of the
// removal can still arrive, and would be an error if the global were already destroyed.
constexpr int kOutputGlobalLingersMilliseconds = 1000;

// Fires once, from the timer RemoveOutput starts. Clearing destroyTimer tells ~TestCompositor that
// there is no source left to remove.
int DestroyOutputGlobal(void* data)
{
    TestOutput& output = *static_cast<TestOutput*>(data);
    wl_global_destroy(output.global);
    output.global = nullptr;
    wl_event_source_remove(output.destroyTimer);
    output.destroyTimer = nullptr;
    return 0;
}

// --- the seat ----------------------------------------------------------------------------------

void KeyboardGone(wl_resource* resource) { Forget(Of<TestCompositor>(resource).keyboards, resource); }
void PointerGone(wl_resource* resource) { Forget(Of<TestCompositor>(resource).pointers, resource); }

const struct wl_keyboard_interface kKeyboard = {DestroyResource};

void SetCursor(wl_client*, wl_resource* resource, uint32_t, wl_resource* surface, int32_t, int32_t)
{
    // A null surface is how a client hides the cursor. Real cursor images are ignored.
    if (surface == nullptr) ++Of<TestCompositor>(resource).cursorsHidden;
}

const struct wl_pointer_interface kPointer = {SetCursor, DestroyResource};

void GetPointer(wl_client* client, wl_resource* resource, uint32_t id)
{
    TestCompositor& c = Of<TestCompositor>(resource);
    wl_resource* pointer = wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(pointer, &kPointer, &c, PointerGone);
    c.pointers.push_back(pointer);
}

void GetKeyboard(wl_client* client, wl_resource* resource, uint32_t id)
{
    TestCompositor& c = Of<TestCompositor>(resource);
    wl_resource* keyboard = wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(resource), id);
    wl_resource_set_implementation(keyboard, &kKeyboard, &c, KeyboardGone);
    c.keyboards.push_back(keyboard);
    // libwayland duplicates the descriptor for sending, so keymapFd stays open for the next
    // keyboard. It is -1 when no keymap could be made, and then the keyboard gets none.
    if (c.keymapFd >= 0) wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, c.keymapFd, c.keymapSize);
}

// The null entry is the touch request; BindSeat announces only a pointer and a keyboard, so a
// client has no cause to send it.
const struct wl_seat_interface kSeat = {GetPointer, GetKeyboard, nullptr, DestroyResource};

void BindSeat(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kSeat, data, nullptr);
    wl_seat_send_capabilities(resource, WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);
    if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(resource, "seat0");
}

// The default keymap (the RMLVO names of the environment, else xkbcommon's), in a memfd.
bool MakeKeymap(TestCompositor& c)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap =
        context != nullptr ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    char* text = keymap != nullptr ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    bool made = false;
    if (text != nullptr) {
        // The terminating zero is part of the keymap's size, hence the + 1 and the assign with an
        // explicit length.
        c.keymapText.assign(text, std::strlen(text) + 1);
        c.ReplaceKeymap(c.keymapText, static_cast<uint32_t>(c.keymapText.size()));
        made = c.keymapFd >= 0;
    }
    // Reached on failure too: free and the two unref calls accept null, so each step above may
    // have stopped short.
    free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return made;
}

// --- the client and the loop ---------------------------------------------------------------

struct ClientWatch {
    wl_listener listener;
    TestCompositor* compositor;
};

// Runs however the client goes, by hanging up, by an error or through DropClient. The watch was
// allocated for this one call and deletes itself, after unlinking its listener.
void ClientDestroyed(wl_listener* listener, void*)
{
    ClientWatch* watch = wl_container_of(listener, watch, listener);
    watch->compositor->client = nullptr;
    watch->compositor->clientGone = true;
    wl_list_remove(&watch->listener.link);
    delete watch;
}

int Woken(int fd, uint32_t, void*)
{
    uint64_t count;
    // Reading resets the eventfd's counter. Left unread, the descriptor would stay readable and
    // each dispatch would return at once, turning the wait into a busy loop.
    if (read(fd, &count, sizeof count) < 0) return 0;
    return 0;
}

// libwayland-server's own remarks (such as "error in client communication" when the client
// leaves with events it did not read, as every client may) would land in the stderr the
// tests read as the program's.
void IgnoreServerLog(const char*, va_list) {}

}  // namespace

// Starts from the default offers and strips them to the layer shell, besides wl_compositor and
// shm, which the constructor offers in any case. A fractional scale of 0 means its manager is not
// offered.
CompositorOffers LockerOffers()
{
    CompositorOffers offers;
    offers.wmBase = offers.decorations = offers.subcompositor = offers.viewporter = false;
    offers.fractionalScale120 = 0;
    offers.idleNotifier = offers.kdeIdle = offers.seat = false;
    offers.layerShell = true;
    return offers;
}

TestCompositor::TestCompositor(const CompositorOffers& chosen) : offers(chosen)
{
    wl_log_set_handler_server(IgnoreServerLog);
    display = wl_display_create();
    // Added before any client exists, so that the very first error is recorded too.
    errorLogger = wl_display_add_protocol_logger(display, RecordErrors, this);
    loop = wl_display_get_event_loop(display);
    // Lets Wake end a sleeping dispatch. The loop otherwise stirs only for the client, a timer or
    // its timeout.
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wakeSource = wl_event_loop_add_fd(loop, wakeFd, WL_EVENT_READABLE, Woken, nullptr);
    MakeKeymap(*this);

    wl_global_create(display, &wl_compositor_interface, static_cast<int>(offers.compositorVersion), this,
                     BindCompositor);
    wl_display_init_shm(display);
    if (offers.wmBase) wl_global_create(display, &xdg_wm_base_interface, 1, this, BindWmBase);
    if (offers.decorations)
        wl_global_create(display, &zxdg_decoration_manager_v1_interface, 1, this, BindDecorationManager);
    if (offers.subcompositor) wl_global_create(display, &wl_subcompositor_interface, 1, this, BindSubcompositor);
    if (offers.viewporter) wl_global_create(display, &wp_viewporter_interface, 1, this, BindViewporter);
    if (offers.fractionalScale120 != 0)
        wl_global_create(display, &wp_fractional_scale_manager_v1_interface, 1, this, BindFractionalScaleManager);
    if (offers.layerShell)
        wl_global_create(display, &zwlr_layer_shell_v1_interface, static_cast<int>(offers.layerShellVersion), this,
                         BindLayerShell);
    if (offers.idleNotifier) wl_global_create(display, &ext_idle_notifier_v1_interface, 1, this, BindIdleNotifier);
    if (offers.kdeIdle) wl_global_create(display, &org_kde_kwin_idle_interface, 1, this, BindKdeIdle);
    // The version is the highest a client may bind, and with it the requests it may send. Raising
    // one of these numbers means the matching table of handlers must cover the added requests.
    if (offers.seat) wl_global_create(display, &wl_seat_interface, 5, this, BindSeat);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    // The wl_client owns ends[0] and closes it. The other end is for the program under test. The
    // duplicate made below keeps the connection open after that program closes its own end, so its
    // last requests can still be read; ServeLastRequests then drops it.
    client = wl_client_create(display, ends[0]);
    clientFd = ends[1];
    clientFdKept = fcntl(ends[1], F_DUPFD_CLOEXEC, 0);  // as ends[1]: no child started meanwhile holds it
    ClientWatch* watch = new ClientWatch{{}, this};
    watch->listener.notify = ClientDestroyed;
    wl_client_add_destroy_listener(client, &watch->listener);
}

TestCompositor::~TestCompositor()
{
    // Must come first: destroying the client runs the "Gone" functions and buffer listeners, which
    // reach into the surfaces, outputs and watches freed further down.
    wl_display_destroy_clients(display);
    wl_protocol_logger_destroy(errorLogger);  // not the display's to free
    wl_event_source_remove(wakeSource);
    // Timers still waiting to destroy a global have to leave the loop before the display takes the
    // loop down. The globals themselves go with the display.
    for (const auto& output : outputs)
        if (output->destroyTimer != nullptr) wl_event_source_remove(output->destroyTimer);
    wl_display_destroy(display);
    for (const auto& s : surfaces) {
        delete s->attached;
        delete s->shown;
    }
    for (BufferWatch* held : heldBuffers) delete held;
    close(wakeFd);
    if (keymapFd >= 0) close(keymapFd);
    if (clientFdKept >= 0) close(clientFdKept);
}

// Flushing comes first, so that events queued by the test or by the last requests go out before
// the loop sleeps. `done` is asked before clientGone, so a condition met by the client's final
// requests still counts as success. It is asked again after each dispatch, and must therefore be
// cheap and repeatable.
bool TestCompositor::ServeUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServeMilliseconds);
    for (;;) {
        wl_display_flush_clients(display);
        if (done()) return true;
        if (clientGone) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        wl_event_loop_dispatch(loop, static_cast<int>(left));
    }
}

// Serves for the whole time, and unlike ServeUntil goes on when the client has left.
void TestCompositor::ServeFor(int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        wl_display_flush_clients(display);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        wl_event_loop_dispatch(loop, static_cast<int>(left));
    }
}

void TestCompositor::ServeLastRequests()
{
    // A timeout of 0 takes what is there without waiting. Repeating it handles requests that do
    // not fit into one read, and the limit of 16 bounds the loop.
    for (int i = 0; i < 16 && client != nullptr; ++i) wl_event_loop_dispatch(loop, 0);  // all in the socket already
    // With the kept end closed, the compositor sees the hang-up once the client's own end is
    // closed too. This works once per client, as the descriptor is not made again.
    if (clientFdKept >= 0) close(clientFdKept);
    clientFdKept = -1;
    ServeUntil([] { return false; });  // until the hang-up is seen
}

// Makes the eventfd readable, so a ServeUntil sleeping in another thread comes round and asks its
// condition again. A write that fails because the counter is full loses nothing, for the
// descriptor is readable already.
void TestCompositor::Wake()
{
    const uint64_t one = 1;
    if (write(wakeFd, &one, sizeof one) < 0) return;
}

TestOutput& TestCompositor::AddOutput(int32_t x, int32_t y, int32_t width, int32_t height, int32_t scale)
{
    outputs.push_back(std::make_unique<TestOutput>());
    TestOutput& output = *outputs.back();
    // Filled in by position, so it has to follow the order of TestOutput's fields. The global is
    // created only afterwards, since BindOutput reads the geometry and scale from here, and the
    // list holds pointers so that this address stays good.
    output = {nullptr, false, nullptr, 0, {}, x, y, width, height, scale};
    output.global = wl_global_create(display, &wl_output_interface, 3, &output, BindOutput);
    return output;
}

// One event goes out for each time the client bound the output. If it has not bound it, nothing is
// sent.
void TestCompositor::SendEnter(TestSurface& surface, TestOutput& output)
{
    for (wl_resource* resource : output.resources) wl_surface_send_enter(surface.resource, resource);
}

void TestCompositor::SendLeave(TestSurface& surface, TestOutput& output)
{
    for (wl_resource* resource : output.resources) wl_surface_send_leave(surface.resource, resource);
}

void TestCompositor::RemoveOutput(TestOutput& output)
{
    // A second call would start a second timer for the same global.
    if (output.removed) return;
    for (const auto& s : surfaces) {
        if (s->resource == nullptr || s->entered != &output) continue;
        // The leave events name the output's resources, so they go out before the client is told
        // that the output has gone.
        SendLeave(*s, output);
        s->entered = nullptr;
    }
    output.removed = true;
    // Only withdraws the global from the registry. The TestOutput and the resources already bound
    // stay usable, and the timer below destroys the global later.
    wl_global_remove(output.global);
    output.destroyTimer = wl_event_loop_add_timer(loop, DestroyOutputGlobal, &output);
    wl_event_source_timer_update(output.destroyTimer, kOutputGlobalLingersMilliseconds);
}

// The output's logical size changes with it: what covers the output is configured anew.
void TestCompositor::SetOutputScale(TestOutput& output, int32_t scale)
{
    output.scale = scale;
    for (wl_resource* resource : output.resources) SendOutputScale(output, resource);
    // Surfaces not configured yet are passed over, as their first commit uses the new scale
    // anyway. An overlay on a 3840x2160 output that goes from scale 1 to 2 is configured from
    // 3840x2160 down to 1920x1080.
    for (const auto& s : surfaces)
        if (s->resource != nullptr && s->configureSent && s->output == &output && s->role != TestRole::Window)
            SendRoleConfigure(*s);
}

// The size is in logical units and replaces the remembered one. Without a toplevel, because it is
// gone or was never made, nothing is sent.
void TestCompositor::Configure(TestSurface& surface, int32_t width, int32_t height)
{
    if (surface.toplevel != nullptr) SendToplevelConfigure(surface, width, height);
}

// Only asks: the window remains until the client destroys it, which a test can follow with Alive.
void TestCompositor::CloseWindow(TestSurface& surface)
{
    if (surface.toplevel != nullptr) xdg_toplevel_send_close(surface.toplevel);
}

void TestCompositor::CloseOverlay(TestSurface& surface)
{
    if (surface.layer != nullptr) zwlr_layer_surface_v1_send_closed(surface.layer);
}

void TestCompositor::Ping()
{
    for (wl_resource* base : wmBases) xdg_wm_base_send_ping(base, wl_display_next_serial(display));
}

// In 120ths, as in the offers: 144 asks for 1.2. Surfaces for which the client made no fractional
// scale object are left alone.
void TestCompositor::SetPreferredScale(TestSurface& surface, uint32_t scale120)
{
    if (surface.fractionalScale != nullptr)
        wp_fractional_scale_v1_send_preferred_scale(surface.fractionalScale, scale120);
}

// The announced size is separate from the text, so a test can give one that does not fit the file.
// A new memfd is made each time instead of rewriting the old one, which clients may still have
// mapped.
void TestCompositor::ReplaceKeymap(const std::string& file, uint32_t size)
{
    if (keymapFd >= 0) close(keymapFd);
    keymapFd = memfd_create("test-keymap", MFD_CLOEXEC);
    // A short write counts as failure, since half a keymap is of no use. keymapFd then stays -1
    // and no keyboard is sent a keymap until the next replacement.
    if (keymapFd >= 0 && write(keymapFd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        close(keymapFd);
        keymapFd = -1;
    }
    keymapSize = size;
    if (keymapFd < 0) return;
    for (wl_resource* keyboard : keyboards)
        wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymapFd, keymapSize);
}

// The code is the kernel's, from input-event-codes.h, without the offset of 8 that xkb keycodes
// have. Press and release share a time but have a serial each.
void TestCompositor::PressKey(uint32_t code)
{
    const uint32_t now = Milliseconds();
    for (wl_resource* keyboard : keyboards) {
        wl_keyboard_send_key(keyboard, wl_display_next_serial(display), now, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        wl_keyboard_send_key(keyboard, wl_display_next_serial(display), now, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    }
}

void TestCompositor::PointerEnter(TestSurface& surface, double x, double y)
{
    if (surface.resource == nullptr) return;
    // Every pointer first leaves the old surface, so pointerFocus may change only after the loop.
    // Coordinates are relative to the surface and sent in 1/256 steps: 10.5 goes out as 2688.
    for (wl_resource* pointer : pointers) {
        if (pointerFocus != nullptr) wl_pointer_send_leave(pointer, wl_display_next_serial(display), pointerFocus);
        wl_pointer_send_enter(pointer, wl_display_next_serial(display), surface.resource, wl_fixed_from_double(x),
                              wl_fixed_from_double(y));
    }
    pointerFocus = surface.resource;
}

// The event names no surface: the position counts from the one last given to PointerEnter, which
// has to be called first.
void TestCompositor::PointerMotion(double x, double y)
{
    const uint32_t now = Milliseconds();
    for (wl_resource* pointer : pointers)
        wl_pointer_send_motion(pointer, now, wl_fixed_from_double(x), wl_fixed_from_double(y));
}

void TestCompositor::PressButton()
{
    const uint32_t now = Milliseconds();
    for (wl_resource* pointer : pointers) {
        wl_pointer_send_button(pointer, wl_display_next_serial(display), now, BTN_LEFT,
                               WL_POINTER_BUTTON_STATE_PRESSED);
        wl_pointer_send_button(pointer, wl_display_next_serial(display), now, BTN_LEFT,
                               WL_POINTER_BUTTON_STATE_RELEASED);
    }
}

// Tells the objects of both idle protocols at once, whatever timeout each asked for, so tests need
// not wait for real idleness.
void TestCompositor::SetIdle(bool idle)
{
    for (wl_resource* notification : idleNotifications) {
        if (idle)
            ext_idle_notification_v1_send_idled(notification);
        else
            ext_idle_notification_v1_send_resumed(notification);
    }
    for (wl_resource* timeout : kdeIdleTimeoutResources) {
        if (idle)
            org_kde_kwin_idle_timeout_send_idle(timeout);
        else
            org_kde_kwin_idle_timeout_send_resumed(timeout);
    }
}

// Turning it on affects only buffers replaced from then on. Turning it off returns all held ones,
// and this is when writes made during the hold are counted.
void TestCompositor::HoldReplacedBuffers(bool hold)
{
    holdReplaced = hold;
    if (hold) return;
    for (BufferWatch* held : heldBuffers) {
        // GiveBack also unhooks the listener, which must happen before the delete. A buffer the
        // client has destroyed meanwhile is skipped there, but its watch still has to be freed.
        GiveBack(*this, *held);
        delete held;
    }
    heldBuffers.clear();
    // The releases go out now, as the test need not be serving when it calls this.
    wl_display_flush_clients(display);
}

void TestCompositor::DropClient()
{
    // Destroying the client runs ClientDestroyed, which clears the pointer, so a second call does
    // nothing.
    if (client != nullptr) wl_client_destroy(client);
}

// Surfaces stay in the list after they are destroyed, so only those with a resource count. A
// surface counts under its present role: a window made full-screen is no longer a Window.
int TestCompositor::Alive(TestRole role) const
{
    int count = 0;
    for (const auto& s : surfaces)
        if (s->resource != nullptr && s->role == role) ++count;
    return count;
}

// The newest by order of creation, not by when it got its role or was shown. The pointer stays
// valid after the client destroys the surface, since the compositor keeps the object.
TestSurface* TestCompositor::Last(TestRole role) const
{
    for (auto it = surfaces.rbegin(); it != surfaces.rend(); ++it)
        if ((*it)->resource != nullptr && (*it)->role == role) return it->get();
    return nullptr;
}
