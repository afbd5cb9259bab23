// brimblet: the saver as a native Linux program. The command line picks the mode, the
// settings (over those of the settings file) and the display system (Wayland or X11);
// that backend's run does the rest.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brimblet_version.h"
#include "linux/process_streams.h"
#include "linux/session_services.h"
#include "linux/settings_file_reader.h"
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

// The settings file as the run found it.
struct SettingsFileUse {
    SettingsFileSource source;  // its path "": none looked for (--no-config, or neither
                                // XDG_CONFIG_HOME nor HOME); --idle reads it again from here
    size_t warnings;            // lines said on stderr
    bool refused;               // the file that --config named cannot be read: the run ends with 2
};

// Applies the settings file under the command line's settings; each line of it that cannot
// be used gets a warning on stderr. The usual file is optional; one named on the command
// line is meant, so that one missing or unreadable is an error.
SettingsFileUse ApplySettingsFile(ProgramOptions& options)
{
    const bool named = !options.configFile.empty();
    SettingsFileUse use = {{"", named, options, {false, "", ""}, {}}, 0, false};
    if (options.noConfig) return use;
    use.source.path = named ? options.configFile : DefaultSettingsPath();
    if (use.source.path.empty()) return use;
    const SettingsFileReading& file = use.source.last = ReadSettingsFile(use.source.path);
    const std::vector<SettingsFileWarning>& warnings = use.source.said = ApplySettingsFileReading(file, named, options);
    use.refused = named && (!file.found || !file.problem.empty());
    for (const SettingsFileWarning& warning : warnings)
        std::fprintf(stderr, "brimblet: %s\n", SettingsWarningText(use.source.path, warning).c_str());
    use.warnings = warnings.size();
    return use;
}

// Writes `text` on stdout: the exit status `status`, or 1 after one line when it cannot be
// written (a full disk, a pipe without a reader).
int Print(const std::string& text, int status)
{
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return status;
    std::fprintf(stderr, "brimblet: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!OpenClosedStandardStreams()) return 1;
    IgnoreBrokenPipes();
    OptionsResult parsed = ParseProgramOptions(argc, argv);
    switch (parsed.verdict) {
    case OptionsVerdict::Help: return Print(ProgramUsage(kWaylandBuilt), 0);
    case OptionsVerdict::Version: return Print("brimblet " BRIMBLET_VERSION_TEXT " (" BRIMBLET_BACKENDS ")\n", 0);
    case OptionsVerdict::RefusedValue: std::fprintf(stderr, "brimblet: %s\n", parsed.message.c_str()); return 2;
    case OptionsVerdict::UnknownOption:
        std::fprintf(stderr, "brimblet: %s: see `brimblet --help`\n", parsed.message.c_str());
        return 2;
    case OptionsVerdict::Run: break;
    }
    ProgramOptions& options = parsed.options;
    const SettingsFileUse file = ApplySettingsFile(options);
    if (file.refused) return 2;
    if (options.printSettings)
        return Print(SettingsReport(options, file.source.path, file.source.last.found) +
                         "# lock: " + DescribeLockReadiness() + "\n",
                     file.warnings == 0 ? 0 : 2);
    if (!EndProcessSoonAfterEndSignals()) {
        std::fputs("brimblet: cannot make the signal pipe\n", stderr);
        return 1;
    }
    // --idle reads the settings file again on SIGHUP: one that comes while the run starts waits
    // for it.
    if (options.mode == ProgramMode::Idle) TakeHangUpAsReload(true);
    // libwayland connects through either: a socket's name, or an open socket's fd.
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (ChooseBackend(options, set("WAYLAND_DISPLAY") || set("WAYLAND_SOCKET")) == ProgramBackend::Wayland) {
#ifdef BRIMBLET_WAYLAND
        // A compositor chosen from the environment alone may be a stale name (an ssh or tmux
        // session's): where DISPLAY names an X server, that is tried instead, as toolkits do.
        const bool fallBack = options.backend == ProgramBackend::Automatic && set("DISPLAY");
        const int status = RunWaylandSaver(options, fallBack ? std::getenv("DISPLAY") : nullptr, &file.source);
        if (status != kWaylandGaveWayToX11) return status;
#else
        // Chosen only from the environment, X11 serves as before; asked for, it is refused.
        if (options.backend == ProgramBackend::Wayland) {
            std::fputs("brimblet: this brimblet was built without its Wayland backend\n", stderr);
            return 1;
        }
#endif
    }
    return RunSaver(options, XCalls(), &file.source);
}
