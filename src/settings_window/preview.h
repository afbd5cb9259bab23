// The settings window's live preview: a drawing area in which the core's session flies the
// flight with the window's settings, drawn by the core's canvas in device pixels. It draws
// only while the window is shown: nothing while it is hidden or minimised.
#pragma once

#include <gtk/gtk.h>

#include "settings/settings.h"

struct Preview;

// A preview with these settings; its drawing area is `PreviewWidget`, owned by the window
// it is put into. Freed with the area.
Preview* MakePreview(const SaverSettings& settings);
GtkWidget* PreviewWidget(Preview* preview);

// The settings have changed: a new speed paces the frames from now on, anything else sets
// the flight up afresh.
void SetPreviewSettings(Preview* preview, const SaverSettings& settings);
