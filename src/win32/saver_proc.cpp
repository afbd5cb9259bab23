// The saver's own window procedure: creation sets up the settings, the frame timer, the
// flight and the palette; each timer tick steps the flight and draws one frame, erasing
// the last frame's lines by drawing them again in black; destruction frees it all.
#include "win32/saver_proc.h"

#include <cstddef>
#include <cstdlib>

#include "flight/colour_wheel.h"
#include "flight/frame_plan.h"
#include "settings/settings.h"
#include "win32/session_backend.h"
#include "win32/settings_store.h"

namespace {

// A logical palette's description: its version, and room for 256 entries, of which the
// wheel fills 255.
constexpr WORD kPaletteVersion = 0x300;
constexpr UINT kPaletteRoom = 256;

HPALETTE wheelPalette;
uint16_t frameTimer;  // what SetTimer returned, in 16 bits; nonzero while the timer runs

// A segment is two points as GDI lays them out, so the flight's line arrays go to
// PolyPolyline as they are, each line a polyline of two points.
static_assert(sizeof(Segment) == 2 * sizeof(POINT) && offsetof(Segment, x2) == sizeof(POINT),
              "a Segment must be two POINTs");
// PolyPolyline's point counts, a 2 for every line of the largest batch; obtained with the
// flight's arrays at creation, so that a frame allocates nothing.
DWORD* pointCounts;

bool ObtainPointCounts(int32_t count)
{
    std::free(pointCounts);
    pointCounts = static_cast<DWORD*>(std::malloc(static_cast<size_t>(count) * sizeof(DWORD)));
    if (pointCounts == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) pointCounts[i] = 2;
    return true;
}

LRESULT CreateSaver(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LoadSaverStrings();
    LoadSettings();
    frameTimer = static_cast<uint16_t>(SetTimer(window, FrameTimerId, saverSettings.speed, nullptr));
    RECT client;
    GetClientRect(window, &client);
    // Arrays that cannot be obtained fail the creation like a palette that cannot be built.
    if (!InitFlight(client.right, client.bottom, FlightParametersOf(saverSettings))) return -1;
    if (!ObtainPointCounts(flightState.beeCount)) return -1;
    wheelPalette = BuildWheelPalette();
    if (wheelPalette == nullptr) return -1;
    return DefaultSaverProc(window, message, wParam, lParam);
}

// The flight follows the client area when the full-screen window covers a new display set.
// The bee count is the one set up at creation, so the flight keeps its arrays.
void FollowClientSize(HWND window)
{
    if (flightState.segments == nullptr) return;  // not set up, or already released
    RECT client;
    GetClientRect(window, &client);
    if (client.right == flightState.width && client.bottom == flightState.height) return;
    InitFlight(client.right, client.bottom, FlightParametersOf(saverSettings));
}

void DestroySaver(HWND window)
{
    if (frameTimer != 0) {
        KillTimer(window, FrameTimerId);
        frameTimer = 0;
    }
    if (wheelPalette != nullptr) {
        DeleteObject(wheelPalette);
        wheelPalette = nullptr;
    }
    ReleaseFlight();
    std::free(pointCounts);
    pointCounts = nullptr;
}

HGDIOBJ PenFor(FramePen pen, HPEN beePen)
{
    switch (pen) {
    case FramePen::Black: return GetStockObject(BLACK_PEN);
    case FramePen::White: return GetStockObject(WHITE_PEN);
    case FramePen::Wheel: break;
    }
    return beePen;
}

}  // namespace

HPALETTE WheelPalette() { return wheelPalette; }

HPALETTE BuildWheelPalette()
{
    const UINT blockSize = offsetof(LOGPALETTE, palPalEntry) + kPaletteRoom * sizeof(PALETTEENTRY);
    HLOCAL block = LocalAlloc(LMEM_FIXED, blockSize);
    if (block == nullptr) return nullptr;
    LOGPALETTE* description = static_cast<LOGPALETTE*>(LocalLock(block));
    if (description == nullptr) {
        LocalFree(block);
        return nullptr;
    }
    description->palVersion = kPaletteVersion;
    description->palNumEntries = kWheelEntryCount;
    WheelEntry entries[kWheelEntryCount];
    FillWheelEntries(entries);
    for (int j = 0; j < kWheelEntryCount; ++j) {
        PALETTEENTRY& entry = description->palPalEntry[j];
        entry.peRed = entries[j].red;
        entry.peGreen = entries[j].green;
        entry.peBlue = entries[j].blue;
        entry.peFlags = entries[j].flags;
    }
    HPALETTE palette = CreatePalette(description);
    // The description is not needed once the palette exists.
    LocalUnlock(block);
    LocalFree(block);
    return palette;
}

// One call for the whole batch; each two-point polyline draws exactly what MoveToEx and
// LineTo would, its end point left out.
void DrawSegments(HDC dc, const Segment* segments, int32_t count)
{
    PolyPolyline(dc, reinterpret_cast<const POINT*>(segments), pointCounts, static_cast<DWORD>(count));
}

void DrawFrame(HWND window)
{
    HDC dc = GetDC(window);
    FramePlan plan;
    PlanFrame(plan, FlightParametersOf(saverSettings));
    DrawFramePlan(dc, plan);
    ReleaseDC(window, dc);
}

void DrawFramePlan(HDC dc, const FramePlan& plan)
{
    SelectPalette(dc, wheelPalette, FALSE);
    RealizePalette(dc);
    // The bees' pen names its colour by palette entry, so the colour follows the palette.
    HPEN beePen = CreatePen(PS_SOLID, 1, PALETTEINDEX(plan.colourIndex));
    HGDIOBJ previousPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    for (const FrameBatch& batch : plan.batches) {
        SelectObject(dc, PenFor(batch.pen, beePen));
        DrawSegments(dc, batch.segments, batch.count);
    }
    SelectObject(dc, previousPen);
    DeleteObject(beePen);
}

extern "C" LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return CreateSaver(window, message, wParam, lParam);
    case WM_TIMER:  // whatever the timer id
        DrawFrame(window);
        break;
    case WM_ERASEBKGND:
        if (saverSettings.Cls != 0) {
            RECT client;
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        return 0;  // never reaches the default handling, so nothing else paints the background
    case WM_SIZE:
        FollowClientSize(window);
        break;
    case WM_DESTROY:
        DestroySaver(window);
        break;
    default:
        break;
    }
    return DefaultSaverProc(window, message, wParam, lParam);
}
