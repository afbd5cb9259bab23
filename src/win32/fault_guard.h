// The fault guard around everything the saver does after start-up. GCC has no __try, so
// the guard brings its own exception handler: on a frame-based chain on i686
// (fault_guard_i686.cpp), in the unwind tables on x86-64 (fault_guard_x64.cpp). For a fault
// that no inner handler takes, it asks the system's unhandled-fault filter and follows it:
// execute handler: unwind to the guard, switch the saver-running state off and return
//                  what that switch returned;
// continue execution: resume where the fault happened;
// continue search: leave the fault to the handling outside the guard.
#pragma once

#include <cstdint>

typedef int32_t (*GuardedBody)(const char* argument);

int32_t RunGuarded(GuardedBody body, const char* argument);
