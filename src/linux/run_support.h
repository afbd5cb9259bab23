// What both Linux backends' runs use: the monotonic clock their frames are paced on, and
// the one line on stderr that ends a run that fails.
#pragma once

#include <cstdint>
#include <string>

// Nanoseconds on CLOCK_MONOTONIC.
int64_t MonotonicNow();

// "brimblet: REASON" on stderr; returns the exit status 1.
int FailRun(const std::string& reason);
