// The native program's command line (`brimblet`, on X11 and Wayland): its modes, the seven
// settings as options named and bounded by the settings table, and the run controls.
// Portable: it only turns argument strings into a decision, the backend carries it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"

enum class ProgramMode {
    Window,      // a top-level window of its own
    FullScreen,  // covers the screen; input ends it through the session
    Root,        // the daemon's window (XSCREENSAVER_WINDOW) or the root window; no input
    WindowId,    // a given window; no input
    Idle,        // waits for the session's idle time, then full screen until input, again and again
};

// The display system to draw on: Automatic takes Wayland when WAYLAND_DISPLAY or
// WAYLAND_SOCKET names a compositor and the mode is not one of X11's own (Root, WindowId).
enum class ProgramBackend {
    Automatic,
    Wayland,  // --wayland
    X11,      // --x11
};

// Where a setting's value came from, for --settings.
enum class SettingSource {
    Default,
    File,  // the settings file, at `line`
    CommandLine,
};
struct SettingOrigin {
    SettingSource source;
    uint32_t line;
};
// The rows of ProgramOptions::origins: the settings table's, then the idle timeout's, then
// the lock's.
constexpr int kIdleOrigin = kSettingCount;
constexpr int kLockOrigin = kSettingCount + 1;
constexpr int kOriginCount = kSettingCount + 2;

// The idle timeout of an --idle without a number when the settings file gives none.
constexpr uint32_t kDefaultIdleSeconds = 300;
// The longest: the idle mechanisms take the timeout in 32-bit milliseconds.
constexpr uint32_t kLongestIdleSeconds = 0xFFFFFFFF / 1000;

struct ProgramOptions {
    ProgramMode mode;
    uint32_t windowId;         // WindowId
    std::string windowIdText;  // WindowId: the id as it was given, for messages
    SaverSettings settings;    // the defaults, changed by the setting options
    bool seeded;               // --seed: the same flight on every run
    uint32_t seed;
    bool frameLimited;  // --frames: end after frameLimit frames
    uint32_t frameLimit;
    bool showFps;  // --fps: the frame rate on stderr once a second
    bool unpaced;  // --unpaced: the frames as fast as the display takes them, no interval
    ProgramBackend backend;
    uint32_t idleSeconds;  // Idle: from --idle SECONDS, else the settings file's idle
    bool lockSession;      // Idle: lock the session when input ends a show (--lock, lock = yes)
    SettingOrigin origins[kOriginCount];
    std::string configFile;  // --config FILE: the settings file instead of the usual one
    bool noConfig;           // --no-config: no settings file at all
    bool printSettings;      // --settings: print the settings in effect and where each came from
};

enum class OptionsVerdict {
    Run,
    Help,           // --help or -h: the usage on stdout, exit 0
    Version,        // --version: exit 0
    RefusedValue,   // a value out of range, not a number or missing, a value given to an
                    // option that takes none, or a second mode option: `message`, exit 2
    UnknownOption,  // one line and a pointer to --help on stderr, exit 2
};

struct OptionsResult {
    OptionsVerdict verdict;
    ProgramOptions options;  // Run
    std::string message;     // RefusedValue: one line naming the option and what it takes;
                             // UnknownOption: one line naming the argument, and the
                             // closest option where one is near ("did you mean --fps?")
};

// Every option is spelt with two dashes or one ("--fps", "-fps"); a value follows as the
// next argument or joined on with "=" ("--speed 5", "--speed=5").
OptionsResult ParseProgramOptions(int argc, const char* const* argv);

// One `name = value` line of the settings file, at `line`: the names are the settings'
// options, `clear` (yes or no) and `idle` (its seconds, not the mode), and each value is
// checked as its option checks it; `lock` takes yes or no. It applies unless the command line gave that setting.
// False, with the reason in `why`, for a line that cannot be used.
bool ApplyFileSetting(ProgramOptions& options, const std::string& name, const char* value, uint32_t line,
                      std::string& why);

// The backend that runs the options: Wayland or X11, never Automatic.
ProgramBackend ChooseBackend(const ProgramOptions& options, bool waylandDisplaySet);

// The usage text, its setting lines made from the settings table; without the Wayland
// backend it leaves out what only that backend does.
std::string ProgramUsage(bool waylandBuilt = true);

// An argument, or a name from the environment, as messages echo it: in quotes, cut after 40
// bytes (at a UTF-8 character's start) with its length said, and escaped: control
// characters (C0, DEL and C1) and bytes that are not well-formed UTF-8 as \n, \r, \t or
// \xHH, a backslash doubled, so that nothing reaches the terminal raw.
std::string EchoedArgument(const char* text);

// The longest path a message shows whole: the longest a Linux system opens (PATH_MAX).
constexpr size_t kLongestEchoedPath = 4096;
// A file's path as messages show it (or a message from the system that names one): escaped
// as EchoedArgument escapes, without quotes, and whole, since a path cut short names no
// file; only one longer than any file's path is cut, after kLongestEchoedPath bytes.
std::string EchoedPath(const std::string& path);

// A window id in decimal or 0x-hex, at most 32 bits; false for anything else.
bool ParseWindowId(const char* text, uint32_t& id);

// The name in `names` nearest to a misspelt `name` by its edits (insertions, deletions,
// substitutions and swaps of neighbours), the first of equally near ones; "" when none is
// near: one edit for a name shorter than 6 bytes, two for a longer one.
std::string NearestName(const std::string& name, const std::vector<std::string>& names);
