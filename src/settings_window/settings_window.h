// The settings window: the seven settings with the configuration dialog's rules and
// messages, a live preview, the idle saver's switch and idle time, "Restore defaults" and
// "Preview full screen". Changes apply at once, as GNOME's settings do: each usable value is
// written to the settings file a moment after it is made (and when the window closes), and
// a value that cannot be used gets its message beside its field and is not written.
#pragma once

#include <gtk/gtk.h>

// The window of `application`, on the settings file of the Linux program.
GtkWindow* OpenSettingsWindow(GtkApplication* application);
