// The process-wide settings records and the guard for stored values.
#include "settings/settings.h"

SaverSettings saverSettings;
SaverStrings saverStrings;

int32_t GuardBeeCount(uint32_t stored)
{
    if (stored < kMinBeeCount) return static_cast<int32_t>(kMinBeeCount);
    if (stored > kMaxBeeCount) return static_cast<int32_t>(kMaxBeeCount);
    return static_cast<int32_t>(stored);
}

int32_t GuardWaspAcceleration(uint32_t stored)
{
    return stored == 0 ? 1 : static_cast<int32_t>(stored);
}

void GuardSettings(SaverSettings& settings)
{
    settings.BeeCount = GuardBeeCount(static_cast<uint32_t>(settings.BeeCount));
    settings.WaspAcceleration = GuardWaspAcceleration(static_cast<uint32_t>(settings.WaspAcceleration));
}
