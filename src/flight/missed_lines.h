// What a picture erased since a copy of it was last the picture, so that the copy can be
// brought up to date by drawing those lines again in black instead of copying pixels.
//
// Why that is enough: frame u's erase lines are frame u-1's lines exactly (each bee's and
// the wasp's, from one generation to the next: the same segments), and the canvas lights
// the same pixels for the same segment. Say the copy holds the picture as it was after
// frame s, and the picture went on to frame t. Drawing the erase lines of frames s+1 .. t
// into the copy in black, and then frame t+1 as usual, leaves every pixel as frame t+1
// leaves it in the picture: a pixel of frame t+1's lines has their colour in both; any
// other pixel that a line of frames s .. t covers was erased in black by the frame after
// it, in both; every other pixel is untouched since frame s, in both, whatever it held
// (Cls or not, an old picture kept across a resize).
//
// Anything else that changes the picture (a fill, a copy into it) breaks that chain: the
// lines are given up and the copy must be brought up to date by copying.
//
// Over black it takes less. A picture that started black is black but for its last frame's
// lines, since each frame erases the lines of the one before: so is the copy, but for frame
// s's lines, which are frame s+1's erase lines, the first kept. Drawing those in black
// leaves the copy black all over; frame t+1 then only needs its draw batches, since its
// erase batches would set black pixels black (DrawFramePlanOverBlack).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "flight/canvas.h"
#include "flight/frame_plan.h"

struct MissedLines {
    std::vector<Segment> lines;  // the erase lines of the frames since, in drawing order
    int64_t cost = 0;            // what drawing them again takes, in pixels set (see LineCost)
    int64_t frames = 0;          // the frames noted since the start
    size_t ownLines = 0;         // how many of the lines are the first frame's: the copy's own
    int64_t ownCost = 0;         // what drawing those takes
    int64_t budget = 0;          // past this cost, or past lineBudget lines, they are given up
    int64_t lineBudget = 0;
    bool complete = false;  // they bring the copy up to date
};

// The cost of drawing a line again: its pixels, and a few more for the line itself.
int64_t LineCost(const Segment& line);

// The copy is the picture again: nothing missed yet, lines kept up to a cost of `budget`
// and up to `lineBudget` of them.
void StartMissedLines(MissedLines& missed, int64_t budget, int64_t lineBudget);
// The picture changed otherwise than by frames: only copying brings the copy up to date.
void GiveUpMissedLines(MissedLines& missed);
// A frame drawn into the picture, not into the copy: its erase lines are kept.
void NoteMissedFrame(MissedLines& missed, const FramePlan& plan);
// Draws the lines into the copy, when they are complete, so that the next frame drawn
// into it makes it the picture (see above). Returns the box of the pixels it set.
CanvasBox ReplayMissedLines(const Canvas& copy, const MissedLines& missed, uint32_t black);
// For a picture that started black: draws only the copy's own lines, in black, when the
// lines are complete, leaving the copy black all over for DrawFramePlanOverBlack (see above).
CanvasBox EraseOwnLines(const Canvas& copy, const MissedLines& missed, uint32_t black);
