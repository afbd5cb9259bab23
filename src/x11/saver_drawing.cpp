// Drawing the frame plan with Xlib.
#include "x11/saver_drawing.h"

#include <algorithm>
#include <cstdio>

#include "x11/pixel_masks.h"

namespace {

XDrawing& Of(void* context) { return *static_cast<XDrawing*>(context); }

// The colours of a colormap that cannot have each colour the saver asks for: the nearest
// that it has to share. Each cell is tried once at most.
struct NearestColours {
    const SaverWindow& window;
    enum class Cell : uint8_t { Untried, Shared, Refused };
    std::vector<XColor> cells;  // read from the server at the first colour it cannot have
    std::vector<Cell> tried;
};

bool Allocate(const SaverWindow& w, XColor& colour)
{
    return w.connection->x->allocColor(w.connection->display, w.colormap, &colour) != 0;
}

void ReadCells(NearestColours& n)
{
    const int count = n.window.visual->map_entries;
    n.cells.resize(static_cast<size_t>(count > 0 ? count : 0));
    for (size_t i = 0; i < n.cells.size(); ++i) n.cells[i].pixel = i;
    n.tried.assign(n.cells.size(), NearestColours::Cell::Untried);
    if (!n.cells.empty())
        n.window.connection->x->queryColors(n.window.connection->display, n.window.colormap, n.cells.data(), count);
}

int64_t Distance(const XColor& a, const XColor& b)
{
    const int64_t red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

bool AllocatePixel(NearestColours& n, uint8_t red, uint8_t green, uint8_t blue, unsigned long& pixel)
{
    XColor wanted = {};
    wanted.red = static_cast<unsigned short>(red * 257);
    wanted.green = static_cast<unsigned short>(green * 257);
    wanted.blue = static_cast<unsigned short>(blue * 257);
    XColor colour = wanted;
    if (Allocate(n.window, colour)) {
        pixel = colour.pixel;
        return true;
    }
    if (n.cells.empty()) ReadCells(n);
    std::vector<size_t> order(n.cells.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return Distance(n.cells[a], wanted) < Distance(n.cells[b], wanted); });
    for (size_t i : order) {
        if (n.tried[i] == NearestColours::Cell::Refused) continue;
        if (n.tried[i] == NearestColours::Cell::Shared) {
            pixel = n.cells[i].pixel;
            return true;
        }
        // Another client's read-write cell cannot be shared; a read-only one of the same
        // colour (perhaps another cell) can.
        colour = n.cells[i];
        if (!Allocate(n.window, colour)) {
            n.tried[i] = NearestColours::Cell::Refused;
            continue;
        }
        if (colour.pixel != n.cells[i].pixel) n.tried[i] = NearestColours::Cell::Refused;
        if (colour.pixel < n.cells.size()) n.tried[colour.pixel] = NearestColours::Cell::Shared;
        pixel = colour.pixel;
        return true;
    }
    return false;
}

// A TrueColor visual gives each pixel by its masks; any other needs the colours allocated,
// the nearest ones where the colormap is full. Without black and white there is nothing to
// draw with.
bool PickPixels(XDrawing& g, const SaverWindow& w, std::string& failure)
{
    WheelEntry wheel[kWheelEntryCount];
    FillWheelEntries(wheel);
    const Visual* v = w.visual;
    if (v->c_class == TrueColor) {
        const PixelMasks masks = {static_cast<uint32_t>(v->red_mask), static_cast<uint32_t>(v->green_mask),
                                  static_cast<uint32_t>(v->blue_mask)};
        g.blackPixel = PackPixel(0, 0, 0, masks);
        g.whitePixel = PackPixel(255, 255, 255, masks);
        for (int j = 0; j < kDrawnWheelEntries; ++j)
            g.wheelPixels[j] = PackPixel(wheel[j].red, wheel[j].green, wheel[j].blue, masks);
        return true;
    }
    NearestColours nearest = {w, {}, {}};
    if (!AllocatePixel(nearest, 0, 0, 0, g.blackPixel) || !AllocatePixel(nearest, 255, 255, 255, g.whitePixel)) {
        failure = "cannot allocate even black and white in the window's colormap";
        return false;
    }
    for (int j = 0; j < kDrawnWheelEntries; ++j)
        if (!AllocatePixel(nearest, wheel[j].red, wheel[j].green, wheel[j].blue, g.wheelPixels[j]))
            g.wheelPixels[j] = g.whitePixel;
    return true;
}

unsigned long PixelOf(const XDrawing& g, FramePen pen, int32_t colourIndex)
{
    switch (pen) {
    case FramePen::Black: return g.blackPixel;
    case FramePen::White: return g.whitePixel;
    case FramePen::Wheel: break;
    }
    return g.wheelPixels[colourIndex];
}

void DrawBatch(XDrawing& g, const FrameBatch& batch, int32_t colourIndex)
{
    for (int32_t i = 0; i < batch.count; ++i) {
        const Segment& s = batch.segments[i];
        g.segments[i] = XSegment{static_cast<short>(s.x1), static_cast<short>(s.y1), static_cast<short>(s.x2),
                                 static_cast<short>(s.y2)};
    }
    const XCalls& x = *g.connection->x;
    x.setForeground(g.connection->display, g.gc, PixelOf(g, batch.pen, colourIndex));
    x.drawSegments(g.connection->display, g.target, g.gc, g.segments.data(), batch.count);
}

// A batch holds at most one line per bee.
bool SetUp(void* context, int32_t width, int32_t height)
{
    XDrawing& g = Of(context);
    g.segments.resize(static_cast<size_t>(g.beeCount));
    ClearArea(g, 0, 0, width, height);
    return true;
}

void Draw(void* context, const FramePlan& plan)
{
    XDrawing& g = Of(context);
    DisplayConnection& c = *g.connection;
    if (c.frameInFlight) {  // the frame is stepped: now the last one must be drawn
        c.x->sync(c.display, False);
        c.frameInFlight = false;
    }
    for (const FrameBatch& batch : plan.batches) DrawBatch(g, batch, plan.colourIndex);
}

void Release(void* context)
{
    XDrawing& g = Of(context);
    if (g.gc != nullptr) g.connection->x->freeGC(g.connection->display, g.gc);
    g.gc = nullptr;
    g.segments = std::vector<XSegment>();
}

}  // namespace

bool PrepareDrawing(XDrawing& g, const SaverWindow& w, const SaverSettings& settings, std::string& failure)
{
    g.connection = w.connection;
    g.target = w.id;
    g.clears = settings.Cls != 0;
    g.beeCount = settings.BeeCount;
    if (!PickPixels(g, w, failure)) return false;
    // Thin lines without their end point, as the Windows drawing's LineTo: an erase line
    // then covers exactly the pixels of the line it retraces.
    XGCValues values = {};
    values.line_width = 0;
    values.cap_style = CapNotLast;
    values.graphics_exposures = False;
    g.gc =
        w.connection->x->createGC(w.connection->display, w.id, GCLineWidth | GCCapStyle | GCGraphicsExposures, &values);
    return true;
}

DrawingCalls DrawingCallsOf(XDrawing& g)
{
    DrawingCalls calls = {};
    calls.context = &g;
    calls.setUp = SetUp;
    calls.draw = Draw;
    calls.release = Release;
    return calls;
}

void ClearArea(const XDrawing& g, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!g.clears || g.gc == nullptr) return;
    const XCalls& calls = *g.connection->x;
    calls.setForeground(g.connection->display, g.gc, g.blackPixel);
    calls.fillRectangle(g.connection->display, g.target, g.gc, x, y, width, height);
}
