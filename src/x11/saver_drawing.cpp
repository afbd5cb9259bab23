// Drawing the frame plan with Xlib.
#include "x11/saver_drawing.h"

#include <cstdio>
#include <vector>

#include "flight/colour_wheel.h"
#include "flight/frame_plan.h"
#include "flight/pixel_masks.h"
#include "settings/settings.h"
#include "x11/saver_window.h"
#include "x11/x_display.h"

namespace {

constexpr int kDrawnWheelEntries = kLastColourIndex + 1;  // the frames never reach the others

GC gc;
unsigned long blackPixel;
unsigned long whitePixel;
unsigned long wheelPixels[kDrawnWheelEntries];
// One batch's lines in the protocol's 16-bit form; positions are stored in 16 bits anyway.
std::vector<XSegment> xSegments;
FlightParameters flightParameters;
bool seeded;
uint32_t seed;

bool AllocatePixel(uint8_t red, uint8_t green, uint8_t blue, unsigned long& pixel, std::string& failure)
{
    XColor colour = {};
    colour.red = static_cast<unsigned short>(red * 257);
    colour.green = static_cast<unsigned short>(green * 257);
    colour.blue = static_cast<unsigned short>(blue * 257);
    if (XAllocColor(TheDisplay(), SaverColormap(), &colour) == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "cannot allocate the colour (%d, %d, %d) in the window's colormap", red, green,
                      blue);
        failure = text;
        return false;
    }
    pixel = colour.pixel;
    return true;
}

// A TrueColor visual gives each pixel by its masks; any other needs the colours allocated.
bool PickPixels(std::string& failure)
{
    WheelEntry wheel[kWheelEntryCount];
    FillWheelEntries(wheel);
    const Visual* v = SaverVisual();
    if (v->c_class == TrueColor) {
        const PixelMasks masks = {static_cast<uint32_t>(v->red_mask), static_cast<uint32_t>(v->green_mask),
                                  static_cast<uint32_t>(v->blue_mask)};
        blackPixel = PackPixel(0, 0, 0, masks);
        whitePixel = PackPixel(255, 255, 255, masks);
        for (int j = 0; j < kDrawnWheelEntries; ++j)
            wheelPixels[j] = PackPixel(wheel[j].red, wheel[j].green, wheel[j].blue, masks);
        return true;
    }
    if (!AllocatePixel(0, 0, 0, blackPixel, failure) || !AllocatePixel(255, 255, 255, whitePixel, failure))
        return false;
    for (int j = 0; j < kDrawnWheelEntries; ++j)
        if (!AllocatePixel(wheel[j].red, wheel[j].green, wheel[j].blue, wheelPixels[j], failure)) return false;
    return true;
}

unsigned long PixelOf(FramePen pen, int32_t colourIndex)
{
    switch (pen) {
    case FramePen::Black: return blackPixel;
    case FramePen::White: return whitePixel;
    case FramePen::Wheel: break;
    }
    return wheelPixels[colourIndex];
}

void DrawBatch(const FrameBatch& batch, int32_t colourIndex)
{
    for (int32_t i = 0; i < batch.count; ++i) {
        const Segment& s = batch.segments[i];
        xSegments[i] = XSegment{static_cast<short>(s.x1), static_cast<short>(s.y1), static_cast<short>(s.x2),
                                static_cast<short>(s.y2)};
    }
    Display* d = TheDisplay();
    XSetForeground(d, gc, PixelOf(batch.pen, colourIndex));
    XDrawSegments(d, SaverWindow(), gc, xSegments.data(), batch.count);
}

}  // namespace

bool PrepareDrawing(const ProgramOptions& options, std::string& failure)
{
    flightParameters = FlightParametersOf(saverSettings);
    seeded = options.seeded;
    seed = options.seed;
    if (!PickPixels(failure)) return false;
    // Thin lines without their end point, as the Windows drawing's LineTo: an erase line
    // then covers exactly the pixels of the line it retraces.
    XGCValues values = {};
    values.line_width = 0;
    values.cap_style = CapNotLast;
    values.graphics_exposures = False;
    gc = XCreateGC(TheDisplay(), SaverWindow(), GCLineWidth | GCCapStyle | GCGraphicsExposures, &values);
    xSegments.resize(flightParameters.beeCount);
    return true;
}

bool SetUpFlight()
{
    ReleaseFlight();
    const int32_t w = SaverWidth(), h = SaverHeight();
    const bool made = seeded ? InitFlightWithSeed(w, h, flightParameters, seed) : InitFlight(w, h, flightParameters);
    ClearArea(0, 0, w, h);
    return made;
}

void DrawFrame()
{
    FramePlan plan;
    PlanFrame(plan, flightParameters);
    for (const FrameBatch& batch : plan.batches) DrawBatch(batch, plan.colourIndex);
}

void ClearArea(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (saverSettings.Cls == 0) return;
    Display* d = TheDisplay();
    XSetForeground(d, gc, blackPixel);
    XFillRectangle(d, SaverWindow(), gc, x, y, width, height);
}

void ReleaseDrawing()
{
    ReleaseFlight();
    if (gc != nullptr) XFreeGC(TheDisplay(), gc);
    gc = nullptr;
}
