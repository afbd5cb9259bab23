// Time per flight step for small, large and huge flocks, and per bee, beside the plain
// rendering of the same rules (plain_flight) timed in the same run: BM_StepFlight prints
// the model's time per bee, the plain one's, and model / plain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "flight/flight_model.h"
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

}  // namespace

BENCHMARK(BM_StepFlight)->Arg(30)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
