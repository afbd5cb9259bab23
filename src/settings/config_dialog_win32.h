// The configuration dialog's two routines between saverSettings and the controls of
// template 2003. The dialog procedure and its preparation hook are declared with the
// shell's procedures in shell/shell_state_win32.h.
#pragma once

#include <windows.h>

// Shows the settings in the controls and sets the scroll bar's range and thumb.
void FillConfigureControls(HWND dialog, HWND speedBar);
// Reads the edits and the check box into the settings; the scroll bar keeps speed current.
void ReadConfigureControls(HWND dialog);
