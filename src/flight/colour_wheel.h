// The hue wheel the bees are drawn in: 255 colours walked round the edges of the colour
// cube, and the rule that picks each frame's entry. Each backend makes its own palette or
// pixel values from these colours.
#pragma once

#include <cstdint>

constexpr int kWheelEntryCount = 255;

// The wheel walks each component between these bounds in steps of kHueStep.
constexpr int32_t kHueMax = 255;
constexpr int32_t kHueMin = 0;
constexpr int32_t kHueStep = 6;

// The frames cycle through entries 0..kLastColourIndex (236 of them), not all 255.
constexpr int32_t kLastColourIndex = 235;
constexpr int32_t kDrawnWheelEntryCount = kLastColourIndex + 1;

struct WheelEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// One step round the wheel: six rules applied in turn, each seeing what the rules before
// it left; several may fire in one call.
void StepHue(int32_t& r, int32_t& g, int32_t& b, int32_t max, int32_t min, int32_t step);

// Fills the 255 entries: entry j is the colour after j + 1 steps from red (255, 0, 0),
// each component's low 8 bits.
void FillWheelEntries(WheelEntry (&entries)[kWheelEntryCount]);

// The palette index of the next frame: index + 1, and 0 after kLastColourIndex or above.
int32_t NextColourIndex(int32_t index);
