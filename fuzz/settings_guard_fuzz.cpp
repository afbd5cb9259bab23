// Any stored settings: after the guard, every field is usable, a usable value was left as it
// was, and the flight model can be set up and stepped on any client area without dividing
// by zero or touching memory outside its arrays.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "flight/flight_model.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t stored[kSettingCount] = {};
    int16_t area[2] = {640, 480};
    std::memcpy(stored, data, size < sizeof stored ? size : sizeof stored);
    if (size > sizeof stored) std::memcpy(area, data + sizeof stored, size - sizeof stored < sizeof area ? size - sizeof stored : sizeof area);

    SaverSettings settings = {};
    for (int i = 0; i < kSettingCount; ++i) SetSettingValue(settings, kSettingFields[i], stored[i]);
    const SaverSettings before = settings;
    GuardSettings(settings);
    for (const SettingField& field : kSettingFields) {
        const uint32_t was = SettingValue(before, field), now = SettingValue(settings, field);
        if (!SettingUsable(field, now)) std::abort();
        if (SettingUsable(field, was) && now != was) std::abort();
    }
    if (settings.BeeCount < 1 || static_cast<uint32_t>(settings.BeeCount) > kMaxBeeCount) std::abort();
    if (settings.WaspAcceleration == 0) std::abort();

    const FlightParameters parameters = FlightParametersOf(settings);
    FlightState flight;
    if (!InitFlightWithSeed(flight, area[0], area[1], parameters, stored[0])) std::abort();
    for (int step = 0; step < 4; ++step) StepFlight(flight, parameters);
    ReleaseFlight(flight);
    return 0;
}
