// A colour as a pixel value of a visual that describes its pixels by three bit masks
// (X11's TrueColor): each 8-bit component is scaled to its mask's width and put in its
// mask's place.
#pragma once

#include <cstdint>

struct PixelMasks {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
};

uint32_t PackPixel(uint8_t red, uint8_t green, uint8_t blue, const PixelMasks& masks);
