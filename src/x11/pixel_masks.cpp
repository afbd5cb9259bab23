// Colours into mask-described pixel values.
#include "x11/pixel_masks.h"

namespace {

// The component in the mask's bits: 0 stays 0 and 255 fills the mask, whatever its width.
uint32_t Place(uint8_t component, uint32_t mask)
{
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const uint64_t top = mask >> shift;  // all ones: the mask's bits are contiguous
    const uint64_t scaled = (component * top + 127) / 255;
    return static_cast<uint32_t>(scaled << shift) & mask;
}

}  // namespace

uint32_t PackPixel(uint8_t red, uint8_t green, uint8_t blue, const PixelMasks& masks)
{
    return Place(red, masks.red) | Place(green, masks.green) | Place(blue, masks.blue);
}
