// brimblet on a Wayland compositor: a window, an overlay on every output, or the overlays
// whenever the session has been idle long enough.
#pragma once

#include "saver/linux_command_line.h"

// Runs the options' mode until it ends; the exit status (0, or 1 after a line on stderr).
int RunWaylandSaver(const ProgramOptions& options);
