// Time per flight step for small, large and huge flocks, and per bee.
#include <benchmark/benchmark.h>

#include "flight/flight_model.h"
#include "settings/settings.h"

static void BM_StepFlight(benchmark::State& state)
{
    FlightParameters parameters = FlightParametersOf(DefaultSettings());
    parameters.beeCount = static_cast<int32_t>(state.range(0));
    if (!InitFlightWithSeed(1024, 768, parameters, 1)) {
        state.SkipWithError("cannot allocate the flock");
        return;
    }
    for (auto _ : state) {
        StepFlight(parameters);
        benchmark::DoNotOptimize(flightState.segments[0]);
        benchmark::ClobberMemory();
    }
    state.counters["per_bee"] = benchmark::Counter(static_cast<double>(state.iterations()) * state.range(0),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ReleaseFlight();
}
BENCHMARK(BM_StepFlight)->Arg(30)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
