// brimblet: the saver as a native X11 program. The command line picks the mode and the
// settings; the run does the rest.
#include <cstdio>

#include "brimblet_version.h"
#include "saver/linux_command_line.h"
#include "x11/saver_run.h"

int main(int argc, char** argv)
{
    const OptionsResult parsed = ParseProgramOptions(argc, argv);
    switch (parsed.verdict) {
    case OptionsVerdict::Help:
        std::fputs(ProgramUsage().c_str(), stdout);
        return 0;
    case OptionsVerdict::Version:
        std::puts("brimblet " BRIMBLET_VERSION_TEXT);
        return 0;
    case OptionsVerdict::RefusedValue:
        std::fprintf(stderr, "brimblet: %s\n", parsed.message.c_str());
        return 2;
    case OptionsVerdict::UnknownOption:
        std::fprintf(stderr, "brimblet: %s\n%s", parsed.message.c_str(), ProgramUsage().c_str());
        return 2;
    case OptionsVerdict::Run:
        break;
    }
    return RunSaver(parsed.options, XCalls());
}
