// The X11 program's floor: the X server drawing one run's segments, replayed without the
// flight. The frames of a 10,000-bee run are planned first (FRAMES of them after the first
// 2,000, a loop drawn again and again); then, full screen on DISPLAY, each frame's four batches go out as the
// program sends them (XDrawSegments, one pen a batch) with one frame in flight, the wait for
// the last (XSync) just before the next is sent. bench/compare_wayland.sh sets the
// program's --unpaced rate beside it.
//
//   brimblet-floor-xreplay BEES FRAMES SECONDS
//
// Prints the frames per second, once.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "flight/canvas.h"
#include "flight/frame_plan.h"
#include "settings/settings.h"

namespace {

constexpr int kFramesBefore = 2000;

struct Batch {
    unsigned long pixel;
    std::vector<XSegment> segments;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: brimblet-floor-xreplay BEES FRAMES SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "brimblet-floor-xreplay: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int32_t width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    FlightParameters parameters = FlightParametersOf(DefaultSettings());
    parameters.beeCount = std::atoi(argv[1]);
    const int frames = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    FlightState flight;
    if (!InitFlight(flight, width, height, parameters)) return 1;
    CanvasColours colours;  // 24-bit TrueColor: the pixel is the colour
    FillXrgbColours(colours);
    std::vector<Batch> batches;
    FramePlan plan;
    // Past the start's spread, as the program's rate leaves out its first second.
    for (int f = 0; f < kFramesBefore; ++f) PlanFrame(plan, flight, parameters);
    for (int f = 0; f < frames; ++f) {
        PlanFrame(plan, flight, parameters);
        for (const FrameBatch& b : plan.batches) {
            Batch batch = {PenPixel(b.pen, plan.colourIndex, colours) & 0xFFFFFFu, {}};
            for (int32_t i = 0; i < b.count; ++i) {
                const Segment& s = b.segments[i];
                batch.segments.push_back(XSegment{static_cast<short>(s.x1), static_cast<short>(s.y1),
                                                  static_cast<short>(s.x2), static_cast<short>(s.y2)});
            }
            batches.push_back(std::move(batch));
        }
    }
    ReleaseFlight(flight);

    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    XGCValues values = {};
    values.line_width = 0;
    values.cap_style = CapNotLast;
    values.graphics_exposures = False;
    const GC gc = XCreateGC(display, window, GCLineWidth | GCCapStyle | GCGraphicsExposures, &values);
    XSync(display, False);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int64_t drawn = 0;
    double elapsed = 0;
    for (size_t at = 0; elapsed < seconds; at = (at + 4) % batches.size(), ++drawn) {
        if (drawn > 0) XSync(display, False);
        for (size_t b = at; b < at + 4; ++b) {
            XSetForeground(display, gc, batches[b].pixel);
            XDrawSegments(display, window, gc, batches[b].segments.data(),
                          static_cast<int>(batches[b].segments.size()));
        }
        XFlush(display);
        if (drawn % 64 == 0) elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    XSync(display, False);
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.1f\n", static_cast<double>(drawn) / elapsed);
    XFreeGC(display, gc);
    XCloseDisplay(display);
    return 0;
}
