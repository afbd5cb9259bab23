// Finding and reading the Linux program's settings file (POSIX): where it lives, and its
// text, or why it cannot be had. What the text says is src/saver/settings_file's.
#pragma once

#include <string>

#include "saver/settings_file.h"

// $XDG_CONFIG_HOME/brimblet/brimblet.conf, or ~/.config/brimblet/brimblet.conf when
// XDG_CONFIG_HOME is unset or not an absolute path; "" when HOME is not set either.
std::string DefaultSettingsPath();

// Reads the file at `path` without waiting on it (a pipe or device in its place is refused):
// its text is at most one byte more than the largest file taken.
SettingsFileReading ReadSettingsFile(const std::string& path);
