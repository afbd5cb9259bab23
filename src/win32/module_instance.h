// The module whose resources the saver uses (its icon, dialog and string table): kept by
// the entry before anything else, read by the window host, the settings store and the dialog.
#pragma once

#include <windows.h>

void KeepModuleInstance(HINSTANCE instance);
HINSTANCE ModuleInstance();
