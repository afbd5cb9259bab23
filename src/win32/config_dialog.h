// The configuration dialog of template 2003: the seven settings in its controls, the speed
// scroll bar, Defaults, and saving on OK.
#pragma once

#include <windows.h>

// The dialog procedure, exported by name.
extern "C" INT_PTR CALLBACK ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shows the settings in the controls and sets the scroll bar's range and thumb.
void FillConfigureControls(HWND dialog, HWND speedBar);
// Reads the edits and the check box into the settings; the scroll bar keeps speed current.
void ReadConfigureControls(HWND dialog);
