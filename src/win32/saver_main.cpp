// The process's main function and the four modes it dispatches to.
#include "win32/saver_main.h"

#include "resource_ids.h"
#include "saver/module_command_line.h"
#include "win32/config_dialog.h"
#include "win32/fault_guard.h"
#include "win32/module_instance.h"
#include "win32/password.h"
#include "win32/saver_window.h"

namespace {

HWND WindowFromText(const char* text) { return WindowFromHandleValue(ParseWindowHandle(text)); }

// A window the preview can live in and end with: any window but the desktop window, which
// never goes. (In a window of another desktop no preview can be made: that run ends with -1.)
bool FitForPreview(HWND parent) { return parent != nullptr && IsWindow(parent) && parent != GetDesktopWindow(); }

int32_t RunMode(const char* commandTail)
{
    const ModeDecision decision = DecideMode(commandTail);
    switch (decision.mode) {
    case SaverMode::ConfigureNoParent: return RunConfigureMode(nullptr);
    case SaverMode::ConfigureForeground: return RunConfigureMode(GetForegroundWindow());
    case SaverMode::FullScreen: return RunSaverWindow(nullptr);
    case SaverMode::Preview: return RunPreviewMode(decision.argument);
    case SaverMode::ChangePassword: return RunChangePasswordMode(decision.argument);
    case SaverMode::Refused: break;
    }
    return -1;
}

}  // namespace

int32_t SaverMain(HINSTANCE instance, const char* commandTail)
{
    // Must precede the guarded run: the dialog and the window class read the instance through
    // ModuleInstance.
    KeepModuleInstance(instance);
    return RunGuarded(RunMode, commandTail);
}

// On 64-bit Windows 0x80001234 becomes 0xFFFFFFFF80001234, while 0x00001234 keeps its value.
HWND WindowFromHandleValue(uint32_t value)
{
    // Window handles keep to 32 significant bits; 64-bit Windows widens them with their sign.
    return static_cast<HWND>(LongToHandle(static_cast<LONG>(value)));
}

int32_t RunPreviewMode(const char* handleText)
{
    HWND parent = WindowFromText(handleText);
    if (!FitForPreview(parent)) return -1;
    return RunSaverWindow(parent);
}

int32_t RunConfigureMode(HWND parent)
{
    // Blocks until the dialog ends; its pointer-sized result is narrowed to the 32-bit exit code.
    return static_cast<int32_t>(
        DialogBoxParamA(ModuleInstance(), MAKEINTRESOURCEA(IDD_CONFIGURE), parent, ScreenSaverConfigureDialog, 0));
}

int32_t RunChangePasswordMode(const char* handleText)
{
    HWND parent = WindowFromText(handleText);
    // Unlike in the preview, a null or stale handle does not end this mode: the foreground window
    // takes its place.
    if (parent == nullptr || !IsWindow(parent)) parent = GetForegroundWindow();
    ChangePassword(parent);
    // ChangePassword reports nothing, so the result is 0 even when its library or entry was not
    // found.
    return 0;
}
