// The process start-up: the module's own entry point, in place of the C runtime's, which
// would set up what the saver never uses (arguments, environment, stdio modes, thread
// storage, a fault filter) and add about a fifth to the module. msvcrt initialises itself
// when it is loaded. The entry runs the static constructors, cuts the module path off the
// command line, runs SaverMain, and leaves through the runtime's exit with its result.
#include <windows.h>

#include <cstdlib>

#include "saver/module_command_line.h"
#include "win32/saver_main.h"

// The static constructors, as the linker lists them: -1, the constructors, a null.
using StaticConstructor = void (*)();
extern "C" StaticConstructor __CTOR_LIST__[];

namespace {

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

// Last to first, in the order the runtime's start-up runs them. None has a destructor
// to register.
void RunStaticConstructors()
{
    size_t count = 0;
    while (__CTOR_LIST__[count + 1] != nullptr) ++count;
    for (size_t i = count; i > 0; --i) __CTOR_LIST__[i]();
}

}  // namespace

extern "C" [[noreturn]] void BrimbletStartup()
{
    RunStaticConstructors();
    std::exit(SaverMain(GetModuleHandleA(nullptr), CommandTail(GetCommandLineA(), IsLeadByte)));
}
