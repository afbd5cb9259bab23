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

SpeedScroll ScrollSpeed(uint16_t speed, int32_t code, int16_t thumb)
{
    const int32_t start = SpeedScrollPosition(speed);
    int32_t p = start;
    switch (code) {
    case kScrollLineLeft: p -= 1; break;
    case kScrollLineRight: p += 1; break;
    case kScrollPageLeft: p -= 10; break;
    case kScrollPageRight: p += 10; break;
    case kScrollThumbPosition: p = thumb; break;
    default: break;
    }
    if (p <= kSpeedScrollMin) p = kSpeedScrollMin;
    if (p >= kSpeedScrollMax) p = kSpeedScrollMax;
    if (p == start) return {false, start, speed};
    return {true, p, static_cast<uint16_t>(kSpeedScrollMax - p)};
}

UnusableSetting FindUnusableSetting(const SaverSettings& settings)
{
    const uint32_t waspAcceleration = static_cast<uint32_t>(settings.WaspAcceleration);
    const uint32_t beeCount = static_cast<uint32_t>(settings.BeeCount);
    if (GuardWaspAcceleration(waspAcceleration) != settings.WaspAcceleration) return UnusableSetting::WaspAcceleration;
    if (GuardBeeCount(beeCount) != settings.BeeCount) return UnusableSetting::BeeCount;
    return UnusableSetting::None;
}
