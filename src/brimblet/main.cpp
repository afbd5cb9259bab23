// brimblet: the saver as a native Linux program. The command line picks the mode, the
// settings (over those of the settings file) and the display system (Wayland or X11);
// that backend's run does the rest.
#include <cstdio>
#include <cstdlib>

#include "brimblet/settings_file_reader.h"
#include "brimblet_version.h"
#include "linux/process_streams.h"
#include "linux/session_services.h"
#include "linux/signal_pipe.h"
#include "saver/linux_command_line.h"
#include "saver/settings_file.h"
#include "x11/saver_run.h"

#ifdef BRIMBLET_WAYLAND
#include "wayland/wayland_saver.h"
constexpr bool kWaylandBuilt = true;
#define BRIMBLET_BACKENDS "X11, Wayland"
#else
constexpr bool kWaylandBuilt = false;
#define BRIMBLET_BACKENDS "X11"
#endif

namespace {

// Applies the settings file under the command line's settings; each line of it that cannot
// be used gets a warning on stderr. The number of warnings.
size_t ApplySettingsFile(ProgramOptions& options, std::string& path)
{
    if (options.noConfig) return 0;
    const bool named = !options.configFile.empty();
    path = named ? options.configFile : DefaultSettingsPath();
    if (path.empty()) return 0;
    const SettingsFileText file = ReadSettingsFile(path);
    if (!file.found && !named) return 0;
    std::vector<SettingsFileWarning> warnings;
    if (!file.found)
        warnings.push_back({0, "no such file"});
    else if (!file.problem.empty())
        warnings.push_back({0, file.problem});
    else
        warnings = ApplySettingsText(file.text, options);
    for (const SettingsFileWarning& warning : warnings) {
        const std::string where = warning.line == 0 ? "" : ":" + std::to_string(warning.line);
        std::fprintf(stderr, "brimblet: %s%s: %s\n", path.c_str(), where.c_str(), warning.why.c_str());
    }
    return warnings.size();
}

}  // namespace

int main(int argc, char** argv)
{
    if (!OpenClosedStandardStreams()) return 1;
    IgnoreBrokenPipes();
    OptionsResult parsed = ParseProgramOptions(argc, argv);
    switch (parsed.verdict) {
    case OptionsVerdict::Help: std::fputs(ProgramUsage(kWaylandBuilt).c_str(), stdout); return 0;
    case OptionsVerdict::Version: std::puts("brimblet " BRIMBLET_VERSION_TEXT " (" BRIMBLET_BACKENDS ")"); return 0;
    case OptionsVerdict::RefusedValue: std::fprintf(stderr, "brimblet: %s\n", parsed.message.c_str()); return 2;
    case OptionsVerdict::UnknownOption:
        std::fprintf(stderr, "brimblet: %s: see `brimblet --help`\n", parsed.message.c_str());
        return 2;
    case OptionsVerdict::Run: break;
    }
    ProgramOptions& options = parsed.options;
    std::string settingsPath;
    const size_t warnings = ApplySettingsFile(options, settingsPath);
    if (options.printSettings) {
        std::fputs(SettingsReport(options, settingsPath).c_str(), stdout);
        std::printf("# lock: %s\n", DescribeLockReadiness().c_str());
        return warnings == 0 ? 0 : 2;
    }
    if (!EndProcessSoonAfterEndSignals()) {
        std::fputs("brimblet: cannot make the signal pipe\n", stderr);
        return 1;
    }
    // libwayland connects through either: a socket's name, or an open socket's fd.
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (ChooseBackend(options, set("WAYLAND_DISPLAY") || set("WAYLAND_SOCKET")) == ProgramBackend::Wayland) {
#ifdef BRIMBLET_WAYLAND
        return RunWaylandSaver(options);
#else
        // Chosen only from the environment, X11 serves as before; asked for, it is refused.
        if (options.backend == ProgramBackend::Wayland) {
            std::fputs("brimblet: this brimblet was built without its Wayland backend\n", stderr);
            return 1;
        }
#endif
    }
    return RunSaver(options, XCalls());
}
