// The Linux program's settings file (brimblet.conf): one `name = value` a line, `#` starts a
// comment, the names and values those of the options (linux_command_line). It applies over
// the defaults and under the command line. Portable: the program reads the file, this
// turns its text into settings and warnings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "saver/linux_command_line.h"

// A larger file is refused whole.
constexpr size_t kLargestSettingsFile = 64 * 1024;

// Something of the file that could not be used; the rest of the file applies.
struct SettingsFileWarning {
    uint32_t line;  // 0: the file as a whole
    std::string why;
};

// Applies every usable line of the file's text to `options` (a byte order mark at its start
// skipped); the warnings come in line order. A file over kLargestSettingsFile, or one
// holding control characters (not text), is refused whole with one warning.
std::vector<SettingsFileWarning> ApplySettingsText(const std::string& text, ProgramOptions& options);

// A warning as the program says it after "brimblet: ": "FILE:LINE: why", or "FILE: why" for
// the file as a whole, the path as EchoedPath shows it.
std::string SettingsWarningText(const std::string& file, const SettingsFileWarning& warning);

// What --settings prints: first, as a comment, the settings file looked for (`file`, "" when
// neither XDG_CONFIG_HOME nor HOME gave one), and whether it was `found`; then each setting
// in effect as the file would say it, and after `#` where it came from ("default",
// "FILE:LINE", "command line").
std::string SettingsReport(const ProgramOptions& options, const std::string& file, bool found);
