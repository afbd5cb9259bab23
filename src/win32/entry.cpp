// The process start-up: cuts the module path off the command line and runs SaverMain,
// whose result becomes the exit code.
#include <windows.h>

#include "saver/command_line.h"
#include "win32/saver_main.h"

namespace {

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return SaverMain(GetModuleHandleA(nullptr), CommandTail(GetCommandLineA(), IsLeadByte));
}
