// A small Wayland compositor for the backend's in-process tests, on libwayland-server in the
// test's own thread: one client, served on one end of a socket pair whose other end the
// backend connects through (WAYLAND_SOCKET). It offers what the backend binds, each global
// as the test chooses: surfaces on shm buffers, xdg-shell windows, server-side decorations,
// viewports, a fractional scale, the layer shell, outputs that come and go, a seat with a
// keyboard (a real keymap) and a pointer, and idle notifiers (ext-idle-notify-v1 and
// org_kde_kwin_idle) that the test idles; or, as a locker, only the few it offers its
// background client (LockerOffers). It records what the client asked for and
// committed. It holds the client to the protocol where a real compositor would: a buffer
// before the first configure was acknowledged, a buffer whose size is not a multiple of
// its scale, or a role object destroyed before what depends on it, is a protocol error, as
// libwayland-server makes a request that the object's bound version lacks; each error sent
// is recorded. Like a compositor that reads shm buffers as it draws, it keeps the buffer on
// show until another replaces it; like one that keeps a copy of the picture and takes from
// each buffer only what it damaged, it counts the pixels that changed outside the damage.
//
// Nothing here is thread-safe: the test's thread runs the compositor; the client runs in
// another thread and only talks to it through the socket.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_client;
struct wl_display;
struct wl_event_loop;
struct wl_event_source;
struct wl_global;
struct wl_protocol_logger;
struct wl_resource;
struct BufferWatch;
struct TestCompositor;

// The globals offered.
struct CompositorOffers {
    uint32_t compositorVersion = 4;
    bool wmBase = true;
    bool decorations = true;
    bool subcompositor = false;  // offered, but it makes no subsurfaces
    bool viewporter = true;
    uint32_t fractionalScale120 = 0;  // the preferred scale sent to every surface; 0: no manager
    bool layerShell = true;
    uint32_t layerShellVersion = 1;
    bool idleNotifier = true;  // ext-idle-notify-v1
    bool kdeIdle = false;      // org_kde_kwin_idle
    bool seat = true;
};

// What a screen locker offers the background client it starts on WAYLAND_SOCKET: surfaces on
// shm buffers, the layer shell and the outputs; no seat (the locker keeps the input), no
// xdg-shell and nothing else.
CompositorOffers LockerOffers();

struct TestBox {
    int32_t x, y, right, bottom;  // empty when right <= x
};

struct TestCommit {
    int32_t bufferWidth;  // 0: no buffer attached
    int32_t bufferHeight;
    int32_t bufferScale;
    int32_t viewportWidth;  // -1: no viewport destination
    int32_t viewportHeight;
    TestBox damage;  // the union of the damage since the last commit, in buffer pixels
};

struct TestOutput {
    wl_global* global;  // null once destroyed, a while after it was removed
    bool removed;       // its global is gone from the registry; a bind in flight still succeeds
    wl_event_source* destroyTimer;
    int binds;
    std::vector<wl_resource*> resources;  // the client's, until it releases them
    int32_t x, y;                         // its place in the layout, logical pixels
    int32_t width, height;                // its mode, device pixels
    int32_t scale;
};

enum class TestRole { None, Window, FullScreenWindow, Overlay };

struct TestSurface {
    TestCompositor* compositor;
    wl_resource* resource;  // null once the client destroyed it
    TestRole role;
    wl_resource* xdgSurface;
    wl_resource* toplevel;
    wl_resource* decoration;
    wl_resource* layer;
    wl_resource* viewport;
    wl_resource* fractionalScale;
    TestOutput* output;   // FullScreenWindow (the one asked for), Overlay: the output covered
    TestOutput* entered;  // the output it was told it is on
    std::string title;
    std::string appId;
    uint32_t decorationMode;  // the mode asked for; 0: none
    int32_t configuredWidth;  // as the last configure said, logical pixels
    int32_t configuredHeight;
    bool configureSent;
    bool acked;   // a configure was acknowledged
    bool mapped;  // a buffer was committed
    // What the next commit applies.
    BufferWatch* attached;                // the buffer the next commit shows
    BufferWatch* shown;                   // the buffer on show, held until another replaces it
    int32_t pendingWidth, pendingHeight;  // 0 x 0: no buffer attached
    int32_t pendingScale;
    int32_t pendingViewportWidth, pendingViewportHeight;
    TestBox pendingDamage;         // damage_buffer's, in buffer pixels
    TestBox pendingSurfaceDamage;  // wl_surface.damage's, in surface pixels
    std::vector<wl_resource*> pendingFrames;
    int32_t scale;
    int32_t viewportWidth, viewportHeight;
    std::vector<TestCommit> commits;
    // The picture as this compositor shows it: each buffer's damaged pixels copied in.
    std::vector<uint32_t> picture;
    int32_t pictureWidth, pictureHeight;
};

struct TestCompositor {
    explicit TestCompositor(const CompositorOffers& offers = {});
    ~TestCompositor();
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    CompositorOffers offers;
    int32_t windowWidth = 0;  // the size a window is first configured with; 0 x 0: the client's choice
    int32_t windowHeight = 0;
    bool holdFrames = false;  // takes no more frames: answers no frame callback (as a stopped compositor)

    // The end for the client (WAYLAND_SOCKET); it is the client's once it connected.
    int clientFd = -1;

    // Serves the client until `done` holds: false when it does not within 10 s, or once the
    // client is gone and nothing more can change.
    bool ServeUntil(const std::function<bool()>& done);
    // Serves the client for this long, whatever happens.
    void ServeFor(int milliseconds);
    // Wakes ServeUntil from another thread, to look at `done` again.
    void Wake();
    // Once the client has disconnected by itself: serves what it sent last (its requests
    // at the end, such as its destroys, which a compositor that saw the hang-up first would
    // never read), then sees it gone.
    void ServeLastRequests();

    TestOutput& AddOutput(int32_t x, int32_t y, int32_t width, int32_t height, int32_t scale = 1);
    // As a real compositor does: the global goes from the registry at once, and is destroyed
    // a second later, so that a client's bind that crossed the removal still succeeds.
    void RemoveOutput(TestOutput& output);
    void SetOutputScale(TestOutput& output, int32_t scale);

    // A new size for a window: the toplevel's configure and the surface's.
    void Configure(TestSurface& surface, int32_t width, int32_t height);
    void CloseWindow(TestSurface& surface);
    // A window reaching onto another output as well, or no longer on one (wl_surface enter, leave).
    void SendEnter(TestSurface& surface, TestOutput& output);
    void SendLeave(TestSurface& surface, TestOutput& output);
    void CloseOverlay(TestSurface& surface);  // the layer surface's `closed`
    void Ping();                              // xdg_wm_base.ping; the answers are counted in pongs
    void SetPreferredScale(TestSurface& surface, uint32_t scale120);

    // The keymap sent to every keyboard from now on: FILE's bytes in a file of their own, said
    // to be `size` bytes (a hostile compositor's lie); keymapText is the default one's.
    void ReplaceKeymap(const std::string& file, uint32_t size);
    std::string keymapText;  // with its final NUL

    // Input, as evdev codes; a key or a button goes down and up.
    void PressKey(uint32_t code);
    void PointerEnter(TestSurface& surface, double x, double y);
    void PointerMotion(double x, double y);
    void PressButton();
    void SetIdle(bool idle);  // the seat went idle, or input came again

    // Buffers replaced on show are kept, not released, until the test gives them back.
    void HoldReplacedBuffers(bool hold);
    int HeldBuffers() const { return static_cast<int>(heldBuffers.size()); }

    // The compositor goes away: the client's connection is closed.
    void DropClient();

    // What the client did.
    bool clientGone = false;                             // its connection ended, by either side
    std::vector<std::unique_ptr<TestSurface>> surfaces;  // every one made, in order, the gone ones too
    std::vector<std::unique_ptr<TestOutput>> outputs;
    std::vector<uint32_t> layerShellVersions;  // each binding's
    std::vector<uint32_t> idleTimeouts;        // of every idle notification asked for, in ms
    std::vector<uint32_t> kdeIdleTimeouts;     // of every org_kde_kwin_idle timeout asked for
    int cursorsHidden = 0;                     // wl_pointer.set_cursor without a surface
    int pongs = 0;
    int heldBuffersAttached = 0;              // buffers attached again while still on show
    int heldBuffersWritten = 0;               // buffers whose pixels changed while on show
    int64_t undamagedPixels = 0;              // pixels of committed buffers that differ from the picture shown
    std::vector<std::string> protocolErrors;  // raised, each cutting the client off

    int Alive(TestRole role) const;          // the client's surfaces of this role that are still there
    TestSurface* Last(TestRole role) const;  // the newest of them; null when there is none

    // Internals the protocol handlers share.
    wl_display* display = nullptr;
    wl_event_loop* loop = nullptr;
    wl_client* client = nullptr;
    wl_event_source* wakeSource = nullptr;
    wl_protocol_logger* errorLogger = nullptr;
    int clientFdKept = -1;  // holds the client's end open after the client closed it
    int wakeFd = -1;
    int keymapFd = -1;
    uint32_t keymapSize = 0;
    std::vector<wl_resource*> keyboards;
    std::vector<wl_resource*> pointers;
    std::vector<wl_resource*> idleNotifications;
    std::vector<wl_resource*> kdeIdleTimeoutResources;
    std::vector<wl_resource*> wmBases;
    wl_resource* pointerFocus = nullptr;  // the surface the pointer is over
    bool holdReplaced = false;
    std::vector<BufferWatch*> heldBuffers;  // replaced on show, not yet released
};
