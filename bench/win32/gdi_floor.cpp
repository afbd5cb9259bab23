// The GDI floor: a full-screen window that does only a frame's GDI work, with the lines of
// a real flight worked out before it starts, so that the saver's frame rate can be set
// beside what GDI alone reaches on the same machine. Built twice: drawing each line with
// MoveToEx and LineTo (brimblet-floor-lineto), or each batch with one PolyPolyline
// (brimblet-floor-polypolyline). Like the saver it draws on a frame timer (0 ms: as fast as
// timers come), erases the last frame's lines in black, draws the wasp in white and the
// bees in the hue wheel's next entry, so the colour-step method counts its frames too.
//   brimblet-floor-*.exe [BEES]   (default 10000); a key press or a click ends it
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "flight/colour_wheel.h"
#include "flight/frame_plan.h"
#include "settings/settings.h"

namespace {

// Two frames' lines, taken from a flight that has spread out; frame k erases the lines of
// frame k - 1 and draws its own, alternating between the two.
struct FloorFrame {
    std::vector<Segment> bees;
    Segment wasp;
};
FloorFrame frames[2];
std::vector<DWORD> pointCounts;
HPALETTE palette;
int32_t colourIndex;
unsigned frameNumber;

void TakeFrames(int32_t width, int32_t height, int32_t bees)
{
    FlightParameters parameters = FlightParametersOf(DefaultSettings());
    parameters.beeCount = bees;
    FlightState flight;
    InitFlightWithSeed(flight, width, height, parameters, 1);
    FramePlan plan;
    for (int step = 0; step < 100; ++step) PlanFrame(plan, flight, parameters);
    for (FloorFrame& frame : frames) {
        PlanFrame(plan, flight, parameters);
        const FrameBatch& lines = plan.batches[kDrawBees];
        frame.bees.assign(lines.segments, lines.segments + lines.count);
        frame.wasp = plan.waspLines[1];
    }
    ReleaseFlight(flight);
    pointCounts.assign(static_cast<size_t>(bees), 2);
}

void BuildPalette()
{
    std::vector<BYTE> block(sizeof(LOGPALETTE) + kWheelEntryCount * sizeof(PALETTEENTRY));
    LOGPALETTE* description = reinterpret_cast<LOGPALETTE*>(block.data());
    description->palVersion = 0x300;
    description->palNumEntries = kWheelEntryCount;
    WheelEntry entries[kWheelEntryCount];
    FillWheelEntries(entries);
    for (int j = 0; j < kWheelEntryCount; ++j)
        description->palPalEntry[j] = {entries[j].red, entries[j].green, entries[j].blue, PC_RESERVED};
    palette = CreatePalette(description);
}

void DrawLines(HDC dc, const Segment* lines, int32_t count)
{
#if BRIMBLET_FLOOR_POLYPOLYLINE
    PolyPolyline(dc, reinterpret_cast<const POINT*>(lines), pointCounts.data(), static_cast<DWORD>(count));
#else
    for (int32_t i = 0; i < count; ++i) {
        MoveToEx(dc, lines[i].x1, lines[i].y1, nullptr);
        LineTo(dc, lines[i].x2, lines[i].y2);
    }
#endif
}

void DrawFrame(HWND window)
{
    const FloorFrame& last = frames[(frameNumber + 1) % 2];
    const FloorFrame& next = frames[frameNumber % 2];
    ++frameNumber;
    HDC dc = GetDC(window);
    SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    colourIndex = NextColourIndex(colourIndex);
    HPEN beePen = CreatePen(PS_SOLID, 1, PALETTEINDEX(colourIndex));
    HGDIOBJ previousPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    DrawLines(dc, &last.wasp, 1);
    DrawLines(dc, last.bees.data(), static_cast<int32_t>(last.bees.size()));
    SelectObject(dc, GetStockObject(WHITE_PEN));
    DrawLines(dc, &next.wasp, 1);
    SelectObject(dc, beePen);
    DrawLines(dc, next.bees.data(), static_cast<int32_t>(next.bees.size()));
    SelectObject(dc, previousPen);
    DeleteObject(beePen);
    ReleaseDC(window, dc);
}

LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        DrawFrame(window);
        return 0;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_SETCURSOR:
        SetCursor(nullptr);
        return TRUE;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    const int32_t bees = commandLine[0] != '\0' ? std::atoi(commandLine) : 10000;
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    TakeFrames(width, height, bees < 1 ? 1 : bees);
    BuildPalette();

    WNDCLASSA windowClass = {};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = FloorProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "BrimbletGdiFloor";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(WS_EX_TOPMOST, windowClass.lpszClassName, "GDI floor", WS_POPUP | WS_VISIBLE, 0,
                                  0, width, height, nullptr, nullptr, instance, nullptr);
    SetTimer(window, 1, 0, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DeleteObject(palette);
    return 0;
}
