// The clock and the failure line.
#include "linux/run_support.h"

#include <time.h>

#include <cstdio>

int64_t MonotonicNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened to 64 bits before the multiplication, which would overflow in a
    // 32-bit time_t.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int FailRun(const std::string& reason)
{
    std::fprintf(stderr, "brimblet: %s\n", reason.c_str());
    return 1;
}
