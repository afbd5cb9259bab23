// The process start-up: cuts the module path off the command line and runs SaverMain,
// whose result becomes the exit code.
#include "shell/command_line.h"
#include "shell/shell_state_win32.h"

namespace {

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const char* tail = CommandTail(GetCommandLineA(), IsLeadByte);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    return SaverMain(GetModuleHandleA(nullptr), nullptr, tail, show);
}
