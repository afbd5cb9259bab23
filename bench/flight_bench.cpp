// Time per flight step for small, large and huge flocks, and per bee, beside the plain
// rendering of the same rules (plain_flight) timed in the same run: BM_StepFlight prints
// the model's time per bee, the plain one's, and model / plain. BM_DrawFrame times the
// canvas drawing a step's frame on a 1920x1080 picture beside the same lines drawn one by
// one with DrawLineNotLast, and prints both per pixel set, and frame / lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "flight/canvas.h"
#include "flight/flight_model.h"
#include "flight/frame_plan.h"
#include "plain_flight.h"
#include "settings/settings.h"

namespace {

template <typename Step>
double SecondsFor(int64_t steps, Step step)
{
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < steps; ++i) {
        step();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StepFlight(benchmark::State& state)
{
    FlightParameters parameters = FlightParametersOf(DefaultSettings());
    parameters.beeCount = static_cast<int32_t>(state.range(0));
    const int64_t n = state.range(0);
    PlainFlight plain{};
    FlightState flight;
    if (!InitFlightWithSeed(flight, 1024, 768, parameters, 1) || !InitPlainFlight(plain, 1024, 768, parameters, 1)) {
        state.SkipWithError("cannot allocate the flock");
        return;
    }
    for (auto _ : state) {
        StepFlight(flight, parameters);
        benchmark::DoNotOptimize(flight.segments[0]);
        benchmark::ClobberMemory();
    }

    // The two side by side, in alternating rounds so that a drift of the machine's speed
    // touches both alike; the fastest round of each counts. The plain flight first
    // catches up with the model, so that both fly the same flock.
    const int64_t stepped = static_cast<int64_t>(state.iterations());
    for (int64_t i = 0; i < stepped; ++i) StepPlainFlight(plain, parameters);
    const int64_t roundSteps = std::max<int64_t>(1, 20000000 / (n * 10));
    double model = 1e30, yardstick = 1e30;
    for (int round = 0; round < 5; ++round) {
        model = std::min(model, SecondsFor(roundSteps, [&] { StepFlight(flight, parameters); }));
        yardstick = std::min(yardstick, SecondsFor(roundSteps, [&] { StepPlainFlight(plain, parameters); }));
    }
    if (std::memcmp(plain.segments, flight.segments, sizeof(Segment) * n) != 0)
        state.SkipWithError("the model and the plain rendering flew apart");
    const double perBee = 1e9 / static_cast<double>(roundSteps * n);
    state.counters["model_ns_per_bee"] = model * perBee;
    state.counters["plain_ns_per_bee"] = yardstick * perBee;
    state.counters["model/plain"] = model / yardstick;
    ReleasePlainFlight(plain);
    ReleaseFlight(flight);
}

void BM_DrawFrame(benchmark::State& state)
{
    constexpr int32_t kWidth = 1920, kHeight = 1080;
    FlightParameters parameters = FlightParametersOf(DefaultSettings());
    parameters.beeCount = static_cast<int32_t>(state.range(0));
    FlightState flight;
    if (!InitFlightWithSeed(flight, kWidth, kHeight, parameters, 1)) {
        state.SkipWithError("cannot allocate the flock");
        return;
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    const Canvas canvas = {pixels.data(), kWidth, kWidth, kHeight};
    CanvasColours colours;
    FillXrgbColours(colours);
    FramePlan plan;
    for (int i = 0; i < 200; ++i) PlanFrame(plan, flight, parameters);  // past the start's spread
    int64_t pixelsSet = 0;
    for (const FrameBatch& batch : plan.batches)
        for (int32_t i = 0; i < batch.count; ++i) {
            const Segment& s = batch.segments[i];
            pixelsSet += std::max(std::abs(s.x2 - s.x1), std::abs(s.y2 - s.y1));
        }
    for (auto _ : state) benchmark::DoNotOptimize(DrawFramePlan(canvas, plan, colours));

    const auto lineByLine = [&] {
        CanvasBox damage = kEmptyBox;
        for (const FrameBatch& batch : plan.batches)
            for (int32_t i = 0; i < batch.count; ++i)
                DrawLineNotLast(canvas, batch.segments[i], PenPixel(batch.pen, plan.colourIndex, colours), damage);
        benchmark::DoNotOptimize(damage);
    };
    const int64_t roundFrames = std::max<int64_t>(1, 20000000 / (pixelsSet + 1));
    double frame = 1e30, lines = 1e30;
    for (int round = 0; round < 5; ++round) {
        frame = std::min(frame, SecondsFor(roundFrames, [&] { DrawFramePlan(canvas, plan, colours); }));
        lines = std::min(lines, SecondsFor(roundFrames, lineByLine));
    }
    const double perPixel = 1e9 / static_cast<double>(roundFrames * pixelsSet);
    state.counters["frame_ns_per_pixel"] = frame * perPixel;
    state.counters["lines_ns_per_pixel"] = lines * perPixel;
    state.counters["frame/lines"] = frame / lines;
    ReleaseFlight(flight);
}

}  // namespace

BENCHMARK(BM_StepFlight)->Arg(30)->Arg(1000)->Arg(100000);
BENCHMARK(BM_DrawFrame)->Arg(30)->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
