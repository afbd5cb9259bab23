// A whole run of the X11 saver for parsed options: the display opened, the saver started on
// each screen it covers (every screen full screen, else the default one), and the event
// loop, which waits in poll() on the X connection and the signal pipe until the next frame
// is due and hands every event and frame to the sessions. --idle also waits on the session's
// services' buses (src/linux/session_services), whose idle cycle decides when a show comes
// and goes, and between shows on the settings file's changes (src/linux/settings_file_watch).
#pragma once

#include "saver/linux_command_line.h"
#include "saver/settings_reload.h"

#include "x11/x_calls.h"

// The exit status: 0 when the session ended (closed, its window destroyed, a signal, the
// frames asked for), 1 with a one-line message on stderr when the saver cannot run or X
// reports an error it did not expect. --idle reads `settingsFile` again as it changes (none:
// the run has no settings file).
int RunSaver(const ProgramOptions& options, const XCalls& x, const SettingsFileSource* settingsFile = nullptr);
