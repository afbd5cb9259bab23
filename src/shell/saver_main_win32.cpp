// The process's main function and the four modes it dispatches to.
#include "resource_ids.h"
#include "shell/command_line.h"
#include "shell/close_policy.h"
#include "shell/fault_guard_win32.h"
#include "shell/shell_state_win32.h"

// Starts the process's work: SaverMain records the module instance in the global shellState, then
// runs RunMode under the fault guard. RunMode turns the command tail into one mode and returns
// that mode's result. The instance must be stored first, because the modes load their resources
// through it.
ShellState InitialShellState()
{
    ShellState s = {};
    // These two fields cannot stay zero: a threshold of 0 would wake on one pixel, and a last
    // check of 0 would count as a real tick.
    s.wakeThreshold = kWakeThreshold;
    s.lastPasswordCheck = kNoPasswordCheckYet;
    return s;
}

ShellState shellState = InitialShellState();

namespace {

HWND WindowFromText(const char* text)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(ParseWindowHandle(text)));
}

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

int32_t SaverMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, const char* commandTail, int /*showCommand*/)
{
    shellState.instance = instance;
    return RunGuarded(RunMode, commandTail);
}

int32_t RunPreviewMode(const char* handleText)
{
    HWND parent = WindowFromText(handleText);
    // A bad handle must end here, since RunSaverWindow takes a null parent as a request for full
    // screen.
    if (parent == nullptr || !IsWindow(parent)) return -1;
    return RunSaverWindow(parent);
}

int32_t RunConfigureMode(HWND parent)
{
    if (!PrepareConfigureDialog(shellState.instance)) return 0;
    // Modal: returns when the dialog ends, with the dialog's own result.
    return static_cast<int32_t>(DialogBoxParamA(shellState.instance, MAKEINTRESOURCEA(IDD_CONFIGURE), parent,
                                                reinterpret_cast<DLGPROC>(ScreenSaverConfigureDialog), 0));
}

int32_t RunChangePasswordMode(const char* handleText)
{
    HWND parent = WindowFromText(handleText);
    // Unlike preview, this mode can do without the given window and falls back to the foreground
    // one.
    if (parent == nullptr || !IsWindow(parent)) parent = GetForegroundWindow();
    ChangePassword(parent);
    return 0;
}
