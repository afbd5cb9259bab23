// brimblet: the saver as a native Linux program. The command line picks the mode, the
// settings and the display system (Wayland or X11); that backend's run does the rest.
#include <cstdio>
#include <cstdlib>

#include "brimblet_version.h"
#include "saver/linux_command_line.h"
#include "linux/process_streams.h"
#include "x11/saver_run.h"

#ifdef BRIMBLET_WAYLAND
#include "wayland/wayland_saver.h"
#endif

int main(int argc, char** argv)
{
    if (!OpenClosedStandardStreams()) return 1;
    IgnoreBrokenPipes();
    const OptionsResult parsed = ParseProgramOptions(argc, argv);
    switch (parsed.verdict) {
    case OptionsVerdict::Help: std::fputs(ProgramUsage().c_str(), stdout); return 0;
    case OptionsVerdict::Version: std::puts("brimblet " BRIMBLET_VERSION_TEXT); return 0;
    case OptionsVerdict::RefusedValue: std::fprintf(stderr, "brimblet: %s\n", parsed.message.c_str()); return 2;
    case OptionsVerdict::UnknownOption:
        std::fprintf(stderr, "brimblet: %s\n%s", parsed.message.c_str(), ProgramUsage().c_str());
        return 2;
    case OptionsVerdict::Run: break;
    }
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    if (ChooseBackend(parsed.options, waylandDisplay != nullptr && *waylandDisplay != '\0') ==
        ProgramBackend::Wayland) {
#ifdef BRIMBLET_WAYLAND
        return RunWaylandSaver(parsed.options);
#else
        // Chosen only from WAYLAND_DISPLAY, X11 serves as before; asked for, it is refused.
        if (parsed.options.backend == ProgramBackend::Wayland || parsed.options.mode == ProgramMode::Idle) {
            std::fputs("brimblet: this brimblet was built without its Wayland backend\n", stderr);
            return 1;
        }
#endif
    }
    return RunSaver(parsed.options, XCalls());
}
