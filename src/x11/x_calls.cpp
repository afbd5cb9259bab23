// The one entry of the seam that is not Xlib's.
#include "x11/x_calls.h"

#include <time.h>

void PauseMilliseconds(int milliseconds)
{
    const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000L * 1000L};
    nanosleep(&pause, nullptr);
}
