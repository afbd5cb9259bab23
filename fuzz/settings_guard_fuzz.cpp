// Any stored settings: after the guard, the flight model can be set up and stepped on any
// client area without dividing by zero or touching memory outside its arrays.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "flight/flight_model.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t stored[7] = {};
    int16_t area[2] = {640, 480};
    std::memcpy(stored, data, size < sizeof stored ? size : sizeof stored);
    if (size > sizeof stored) std::memcpy(area, data + sizeof stored, size - sizeof stored < sizeof area ? size - sizeof stored : sizeof area);

    SaverSettings settings = {SpeedFromStored(stored[0]),
                              static_cast<int32_t>(stored[1]),
                              static_cast<int32_t>(stored[2]),
                              static_cast<int32_t>(stored[3]),
                              static_cast<int32_t>(stored[4]),
                              static_cast<int32_t>(stored[5]),
                              static_cast<int32_t>(stored[6])};
    const SaverSettings before = settings;
    GuardSettings(settings);
    if (settings.BeeCount < 1 || static_cast<uint32_t>(settings.BeeCount) > kMaxBeeCount) std::abort();
    if (settings.WaspAcceleration == 0) std::abort();
    if (settings.speed != before.speed || settings.BeeAcceleration != before.BeeAcceleration ||
        settings.BeeVelocity != before.BeeVelocity || settings.WaspVelocity != before.WaspVelocity ||
        settings.Cls != before.Cls)
        std::abort();
    if (before.BeeCount >= 1 && static_cast<uint32_t>(before.BeeCount) <= kMaxBeeCount && settings.BeeCount != before.BeeCount)
        std::abort();
    if (before.WaspAcceleration != 0 && settings.WaspAcceleration != before.WaspAcceleration) std::abort();

    saverSettings = settings;
    if (!InitFlightWithSeed(area[0], area[1], stored[0])) std::abort();
    for (int step = 0; step < 4; ++step) StepFlight();
    ReleaseFlight();
    return 0;
}
