// Drawing the frame plan with GDI: the bees' pen names its colour by palette entry, and each
// of a frame's four batches is one PolyPolyline call over the flight's own line arrays.
#include "win32/gdi_drawing.h"

#include <cstddef>
#include <cstdlib>

#include "flight/colour_wheel.h"

namespace {

// A logical palette's description: its version, and room for 256 entries, of which the
// wheel fills 255.
constexpr WORD kPaletteVersion = 0x300;
constexpr UINT kPaletteRoom = 256;

// A segment is two points as GDI lays them out, so the flight's line arrays go to
// PolyPolyline as they are, each line a polyline of two points.
static_assert(sizeof(Segment) == 2 * sizeof(POINT) && offsetof(Segment, x2) == sizeof(POINT),
              "a Segment must be two POINTs");

// The saver window's drawing: its palette, and PolyPolyline's point counts, a 2 for every
// line of the largest batch, obtained at set-up so that a frame allocates nothing.
struct GdiDrawing {
    HWND window;
    int32_t beeCount;
    HPALETTE palette;
    DWORD* pointCounts;
    int32_t pointCountsFor;
};
GdiDrawing drawing;

bool ObtainPointCounts(GdiDrawing& d)
{
    if (d.pointCounts != nullptr && d.pointCountsFor == d.beeCount) return true;
    std::free(d.pointCounts);
    d.pointCounts = static_cast<DWORD*>(std::malloc(static_cast<size_t>(d.beeCount) * sizeof(DWORD)));
    d.pointCountsFor = d.pointCounts != nullptr ? d.beeCount : 0;
    if (d.pointCounts == nullptr) return false;
    for (int32_t i = 0; i < d.beeCount; ++i) d.pointCounts[i] = 2;
    return true;
}

// Again after a size change keeps what is there: the palette and the counts do not depend
// on the size.
bool SetUp(void* context, int32_t, int32_t)
{
    GdiDrawing& d = *static_cast<GdiDrawing*>(context);
    if (!ObtainPointCounts(d)) return false;
    if (d.palette == nullptr) d.palette = BuildWheelPalette();
    return d.palette != nullptr;
}

// One frame on the window.
void Draw(void* context, const FramePlan& plan)
{
    GdiDrawing& d = *static_cast<GdiDrawing*>(context);
    HDC dc = GetDC(d.window);
    DrawFramePlan(dc, plan);
    ReleaseDC(d.window, dc);
}

void Release(void* context)
{
    GdiDrawing& d = *static_cast<GdiDrawing*>(context);
    if (d.palette != nullptr) {
        DeleteObject(d.palette);
        d.palette = nullptr;
    }
    std::free(d.pointCounts);
    d.pointCounts = nullptr;
    d.pointCountsFor = 0;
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

DrawingCalls GdiDrawingCalls(HWND window, int32_t beeCount)
{
    Release(&drawing);
    drawing.window = window;
    drawing.beeCount = beeCount;
    return {&drawing, SetUp, Draw, Release};
}

HPALETTE WheelPalette() { return drawing.palette; }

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
        entry.peFlags = PC_RESERVED;  // animated: the pens follow the entry's colour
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
    PolyPolyline(dc, reinterpret_cast<const POINT*>(segments), drawing.pointCounts, static_cast<DWORD>(count));
}

void DrawFramePlan(HDC dc, const FramePlan& plan)
{
    SelectPalette(dc, drawing.palette, FALSE);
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
