// The process's main function and the four modes it dispatches to.
#pragma once

#include <windows.h>

#include <cstdint>

// Keeps the module's instance, then walks the command tail to its mode letter and runs that
// mode inside the fault guard; the mode's result becomes the exit code.
int32_t SaverMain(HINSTANCE instance, const char* commandTail);
// The window that a handle of the command line names.
HWND WindowFromHandleValue(uint32_t value);
int32_t RunPreviewMode(const char* handleText);
int32_t RunConfigureMode(HWND parent);
int32_t RunChangePasswordMode(const char* handleText);
