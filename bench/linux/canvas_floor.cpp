// The Wayland program's floor: the flight stepped and its frames drawn by the canvas into one
// shared mapping of the output's size (a memfd, as a wl_shm buffer is), with nothing else: no
// compositor, no commits, no second buffer. bench/compare_wayland.sh sets the program's
// --unpaced rate beside it.
//
//   brimblet-floor-canvas WIDTH HEIGHT BEES SECONDS
//
// Prints the steps per second, once.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "flight/canvas.h"
#include "flight/frame_plan.h"
#include "settings/settings.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: brimblet-floor-canvas WIDTH HEIGHT BEES SECONDS\n");
        return 2;
    }
    const int32_t width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const double seconds = std::atof(argv[4]);
    FlightParameters parameters = FlightParametersOf(DefaultSettings());
    parameters.beeCount = std::atoi(argv[3]);
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    const int fd = memfd_create("brimblet-floor", MFD_CLOEXEC);
    void* memory = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    FlightState flight;
    if (memory == MAP_FAILED || !InitFlight(flight, width, height, parameters)) {
        std::fprintf(stderr, "brimblet-floor-canvas: no memory for the picture or the flock\n");
        return 1;
    }
    const Canvas canvas = {static_cast<uint32_t*>(memory), width, width, height};
    CanvasColours colours;
    FillXrgbColours(colours);
    FillCanvas(canvas, colours.black);
    FramePlan plan;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int64_t steps = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
        for (int i = 0; i < 64; ++i, ++steps) {
            PlanFrame(plan, flight, parameters);
            DrawFramePlan(canvas, plan, colours);
        }
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::printf("%.1f\n", static_cast<double>(steps) / elapsed);
    ReleaseFlight(flight);
    return 0;
}
