// Finding and reading the Linux program's settings file (POSIX): where it lives, and its
// text, or why it cannot be had. What the text says is src/saver/settings_file's.
#pragma once

#include <string>

// $XDG_CONFIG_HOME/brimblet/brimblet.conf, or ~/.config/brimblet/brimblet.conf when
// XDG_CONFIG_HOME is unset or not an absolute path; "" when HOME is not set either.
std::string DefaultSettingsPath();

struct SettingsFileText {
    bool found;           // false: there is no such file (and nothing to say about it)
    std::string text;     // found: at most one byte more than the largest file taken
    std::string problem;  // found: why it cannot be read, or ""
};

// Reads the file at `path` without waiting on it (a pipe or device in its place is refused).
SettingsFileText ReadSettingsFile(const std::string& path);
