// The native program's command line (the X11 backend's `brimblet`): its modes, the seven
// settings as options named and bounded by the settings table, and the run controls.
// Portable: it only turns argument strings into a decision, the backend carries it out.
#pragma once

#include <cstdint>
#include <string>

#include "settings/settings.h"

enum class ProgramMode {
    Window,      // a top-level window of its own
    FullScreen,  // covers the screen; input ends it through the session
    Root,        // the daemon's window (XSCREENSAVER_WINDOW) or the root window; no input
    WindowId,    // a given window; no input
};

struct ProgramOptions {
    ProgramMode mode;
    uint32_t windowId;        // WindowId
    SaverSettings settings;   // the defaults, changed by the setting options
    bool seeded;              // --seed: the same flight on every run
    uint32_t seed;
    bool frameLimited;        // --frames: end after frameLimit frames
    uint32_t frameLimit;
    bool showFps;             // --fps: the frame rate on stderr once a second
};

enum class OptionsVerdict {
    Run,
    Help,           // --help: the usage on stdout, exit 0
    Version,        // --version: exit 0
    RefusedValue,   // a value out of range, not a number or missing: `message`, exit 2
    UnknownOption,  // the usage on stderr, exit 2
};

struct OptionsResult {
    OptionsVerdict verdict;
    ProgramOptions options;  // Run
    std::string message;     // RefusedValue: one line naming the option and what it takes;
                             // UnknownOption: one line naming the argument
};

OptionsResult ParseProgramOptions(int argc, const char* const* argv);

// The usage text, its setting lines made from the settings table.
std::string ProgramUsage();

// A window id in decimal or 0x-hex, at most 32 bits; false for anything else.
bool ParseWindowId(const char* text, uint32_t& id);
