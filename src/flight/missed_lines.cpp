// The lines a copy of the picture missed, kept and drawn again.
#include "flight/missed_lines.h"

namespace {

// A few pixels' worth per line: the lanes' setup and the line's damage.
constexpr int64_t kCostPerLine = 4;

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

// The longer of the two extents stands for the pixels set. A line from (0, 0) to (10, 3) costs 10
// + 4 = 14, and one of zero length still costs 4, so many tiny lines use up the budget too.
int64_t LineCost(const Segment& line)
{
    const int32_t dx = Abs(line.x2 - line.x1), dy = Abs(line.y2 - line.y1);
    return (dx > dy ? dx : dy) + kCostPerLine;
}

// Clearing `complete` makes NoteMissedFrame and both replays do nothing until StartMissedLines is
// called again. The budgets stay as they were.
void GiveUpMissedLines(MissedLines& missed)
{
    missed.lines.clear();
    missed.cost = 0;
    missed.frames = 0;
    missed.ownLines = 0;
    missed.ownCost = 0;
    missed.complete = false;
}

void StartMissedLines(MissedLines& missed, int64_t budget, int64_t lineBudget)
{
    GiveUpMissedLines(missed);
    missed.budget = budget;
    missed.lineBudget = lineBudget;
    missed.complete = true;
}

void NoteMissedFrame(MissedLines& missed, const FramePlan& plan)
{
    if (!missed.complete) return;
    // Both totals are worked out before a line is stored, so a frame is kept whole or the entire
    // list is dropped.
    const int64_t lines =
        static_cast<int64_t>(missed.lines.size()) + plan.batches[kEraseWasp].count + plan.batches[kEraseBees].count;
    int64_t cost = missed.cost;
    for (const FrameBatch& batch : {plan.batches[kEraseWasp], plan.batches[kEraseBees]})
        for (int32_t i = 0; i < batch.count; ++i) cost += LineCost(batch.segments[i]);
    // A total that just equals its budget is still kept.
    if (cost > missed.budget || lines > missed.lineBudget) {
        GiveUpMissedLines(missed);
        return;
    }
    // The segments are copied because the plan only borrows the flight's arrays, which are good
    // until its next step.
    for (const FrameBatch& batch : {plan.batches[kEraseWasp], plan.batches[kEraseBees]})
        missed.lines.insert(missed.lines.end(), batch.segments, batch.segments + batch.count);
    // The list was empty before the first frame, so its size now is that frame's share: with 20
    // bees, 1 + 20 = 21 lines.
    if (missed.frames++ == 0) {
        missed.ownLines = missed.lines.size();
        missed.ownCost = cost;
    }
    missed.cost = cost;
}

namespace {

CanvasBox EraseFirstLines(const Canvas& copy, const MissedLines& missed, size_t count, uint32_t black)
{
    CanvasBox damage = kEmptyBox;
    if (!missed.complete || count == 0) return damage;
    const FrameBatch erase = {FramePen::Black, missed.lines.data(), static_cast<int32_t>(count)};
    DrawBatch(copy, erase, black, damage);
    return damage;
}

}  // namespace

CanvasBox ReplayMissedLines(const Canvas& copy, const MissedLines& missed, uint32_t black)
{
    return EraseFirstLines(copy, missed, missed.lines.size(), black);
}

CanvasBox EraseOwnLines(const Canvas& copy, const MissedLines& missed, uint32_t black)
{
    return EraseFirstLines(copy, missed, missed.ownLines, black);
}
