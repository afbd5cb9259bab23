// Time per flight step for small, large and huge flocks, and per bee, beside the plain
// rendering of the same rules (plain_flight) timed in the same run: BM_StepFlight prints
// the model's time per bee, the plain one's, and model / plain. BM_DrawFrame times the
// canvas drawing a step's frame on a 1920x1080 picture beside the same lines drawn one by
// one with DrawLineNotLast, and prints both per pixel set, and frame / lines. BM_CatchUp
// weighs the ways a Wayland buffer taking the picture over can catch up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "flight/canvas.h"
#include "flight/flight_model.h"
#include "flight/frame_plan.h"
#include "flight/missed_lines.h"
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

// A buffer catching up after k missed frames on a 1920x1080 picture, three ways: the
// missed lines kept as the frames go (NoteMissedFrame) and drawn again in black; the box
// of the frames' damage copied row by row; the 16x16 tiles that the frames' lines touch
// copied (the tiles' marking left out, so a floor for that way). Prints each per catch-up.
void BM_CatchUp(benchmark::State& state)
{
    constexpr int32_t kWidth = 1920, kHeight = 1080, kTile = 16;
    constexpr int32_t kTilesAcross = kWidth / kTile, kTilesDown = (kHeight + kTile - 1) / kTile;
    FlightParameters parameters = FlightParametersOf(DefaultSettings());
    parameters.beeCount = static_cast<int32_t>(state.range(0));
    const int32_t missedFrames = static_cast<int32_t>(state.range(1));
    FlightState flight;
    if (!InitFlightWithSeed(flight, kWidth, kHeight, parameters, 1)) {
        state.SkipWithError("cannot allocate the flock");
        return;
    }
    std::vector<uint32_t> picture(static_cast<size_t>(kWidth) * kHeight), copy(picture.size());
    const Canvas canvas = {picture.data(), kWidth, kWidth, kHeight},
                 copyCanvas = {copy.data(), kWidth, kWidth, kHeight};
    CanvasColours colours;
    FillXrgbColours(colours);
    FramePlan plan;
    for (int i = 0; i < 200; ++i) PlanFrame(plan, flight, parameters);  // past the start's spread
    // The k frames' plans, kept as their lines, their damage and their tiles.
    std::vector<std::vector<Segment>> frames(static_cast<size_t>(missedFrames));
    CanvasBox box = kEmptyBox;
    std::vector<bool> touched(static_cast<size_t>(kTilesAcross) * kTilesDown);
    for (std::vector<Segment>& erase : frames) {
        PlanFrame(plan, flight, parameters);
        AddToBox(box, DrawFramePlan(canvas, plan, colours));
        erase.assign(plan.batches[kEraseWasp].segments, plan.batches[kEraseWasp].segments + 1);
        erase.insert(erase.end(), plan.batches[kEraseBees].segments,
                     plan.batches[kEraseBees].segments + plan.batches[kEraseBees].count);
        for (const FrameBatch& batch : plan.batches)
            for (int32_t i = 0; i < batch.count; ++i) {
                const Segment& l = batch.segments[i];
                const int32_t x0 = std::max(0, std::min(l.x1, l.x2)) / kTile,
                              x1 = std::min(kWidth - 1, std::max(l.x1, l.x2)) / kTile;
                const int32_t y0 = std::max(0, std::min(l.y1, l.y2)) / kTile,
                              y1 = std::min(kHeight - 1, std::max(l.y1, l.y2)) / kTile;
                for (int32_t ty = y0; ty <= y1; ++ty)
                    for (int32_t tx = x0; tx <= x1; ++tx) touched[static_cast<size_t>(ty) * kTilesAcross + tx] = true;
            }
    }
    std::vector<int32_t> tiles;
    for (size_t t = 0; t < touched.size(); ++t)
        if (touched[t]) tiles.push_back(static_cast<int32_t>(t));
    // Each frame's plan as NoteMissedFrame sees it: only the erase batches count.
    FramePlan replayed = {};
    MissedLines missed;
    missed.lines.reserve(frames.size() * (static_cast<size_t>(parameters.beeCount) + 1));
    const auto replay = [&] {
        StartMissedLines(missed, INT64_MAX, INT64_MAX);
        for (const std::vector<Segment>& erase : frames) {
            replayed.batches[kEraseWasp] = {FramePen::Black, erase.data(), 1};
            replayed.batches[kEraseBees] = {FramePen::Black, erase.data() + 1, static_cast<int32_t>(erase.size()) - 1};
            NoteMissedFrame(missed, replayed);
        }
        benchmark::DoNotOptimize(ReplayMissedLines(copyCanvas, missed, colours.black));
    };
    const auto copyBox = [&] {
        for (int32_t y = box.y; y < box.bottom; ++y)
            std::memcpy(copy.data() + static_cast<size_t>(y) * kWidth + box.x,
                        picture.data() + static_cast<size_t>(y) * kWidth + box.x,
                        static_cast<size_t>(box.right - box.x) * 4);
        benchmark::ClobberMemory();
    };
    const auto copyTiles = [&] {
        for (int32_t t : tiles) {
            const int32_t x = t % kTilesAcross * kTile, y0 = t / kTilesAcross * kTile;
            for (int32_t y = y0; y < y0 + kTile && y < kHeight; ++y)
                std::memcpy(copy.data() + static_cast<size_t>(y) * kWidth + x,
                            picture.data() + static_cast<size_t>(y) * kWidth + x, kTile * 4);
        }
        benchmark::ClobberMemory();
    };
    for (auto _ : state) replay();
    double replaySeconds = 1e30, boxSeconds = 1e30, tileSeconds = 1e30;
    const int64_t rounds = std::max<int64_t>(1, 2000000 / (parameters.beeCount * missedFrames));
    for (int round = 0; round < 5; ++round) {
        replaySeconds = std::min(replaySeconds, SecondsFor(rounds, replay));
        boxSeconds = std::min(boxSeconds, SecondsFor(rounds, copyBox));
        tileSeconds = std::min(tileSeconds, SecondsFor(rounds, copyTiles));
    }
    const double us = 1e6 / static_cast<double>(rounds);
    state.counters["lines_us"] = replaySeconds * us;
    state.counters["box_us"] = boxSeconds * us;
    state.counters["tiles_us"] = tileSeconds * us;
    state.counters["lines_cost"] = static_cast<double>(missed.cost);
    state.counters["box_pixels"] = static_cast<double>(static_cast<int64_t>(box.right - box.x) * (box.bottom - box.y));
    state.counters["tiles"] = static_cast<double>(tiles.size());
    ReleaseFlight(flight);
}

}  // namespace

BENCHMARK(BM_StepFlight)->Arg(30)->Arg(1000)->Arg(100000);
BENCHMARK(BM_DrawFrame)->Arg(30)->Arg(1000)->Arg(10000);
BENCHMARK(BM_CatchUp)->ArgsProduct({{30, 10000}, {1, 2, 8, 50}});

BENCHMARK_MAIN();
