// brimblet on a Wayland compositor: a window, an overlay on every output, or the overlays
// whenever the session has been idle long enough.
#pragma once

#include "saver/linux_command_line.h"
#include "saver/settings_reload.h"

// What RunWaylandSaver returns when it gave way to X11.
constexpr int kWaylandGaveWayToX11 = -1;

// Runs the options' mode until it ends; the exit status (0, or 1 after a line on stderr).
// With `x11Display` (DISPLAY, where Wayland was chosen from the environment alone), a
// compositor that cannot be reached gives way to the X server there: one line says so,
// and the run returns kWaylandGaveWayToX11 at once. --idle reads `settingsFile` again as it
// changes, between shows (none: the run has no settings file).
int RunWaylandSaver(const ProgramOptions& options, const char* x11Display = nullptr,
                    const SettingsFileSource* settingsFile = nullptr);
