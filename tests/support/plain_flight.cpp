/*
 * Moves one wasp by random acceleration and lets n bees chase it, in 16-bit coordinates.
 * InitPlainFlight must come first; it fills the state that StepPlainFlight then advances by one
 * frame, and ReleasePlainFlight frees it. Positions are kept for three generations, the newest
 * first, and a step turns them into two segments per bee: the current move and the one before. The
 * randomness comes from one generator in the state, so the number and order of draws decide the
 * outcome.
 */
#include "plain_flight.h"

#include <cstdlib>

namespace {

// Returns 15 bits, 0 to 32767, and advances the state once.
int32_t Draw(PlainFlight& f)
{
    f.random = f.random * 214013u + 2531011u;
    return static_cast<int32_t>((f.random >> 16) & 0x7FFF);
}

// Wrapping 32-bit arithmetic, which plain C leaves undefined for signed numbers.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int16_t Low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

int32_t Cap(int32_t v, int32_t limit)
{
    if (v > limit) v = limit;
    if (v < Wrap(-static_cast<int64_t>(limit))) v = Wrap(-static_cast<int64_t>(limit));
    return v;
}

int32_t OneAtLeast(int32_t v) { return v < 1 ? 1 : v; }

}  // namespace

bool InitPlainFlight(PlainFlight& f, int32_t width, int32_t height, const FlightParameters& p, uint32_t seed)
{
    const int32_t n = p.beeCount;
    if (n < 1) return false;
    f.width = width;
    f.height = height;
    f.border = Wrap(static_cast<int64_t>(width) + height) / 50;
    f.n = n;
    f.random = seed;
    f.segments = static_cast<Segment*>(std::malloc(sizeof(Segment) * n));
    f.oldSegments = static_cast<Segment*>(std::malloc(sizeof(Segment) * n));
    f.beeX = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * 3 * n));
    f.beeY = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * 3 * n));
    f.beeXVelocity = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * n));
    f.beeYVelocity = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * n));

    // At width 640 and height 480 the border is 22, so x falls between 22 and 617, the range that
    // the step's bounce test accepts.
    f.waspX[0] = Low16(f.border + Draw(f) % OneAtLeast(Wrap(width - 2LL * f.border)));
    f.waspY[0] = Low16(f.border + Draw(f) % OneAtLeast(Wrap(height - 2LL * f.border)));
    f.waspX[1] = f.waspX[0];
    f.waspY[1] = f.waspY[0];
    f.waspXVelocity = 0;
    f.waspYVelocity = 0;
    for (int32_t i = 0; i < n; i++) {
        // Generations 0 and 1 start equal, so the first old segment has no length; generation 2 is
        // filled by the first step.
        f.beeX[i] = f.beeX[n + i] = Low16(Draw(f) % OneAtLeast(width));
        f.beeY[i] = f.beeY[n + i] = Low16(Draw(f) % OneAtLeast(height));
        f.beeXVelocity[i] = Low16(Draw(f) % 7 - 3);
        f.beeYVelocity[i] = Low16(Draw(f) % 7 - 3);
    }
    return true;
}

void StepPlainFlight(PlainFlight& f, const FlightParameters& p)
{
    const int32_t n = f.n, a = p.waspAcceleration;
    f.waspX[2] = f.waspX[1];
    f.waspX[1] = f.waspX[0];
    f.waspY[2] = f.waspY[1];
    f.waspY[1] = f.waspY[0];
    // With a = 5 the change lies between -2 and 2. a must not be 0, since it divides.
    f.waspXVelocity = Low16(Wrap(static_cast<int64_t>(f.waspXVelocity) + Draw(f) % a - a / 2));
    f.waspYVelocity = Low16(Wrap(static_cast<int64_t>(f.waspYVelocity) + Draw(f) % a - a / 2));
    f.waspXVelocity = Low16(Cap(f.waspXVelocity, p.waspVelocity));
    f.waspYVelocity = Low16(Cap(f.waspYVelocity, p.waspVelocity));
    f.waspX[0] = Low16(f.waspX[1] + f.waspXVelocity);
    f.waspY[0] = Low16(f.waspY[1] + f.waspYVelocity);
    if (f.waspX[0] < f.border || f.waspX[0] > Wrap(static_cast<int64_t>(f.width) - f.border - 1)) {
        f.waspXVelocity = Low16(-f.waspXVelocity);
        // Adding the reversed velocity undoes the move and puts the wasp back on its last x.
        f.waspX[0] = Low16(f.waspX[0] + f.waspXVelocity);
    }
    if (f.waspY[0] < f.border || f.waspY[0] > Wrap(static_cast<int64_t>(f.height) - f.border - 1)) {
        f.waspYVelocity = Low16(-f.waspYVelocity);
        f.waspY[0] = Low16(f.waspY[0] + f.waspYVelocity);
    }

    const int32_t k = Draw(f) % n;
    f.beeXVelocity[k] = Low16(f.beeXVelocity[k] + Draw(f) % 3 - 1);
    const int32_t j = Draw(f) % n;
    f.beeYVelocity[j] = Low16(f.beeYVelocity[j] + Draw(f) % 3 - 1);

    for (int32_t i = 0; i < n; i++) {
        f.beeX[2 * n + i] = f.beeX[n + i];
        f.beeX[n + i] = f.beeX[i];
        f.beeY[2 * n + i] = f.beeY[n + i];
        f.beeY[n + i] = f.beeY[i];
        // Both positions are of the previous generation, so bees react to where the wasp was, one
        // step late.
        const int32_t dx = f.waspX[1] - f.beeX[n + i];
        const int32_t dy = f.waspY[1] - f.beeY[n + i];
        int32_t dist = std::abs(dx) + std::abs(dy);
        if (dist == 0) dist = 1;
        // An acceleration of 5 with dx 30 and dy -10 has distance 40 and adds 3 and -1, as
        // division truncates towards zero.
        f.beeXVelocity[i] = Low16(f.beeXVelocity[i] + Wrap(static_cast<int64_t>(p.beeAcceleration) * dx) / dist);
        f.beeYVelocity[i] = Low16(f.beeYVelocity[i] + Wrap(static_cast<int64_t>(p.beeAcceleration) * dy) / dist);
        f.beeXVelocity[i] = Low16(Cap(f.beeXVelocity[i], p.beeVelocity));
        f.beeYVelocity[i] = Low16(Cap(f.beeYVelocity[i], p.beeVelocity));
        f.beeX[i] = Low16(f.beeX[n + i] + f.beeXVelocity[i]);
        f.beeY[i] = Low16(f.beeY[n + i] + f.beeYVelocity[i]);
        f.segments[i] = Segment{f.beeX[i], f.beeY[i], f.beeX[n + i], f.beeY[n + i]};
        f.oldSegments[i] = Segment{f.beeX[n + i], f.beeY[n + i], f.beeX[2 * n + i], f.beeY[2 * n + i]};
    }
}

void ReleasePlainFlight(PlainFlight& f)
{
    std::free(f.segments);
    std::free(f.oldSegments);
    std::free(f.beeX);
    std::free(f.beeY);
    std::free(f.beeXVelocity);
    std::free(f.beeYVelocity);
    // Nulls the pointers, so a second release frees nothing.
    f = PlainFlight{};
}
