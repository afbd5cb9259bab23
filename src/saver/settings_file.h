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

// One line of the file as it is read. Offsets are into the whole text.
enum class SettingsLineKind {
    Blank,       // nothing but blanks and a comment
    Assignment,  // `name = value`
    NoEquals,    // something else
};
struct SettingsFileLine {
    uint32_t number;  // from 1
    SettingsLineKind kind;
    std::string content;  // without its comment and the blanks around it
    std::string name;     // Assignment: the name and the value, without the blanks around them
    std::string value;
    size_t valueBegin;  // Assignment: the value's bytes; for an empty value, where one goes
    size_t valueEnd;
};

// Where the text's first line begins: after a byte order mark, which is not part of it (3),
// or at 0.
size_t SettingsTextStart(const std::string& text);

// Every line of the text (a byte order mark at its start skipped), the last one also
// without a line feed.
std::vector<SettingsFileLine> SettingsFileLines(const std::string& text);

// Why the file's text is refused whole (larger than kLargestSettingsFile after its byte
// order mark, or holding a control character: not text), with the line at fault in `line`
// (0: the file as a whole); "" for a text whose lines are read.
std::string SettingsTextRefusal(const std::string& text, uint32_t& line);

// The rows of ProgramOptions::origins as the file has them: the name ("bee-count", "clear",
// "idle"), the value in effect, and a value as the file says it ("yes" and "no" for clear).
const char* SettingsFileName(int row);
uint32_t SettingsFileValue(const ProgramOptions& options, int row);
void SetSettingsFileValue(ProgramOptions& options, int row, uint32_t value);
std::string SettingsFileValueText(int row, uint32_t value);

// Applies every usable line of the file's text to `options` (a byte order mark at its start
// skipped); the warnings come in line order. A file over kLargestSettingsFile, or one
// holding control characters (not text), is refused whole with one warning.
std::vector<SettingsFileWarning> ApplySettingsText(const std::string& text, ProgramOptions& options);

// The settings file as it was read (src/linux's ReadSettingsFile).
struct SettingsFileReading {
    bool found;           // false: there is no such file
    std::string text;     // found: what it holds
    std::string problem;  // found: why it cannot be read, or ""
};

// The file's warnings as at the start; its usable lines applied to `options`. The usual file
// that is not there says nothing; one that --config names (`named`) says it is not there.
std::vector<SettingsFileWarning> ApplySettingsFileReading(const SettingsFileReading& reading, bool named,
                                                          ProgramOptions& options);

// A warning as the program says it after "brimblet: ": "FILE:LINE: why", or "FILE: why" for
// the file as a whole, the path as EchoedPath shows it.
std::string SettingsWarningText(const std::string& file, const SettingsFileWarning& warning);

// What --settings prints: first, as a comment, the settings file looked for (`file`, "" when
// neither XDG_CONFIG_HOME nor HOME gave one), and whether it was `found`; then each setting
// in effect as the file would say it, and after `#` where it came from ("default",
// "FILE:LINE", "command line").
std::string SettingsReport(const ProgramOptions& options, const std::string& file, bool found);
