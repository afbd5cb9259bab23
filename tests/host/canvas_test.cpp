// The software canvas: its lines light exactly the X server's pixels for zero-width lines
// without their last point (the table was read back from an X server), clipping keeps
// them, an erase covers exactly the line it retraces, and the damage box is what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "flight/canvas.h"
#include "settings/settings.h"

namespace {

using PixelSet = std::set<std::pair<int32_t, int32_t>>;

struct TestCanvas {
    TestCanvas(int32_t width, int32_t height) : pixels(static_cast<size_t>(width) * height, 0)
    {
        canvas = Canvas{pixels.data(), width, width, height};
    }
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * canvas.stride + x]; }
    PixelSet Lit() const
    {
        PixelSet lit;
        for (int32_t y = 0; y < canvas.height; ++y)
            for (int32_t x = 0; x < canvas.width; ++x)
                if (At(x, y) != 0) lit.insert({x, y});
        return lit;
    }
    std::vector<uint32_t> pixels;
    Canvas canvas;
};

PixelSet ParsePixels(const char* text)
{
    PixelSet pixels;
    std::istringstream in(text);
    int32_t x, y;
    char comma;
    while (in >> x >> comma >> y) pixels.insert({x, y});
    return pixels;
}

CanvasBox BoxOf(const PixelSet& pixels)
{
    CanvasBox box = kEmptyBox;
    for (const auto& p : pixels) AddToBox(box, CanvasBox{p.first, p.second, p.first + 1, p.second + 1});
    return box;
}

bool SameBox(const CanvasBox& a, const CanvasBox& b)
{
    if (BoxIsEmpty(a) || BoxIsEmpty(b)) return BoxIsEmpty(a) && BoxIsEmpty(b);
    return a.x == b.x && a.y == b.y && a.right == b.right && a.bottom == b.bottom;
}

bool Holds(const CanvasBox& outer, const CanvasBox& inner)
{
    if (BoxIsEmpty(inner)) return true;
    return !BoxIsEmpty(outer) && outer.x <= inner.x && outer.y <= inner.y && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// The damage a line reports: around every pixel it lit, and within its end points and the
// canvas.
bool FitsTheLine(const CanvasBox& damage, const PixelSet& lit, const Segment& line, const Canvas& canvas)
{
    CanvasBox bounds = {std::max(0, std::min(line.x1, line.x2)), std::max(0, std::min(line.y1, line.y2)),
                        std::min(canvas.width, std::max(line.x1, line.x2) + 1),
                        std::min(canvas.height, std::max(line.y1, line.y2) + 1)};
    return Holds(damage, BoxOf(lit)) && (lit.empty() || Holds(bounds, damage));
}

Segment RandomLine(int32_t centreX, int32_t centreY, int32_t range)
{
    auto coordinate = [range](int32_t centre) { return centre + std::rand() % range - range / 2; };
    return Segment{coordinate(centreX), coordinate(centreY), coordinate(centreX), coordinate(centreY)};
}

}  // namespace

// Every octant, each one's ties (the minor step is taken), both directions of the axes and
// diagonals, and the short lines: as an X server drew them with CapNotLast.
TEST(Canvas, LinesLightTheXServersPixelsWithoutTheirLastPoint)
{
    const struct {
        Segment line;
        const char* pixels;
    } cases[] = {
        {{5, 5, 11, 8}, "5,5 6,6 7,6 8,7 9,7 10,8"},   // x major, right and down, ties at odd steps
        {{5, 5, 11, 2}, "10,2 8,3 9,3 6,4 7,4 5,5"},   // right and up
        {{11, 8, 5, 5}, "6,5 7,6 8,6 9,7 10,7 11,8"},  // left and up: not the reverse's pixels
        {{11, 2, 5, 5}, "11,2 9,3 10,3 7,4 8,4 6,5"},  // left and down
        {{5, 5, 8, 11}, "5,5 6,6 6,7 7,8 7,9 8,10"},   // y major, down and right
        {{5, 5, 2, 11}, "5,5 4,6 4,7 3,8 3,9 2,10"},   // down and left
        {{8, 11, 5, 5}, "5,6 6,7 6,8 7,9 7,10 8,11"},  // up and left
        {{2, 11, 5, 5}, "5,6 4,7 4,8 3,9 3,10 2,11"},  // up and right
        {{3, 4, 9, 4}, "3,4 4,4 5,4 6,4 7,4 8,4"},     // horizontal
        {{9, 4, 3, 4}, "4,4 5,4 6,4 7,4 8,4 9,4"},     // horizontal, leftwards
        {{4, 3, 4, 9}, "4,3 4,4 4,5 4,6 4,7 4,8"},     // vertical
        {{2, 2, 6, 6}, "2,2 3,3 4,4 5,5"},             // diagonal: y major
        {{6, 2, 2, 6}, "6,2 5,3 4,4 3,5"},
        {{5, 5, 5, 5}, ""},  // no length, no pixel
        {{5, 5, 6, 5}, "5,5"},
    };
    for (const auto& c : cases) {
        TestCanvas t(20, 20);
        CanvasBox damage = kEmptyBox;
        DrawLineNotLast(t.canvas, c.line, 7, damage);
        const PixelSet want = ParsePixels(c.pixels);
        const std::string name = std::to_string(c.line.x1) + "," + std::to_string(c.line.y1) + " to " +
                                 std::to_string(c.line.x2) + "," + std::to_string(c.line.y2);
        EXPECT_EQ(t.Lit(), want) << name;
        EXPECT_TRUE(FitsTheLine(damage, want, c.line, t.canvas)) << name;
    }
}

// A line on a canvas lights the pixels that the same line lights inside a larger canvas
// around it, however far outside the line starts and ends (up to the 16-bit positions),
// and the damage of a clipped line is exactly the box of the pixels it lit.
TEST(Canvas, ClippingKeepsThePixelsInside)
{
    constexpr int32_t kBig = 1400, kSmallW = 90, kSmallH = 60, kLeft = 600, kTop = 650;
    TestCanvas big(kBig, kBig);
    std::srand(11);
    for (int round = 0; round < 600; ++round) {
        const int32_t range = round % 3 == 0 ? 200 : round % 3 == 1 ? 1300 : 65000;
        Segment line = RandomLine(kSmallW / 2, kSmallH / 2, range);
        TestCanvas small(kSmallW, kSmallH);
        CanvasBox damage = kEmptyBox;
        DrawLineNotLast(small.canvas, line, 1, damage);

        // Inside the big canvas only where it fits: lines beyond it are checked against a
        // view of its middle, which must agree with the small canvas too.
        const Canvas view = {big.pixels.data() + static_cast<size_t>(kTop) * kBig + kLeft, kBig, kSmallW, kSmallH};
        std::fill(big.pixels.begin(), big.pixels.end(), 0);
        CanvasBox unused = kEmptyBox;
        if (range < kBig) {
            const Segment moved = {line.x1 + kLeft, line.y1 + kTop, line.x2 + kLeft, line.y2 + kTop};
            DrawLineNotLast(big.canvas, moved, 1, unused);
        } else {
            DrawLineNotLast(view, line, 1, unused);
        }
        PixelSet inside;
        for (int32_t y = 0; y < kSmallH; ++y)
            for (int32_t x = 0; x < kSmallW; ++x)
                if (view.pixels[static_cast<size_t>(y) * kBig + x] != 0) inside.insert({x, y});
        ASSERT_EQ(small.Lit(), inside) << "round " << round << ": " << line.x1 << "," << line.y1 << " to " << line.x2
                                       << "," << line.y2;
        ASSERT_TRUE(FitsTheLine(damage, inside, line, small.canvas)) << "round " << round;
        const bool clipped = std::min(line.x1, line.x2) < 0 || std::min(line.y1, line.y2) < 0 ||
                             std::max(line.x1, line.x2) >= kSmallW || std::max(line.y1, line.y2) >= kSmallH;
        if (clipped) {
            ASSERT_TRUE(SameBox(damage, BoxOf(inside))) << "round " << round;
        }
        // Nothing outside the view was written.
        if (range >= kBig) {
            size_t outside = 0;
            for (size_t i = 0; i < big.pixels.size(); ++i) outside += big.pixels[i] != 0;
            ASSERT_EQ(outside, inside.size()) << "round " << round;
        }
    }
}

TEST(Canvas, AnEraseCoversExactlyTheLineItRetraces)
{
    TestCanvas t(120, 80);
    std::srand(5);
    for (int round = 0; round < 300; ++round) {
        const Segment line = RandomLine(60, 40, round % 2 == 0 ? 60 : 400);
        CanvasBox drawn = kEmptyBox, erased = kEmptyBox;
        DrawLineNotLast(t.canvas, line, 9, drawn);
        DrawLineNotLast(t.canvas, line, 0, erased);
        ASSERT_TRUE(t.Lit().empty()) << "round " << round;
        ASSERT_TRUE(SameBox(drawn, erased)) << "round " << round;
    }
}

// Whole frames: after twenty frames of one bee only the last frame's two lines are left,
// one pixel a step along each line's longer axis, in the frame's colours; and each frame's
// damage holds every pixel the frame changed.
TEST(Canvas, FramesLeaveOnlyTheLastFramesLines)
{
    FlightParameters parameters = FlightParametersOf(DefaultSettings());
    parameters.beeCount = 1;
    FlightState flight;
    ASSERT_TRUE(InitFlightWithSeed(flight, 400, 300, parameters, 1));
    TestCanvas t(400, 300);
    CanvasColours colours;
    FillXrgbColours(colours);
    FillCanvas(t.canvas, colours.black);
    FramePlan plan;
    for (int frame = 0; frame < 20; ++frame) {
        const std::vector<uint32_t> before = t.pixels;
        PlanFrame(plan, flight, parameters);
        const CanvasBox damage = DrawFramePlan(t.canvas, plan, colours);
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 400; ++x)
                if (t.At(x, y) != before[static_cast<size_t>(y) * 400 + x]) {
                    ASSERT_TRUE(x >= damage.x && x < damage.right && y >= damage.y && y < damage.bottom)
                        << "frame " << frame << " changed " << x << "," << y << " outside its damage";
                }
    }
    auto steps = [](const Segment& s) { return std::max(std::abs(s.x2 - s.x1), std::abs(s.y2 - s.y1)); };
    const Segment wasp = plan.batches[kDrawWasp].segments[0], bee = plan.batches[kDrawBees].segments[0];
    int32_t white = 0, wheel = 0, other = 0;
    for (uint32_t p : t.pixels) {
        if (p == colours.white)
            ++white;
        else if (p == colours.wheel[plan.colourIndex])
            ++wheel;
        else if (p != colours.black)
            ++other;
    }
    ReleaseFlight(flight);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(white, steps(wasp));  // with this seed the two lines do not cross
    EXPECT_EQ(wheel, steps(bee));
}

// A frame drawn batch by batch (eight lines at a time with AVX2, four with WebAssembly's
// SIMD128) is the frame drawn line by line: a thousand fast bees, crossing and leaving the
// area, the last group of each batch not full.
TEST(Canvas, AFrameIsItsLinesDrawnOneByOne)
{
    FlightParameters parameters = FlightParametersOf(DefaultSettings());
    parameters.beeCount = 1003;
    parameters.beeVelocity = 40;
    parameters.beeAcceleration = 9;
    parameters.waspVelocity = 30;
    FlightState flight;
    ASSERT_TRUE(InitFlightWithSeed(flight, 320, 200, parameters, 9));
    TestCanvas framed(320, 200), lined(320, 200);
    CanvasColours colours;
    FillXrgbColours(colours);
    FramePlan plan;
    for (int frame = 0; frame < 60; ++frame) {
        PlanFrame(plan, flight, parameters);
        const CanvasBox damage = DrawFramePlan(framed.canvas, plan, colours);
        CanvasBox lineDamage = kEmptyBox;
        for (const FrameBatch& batch : plan.batches) {
            const uint32_t pixel = batch.pen == FramePen::Black   ? colours.black
                                   : batch.pen == FramePen::White ? colours.white
                                                                  : colours.wheel[plan.colourIndex];
            for (int32_t i = 0; i < batch.count; ++i)
                DrawLineNotLast(lined.canvas, batch.segments[i], pixel, lineDamage);
        }
        ASSERT_EQ(framed.pixels, lined.pixels) << "frame " << frame;
        ASSERT_TRUE(SameBox(damage, lineDamage)) << "frame " << frame;
    }
    ReleaseFlight(flight);
}

// Batches of lines that cross the edges, leave the canvas or stay wholly out of it, some
// empty, some reaching far beyond it: the batch lights the pixels of its lines drawn one by
// one, and gives the same damage.
TEST(Canvas, ABatchOfLinesPartlyOutsideIsItsLinesDrawnOneByOne)
{
    constexpr int32_t kW = 90, kH = 60;
    std::srand(5);
    for (int round = 0; round < 2000; ++round) {
        const int32_t range = round % 4 == 0 ? 40 : round % 4 == 1 ? 200 : round % 4 == 2 ? 3000 : 65000;
        std::vector<Segment> lines(static_cast<size_t>(1 + std::rand() % 24));
        for (Segment& line : lines) {
            line = RandomLine(kW / 2, kH / 2, range);
            if (std::rand() % 10 == 0) line.x2 = line.x1, line.y2 = line.y1;            // empty
            if (std::rand() % 15 == 0) line.x1 = std::rand() % 2 ? 5000000 : -5000000;  // far beyond
        }
        TestCanvas batched(kW, kH), lined(kW, kH);
        CanvasBox batchDamage = kEmptyBox, lineDamage = kEmptyBox;
        DrawBatch(batched.canvas, FrameBatch{FramePen::White, lines.data(), static_cast<int32_t>(lines.size())}, 1,
                  batchDamage);
        for (const Segment& line : lines) DrawLineNotLast(lined.canvas, line, 1, lineDamage);
        ASSERT_EQ(batched.pixels, lined.pixels) << "round " << round;
        ASSERT_TRUE(SameBox(batchDamage, lineDamage)) << "round " << round;
    }
}

TEST(Canvas, XrgbColoursAreOpaqueAndFollowTheWheel)
{
    CanvasColours colours;
    FillXrgbColours(colours);
    WheelEntry wheel[kWheelEntryCount];
    FillWheelEntries(wheel);
    EXPECT_EQ(colours.black, 0xFF000000u);
    EXPECT_EQ(colours.white, 0xFFFFFFFFu);
    for (int32_t j = 0; j < kDrawnWheelEntryCount; ++j)
        ASSERT_EQ(colours.wheel[j], 0xFF000000u | wheel[j].red << 16 | wheel[j].green << 8 | wheel[j].blue) << j;
}
