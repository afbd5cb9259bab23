// The hue wheel's entries and the per-frame index rule.
#include "flight/colour_wheel.h"

// A rule may step past a bound; the next rule clamps that and starts along the next edge, so their
// order matters.
void StepHue(int32_t& r, int32_t& g, int32_t& b, int32_t max, int32_t min, int32_t step)
{
    // clang-format off: the six rules read best as a table
    if (r >= max && b <= min) {
        r = max;
        b = min;
        g += step;
    }
    // On the 43rd step from red, g reaches 258; this rule makes it 255 and r 249 in the same call.
    if (g >= max && b <= min) {
        g = max;
        b = min;
        r -= step;
    }
    if (g >= max && r <= min) {
        g = max;
        r = min;
        b += step;
    }
    if (b >= max && r <= min) {
        b = max;
        r = min;
        g -= step;
    }
    if (b >= max && g <= min) {
        b = max;
        g = min;
        r += step;
    }
    if (r >= max && g <= min) {
        r = max;
        g = min;
        b -= step;
    }
    // clang-format on
}

void FillWheelEntries(WheelEntry (&entries)[kWheelEntryCount])
{
    int32_t r = kHueMax, g = kHueMin, b = kHueMin;
    for (WheelEntry& entry : entries) {
        StepHue(r, g, b, kHueMax, kHueMin, kHueStep);
        // No rule follows the sixth to clamp b: step 253 leaves it at -3, stored as 253.
        entry = WheelEntry{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    }
}

// PenPixel indexes the wheel unchecked, so the wrap keeps it within the drawn entries.
int32_t NextColourIndex(int32_t index) { return index >= kLastColourIndex ? 0 : index + 1; }
