// The drawing procedure on a real window: the palette, what a frame leaves on the screen,
// the background erase, creation from stored settings and destruction.
#include "shell_test_support.h"

#include "resource_ids.h"

#include <cstring>
#include <vector>

#include "flight/colour_wheel.h"
#include "flight/flight_model.h"
#include "flight/frame_plan.h"
#include "win32/gdi_drawing.h"
#include "win32/saver_proc.h"
#include "win32/session_backend.h"
#include "win32/settings_store.h"
#include "settings/settings.h"

namespace {

// A 32-bit memory bitmap in a context of its own, top row first.
struct MemoryBitmap {
    // If the bitmap cannot be made, bits stays null, which a caller has to check before touching
    // the pixels.
    MemoryBitmap(int pixelsAcross, int pixelsDown) : width(pixelsAcross), height(pixelsDown)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height stores the top row first, so pixel (x, y) is bits[y * width + x]; rows
        // of 32-bit pixels need no padding.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* pixels = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        bits = static_cast<uint32_t*>(pixels);
        dc = CreateCompatibleDC(nullptr);
        previous = SelectObject(dc, bitmap);
    }
    ~MemoryBitmap()
    {
        // A bitmap cannot be deleted while it is selected into a context, so the previous one goes
        // back first. The memory behind bits goes with the bitmap.
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    size_t Bytes() const { return static_cast<size_t>(width) * height * sizeof(uint32_t); }
    int width, height;
    HBITMAP bitmap;
    uint32_t* bits;
    HDC dc;
    HGDIOBJ previous;
};

class SaverProc : public ShellTest {
protected:
    // Settings are read when the saver window is created, so a test has to store them before it
    // calls CreateSaverWindow.
    void Store(const char* key, const char* value)
    {
        WritePrivateProfileStringA(BRIMBLET_INI_SECTION, key, value, BRIMBLET_INI_FILE);
    }
    // The client area's pixels, top row first, as 0x00RRGGBB.
    std::vector<uint32_t> Pixels(HWND window, int& width, int& height)
    {
        RECT client;
        GetClientRect(window, &client);
        width = client.right;
        height = client.bottom;
        MemoryBitmap copy(width, height);
        HDC dc = GetDC(window);
        BitBlt(copy.dc, 0, 0, width, height, dc, 0, 0, SRCCOPY);
        ReleaseDC(window, dc);
        // GDI may still hold the copy in its batch, and the pixels are read straight from memory,
        // so the batch has to be flushed first.
        GdiFlush();
        return std::vector<uint32_t>(copy.bits, copy.bits + copy.Bytes() / sizeof(uint32_t));
    }
};

// Red goes above green and blue, as in the 32-bit bitmaps: (255, 12, 0) gives 0x00FF0C00. The
// system's RGB macro puts red lowest, so values of the two kinds cannot be compared.
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }

// A frame drawn the way the drawing was first written: MoveToEx and LineTo per line.
void DrawFrameLineByLine(HDC dc, const FramePlan& plan)
{
    // PALETTEINDEX colours are looked up in the palette selected into the context, so this comes
    // before any drawing. WheelPalette is null once the saver window is destroyed, so that window
    // must still exist.
    SelectPalette(dc, WheelPalette(), FALSE);
    RealizePalette(dc);
    HPEN beePen = CreatePen(PS_SOLID, 1, PALETTEINDEX(plan.colourIndex));
    HGDIOBJ previousPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    for (const FrameBatch& batch : plan.batches) {
        const bool bees = batch.pen == FramePen::Wheel;
        SelectObject(dc, bees ? beePen : GetStockObject(batch.pen == FramePen::White ? WHITE_PEN : BLACK_PEN));
        for (int32_t i = 0; i < batch.count; ++i) {
            MoveToEx(dc, batch.segments[i].x1, batch.segments[i].y1, nullptr);
            LineTo(dc, batch.segments[i].x2, batch.segments[i].y2);
        }
    }
    // The last batch may have left beePen selected, and it must be out of the context before it is
    // deleted.
    SelectObject(dc, previousPen);
    DeleteObject(beePen);
}

TEST_F(SaverProc, PaletteHoldsTheWheelsEntriesAllReserved)
{
    HPALETTE palette = BuildWheelPalette();
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY entries[256];
    // Asks for one entry more than expected, so that a palette with too many entries shows up in
    // the count.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 256, entries), 255u);
    WheelEntry wheel[kWheelEntryCount];
    FillWheelEntries(wheel);
    for (int j = 0; j < kWheelEntryCount; ++j) {
        ASSERT_EQ(entries[j].peRed, wheel[j].red) << j;
        ASSERT_EQ(entries[j].peGreen, wheel[j].green) << j;
        ASSERT_EQ(entries[j].peBlue, wheel[j].blue) << j;
        ASSERT_EQ(entries[j].peFlags, PC_RESERVED) << j;
    }
    DeleteObject(palette);
}

TEST_F(SaverProc, CreationLoadsTheSettingsAndSetsTheFlightUp)
{
    Store("BeeCount", "7");
    Store("Cls", "0");
    HWND window = CreateSaverWindow();
    ASSERT_NE(window, nullptr);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(SaverSession().flight.beeCount, 7);
    EXPECT_EQ(SaverSession().flight.width, client.right);
    EXPECT_EQ(SaverSession().flight.height, client.bottom);
    // No frame has been drawn yet; the first one moves the index to 1.
    EXPECT_EQ(SaverSession().flight.colourIndex, 0);
    EXPECT_EQ(ModuleSettings().Cls, 0);
    EXPECT_EQ(ModuleSettings().speed, 15);  // the default for what is not stored
    EXPECT_NE(WheelPalette(), nullptr);

    DestroyWindow(window);
    EXPECT_EQ(WheelPalette(), nullptr);
    EXPECT_EQ(SaverSession().flight.segments, nullptr);
}

TEST_F(SaverProc, ValuesThatWouldBreakTheFlightAreGuardedOnLoad)
{
    struct Case {
        const char* beeCount;
        const char* waspAcceleration;
        int32_t bees;
        int32_t wasp;
    };
    // A stored 0 is raised to 1 for both values. 4294967295 has all 32 bits set, which would be -1
    // as a signed number, and has to come out as the largest bee count; an acceleration of 5
    // passes unchanged.
    for (const Case& c : {Case{"0", "0", 1, 1}, Case{"4294967295", "5", static_cast<int32_t>(kMaxBeeCount), 5}}) {
        Store("BeeCount", c.beeCount);
        Store("WaspAcceleration", c.waspAcceleration);
        HWND window = CreateSaverWindow();
        ASSERT_NE(window, nullptr) << c.beeCount;
        EXPECT_EQ(SaverSession().flight.beeCount, c.bees);
        EXPECT_EQ(ModuleSettings().WaspAcceleration, c.wasp);
        // These frames have no check of their own: what matters is that drawing with the guarded
        // values does not crash.
        for (int frame = 0; frame < 3; ++frame) SendMessageA(window, WM_TIMER, 1, 0);
        DestroyWindow(window);
    }
}

TEST_F(SaverProc, FirstFrameDrawsTheBeesInEntryOneAndTheWaspInWhite)
{
    Store("BeeCount", "40");
    HWND window = CreateSaverWindow();
    UpdateWindow(window);
    // Sending the timer message calls the window procedure directly, so the frame is drawn by the
    // time the call returns, with no message loop.
    SendMessageA(window, WM_TIMER, 1, 0);
    EXPECT_EQ(SaverSession().flight.colourIndex, 1);

    int width, height;
    const std::vector<uint32_t> pixels = Pixels(window, width, height);
    // Does no bounds check, so inside has to hold first. In a window 100 pixels wide, (3, 2) is
    // element 203.
    auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * width + x]; };
    auto inside = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < width && y < height; };
    int checked = 0;
    for (int i = 0; i < SaverSession().flight.beeCount; ++i) {
        const Segment& line = SaverSession().flight.segments[i];
        // A line's start point is drawn; a zero-length line draws nothing.
        if ((line.x1 != line.x2 || line.y1 != line.y2) && inside(line.x1, line.y1)) {
            EXPECT_EQ(at(line.x1, line.y1), Rgb(255, 12, 0)) << "bee " << i;
            ++checked;
        }
    }
    // Bees may start outside the window; without this the test could pass having looked at none.
    EXPECT_GT(checked, 0);
}

TEST_F(SaverProc, EachFrameErasesTheLastSoOnlyTheCurrentLinesRemain)
{
    Store("BeeCount", "25");
    HWND window = CreateSaverWindow();
    UpdateWindow(window);
    for (int frame = 0; frame < 60; ++frame) SendMessageA(window, WM_TIMER, 1, 0);

    int width, height;
    const std::vector<uint32_t> pixels = Pixels(window, width, height);
    size_t lit = 0;
    for (uint32_t pixel : pixels)
        if (pixel != 0) ++lit;
    // Every current line covers at most max(|dx|, |dy|) pixels; trails would exceed that.
    auto length = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        // From (0, 0) to (3, 5) this gives 5: the line takes one pixel per row, and LineTo leaves
        // out the end point.
        return static_cast<size_t>(std::max(std::abs(x2 - x1), std::abs(y2 - y1)));
    };
    size_t drawn = length(SaverSession().flight.waspX[0], SaverSession().flight.waspY[0],
                          SaverSession().flight.waspX[1], SaverSession().flight.waspY[1]);
    for (int i = 0; i < SaverSession().flight.beeCount; ++i) {
        const Segment& s = SaverSession().flight.segments[i];
        drawn += length(s.x1, s.y1, s.x2, s.y2);
    }
    // A blank window would meet the upper bound, so it is ruled out here. The bound is not an
    // equality because crossing lines share pixels and parts outside the window are not seen.
    EXPECT_GT(lit, 0u);
    EXPECT_LE(lit, drawn);
}

// One PolyPolyline per batch leaves exactly the pixels of MoveToEx and LineTo, frame after
// frame: a dense, fast flock whose lines cross each other and the wasp, leave the window
// and are erased over a picture, as with Cls off.
TEST_F(SaverProc, FramesDrawnInBatchesMatchLineByLineBitForBit)
{
    Store("BeeCount", "3000");
    Store("BeeVelocity", "40");
    Store("BeeAcceleration", "9");
    Store("WaspVelocity", "30");
    HWND window = CreateSaverWindow();
    ASSERT_NE(window, nullptr);
    MemoryBitmap lineByLine(SaverSession().flight.width, SaverSession().flight.height),
        batched(SaverSession().flight.width, SaverSession().flight.height);
    ASSERT_NE(lineByLine.bits, nullptr);
    ASSERT_NE(batched.bits, nullptr);
    const size_t pixelCount = lineByLine.Bytes() / sizeof(uint32_t);
    // Gives neighbouring pixels unlike colours, 0 and then 0x3779B1 for the first two, so a stray
    // or missing pixel is unlikely to match what lies under it. The mask keeps the unused top byte
    // 0.
    for (size_t i = 0; i < pixelCount; ++i) lineByLine.bits[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    std::memcpy(batched.bits, lineByLine.bits, lineByLine.Bytes());
    const std::vector<uint32_t> picture(lineByLine.bits, lineByLine.bits + pixelCount);

    const FlightParameters parameters = FlightParametersOf(ModuleSettings());
    for (int frame = 0; frame < 12; ++frame) {
        FramePlan plan;
        // Each frame is planned once and drawn twice, so both bitmaps get the same lines and can
        // differ only through the way they are drawn.
        PlanFrame(plan, SaverSession().flight, parameters);
        DrawFrameLineByLine(lineByLine.dc, plan);
        DrawFramePlan(batched.dc, plan);
        GdiFlush();
        ASSERT_EQ(std::memcmp(lineByLine.bits, batched.bits, lineByLine.Bytes()), 0) << "frame " << frame;
    }
    size_t changed = 0;
    // Counts the pixels that no longer match the starting picture; at 800 by 600, more than 48000
    // of them must differ.
    for (size_t i = 0; i < picture.size(); ++i) changed += picture[i] != batched.bits[i];
    EXPECT_GT(changed, picture.size() / 10);  // the comparison covers much of the picture
}

TEST_F(SaverProc, BackgroundIsClearedOnlyWhenAskedAndNeverPaintedByDefault)
{
    for (const char* cls : {"1", "0"}) {
        Store("Cls", cls);
        HWND window = CreateSaverWindow();
        HDC dc = GetDC(window);
        RECT client;
        GetClientRect(window, &client);
        // White makes the outcome visible: on a black window, a cleared and an untouched
        // background would look the same.
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EXPECT_EQ(SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0) << "Cls " << cls;
        const COLORREF expected = cls[0] == '1' ? RGB(0, 0, 0) : RGB(255, 255, 255);
        EXPECT_EQ(GetPixel(dc, client.right / 2, client.bottom / 2), expected) << "Cls " << cls;
        ReleaseDC(window, dc);
        DestroyWindow(window);
    }
}

}  // namespace
