// Colours into the pixel values of mask-described visuals of several layouts.
#include <gtest/gtest.h>

#include "x11/pixel_masks.h"

namespace {

// A component is scaled from 0..255 to the range of its mask, rounded to the nearest step and
// shifted to the mask's lowest bit. In the 30-bit layout blue 1 becomes 1 * 1023 / 255 = 4.01, so
// 4; cutting off instead of rounding would give 31 in the 128 row and 0 in the 6 row. A zero mask
// adds nothing, whatever its component.
TEST(PackPixelTest, ScalesEachComponentIntoItsMask)
{
    struct Case {
        const char* layout;
        PixelMasks masks;
        uint8_t r, g, b;
        uint32_t pixel;
    };
    const Case cases[] = {
        {"24-bit RGB", {0xFF0000, 0x00FF00, 0x0000FF}, 255, 12, 0, 0xFF0C00},
        {"24-bit RGB", {0xFF0000, 0x00FF00, 0x0000FF}, 255, 0, 253, 0xFF00FD},
        {"24-bit BGR", {0x0000FF, 0x00FF00, 0xFF0000}, 255, 12, 0, 0x000CFF},
        {"16-bit 565", {0xF800, 0x07E0, 0x001F}, 255, 255, 255, 0xFFFF},
        {"16-bit 565", {0xF800, 0x07E0, 0x001F}, 255, 0, 0, 0xF800},
        {"16-bit 565", {0xF800, 0x07E0, 0x001F}, 0, 128, 0, 32u << 5},  // 128 of 255 is 32 of 63
        {"15-bit 555", {0x7C00, 0x03E0, 0x001F}, 6, 0, 0, 0x0400},      // 6 of 255 rounds to 1 of 31
        {"30-bit", {0x3FF00000, 0x000FFC00, 0x000003FF}, 255, 0, 1, 0x3FF00004},
        {"no blue", {0xFF0000, 0x00FF00, 0}, 9, 8, 255, 0x090800},
        {"black", {0xFF0000, 0x00FF00, 0x0000FF}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PackPixel(c.r, c.g, c.b, c.masks), c.pixel) << c.layout;
}

}  // namespace
