// Writing values back into the Linux program's settings file as a person left it: the
// settings window changes the values it was given and keeps every other byte, so the
// comments, blank lines, unknown names and their order stay, and a value written by hand is
// changed in its own line. Portable: it reads the text with the file's own parser
// (settings_file) and gives the new text; the window writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "saver/settings_file.h"

// A value to set, by its row of ProgramOptions::origins (a setting of the table, or the
// idle time), as the settings read from the file hold it.
struct SettingsFileChange {
    int row;
    uint32_t value;
};

struct SettingsFileRewrite {
    bool refused;      // the text is not one to change (`why`); nothing is to be written
    std::string why;   // refused: why, to follow "cannot be saved to FILE: "
    std::string text;  // not refused: the new text
};

// The text with each change made, so that the file reads back with those values and no
// more warnings than before:
//  - a value the file gives already in effect changes nothing;
//  - otherwise the line that gives the setting gets the new value in place of its old one,
//    keeping the name's spelling, the blanks and the comment; where no line gives it, the
//    first line of that name that was refused (a value out of range) gets it;
//  - otherwise `name = value` is added at the end, in the file's line ends (CRLF where its
//    first line has one).
// A text refused whole (binary, too large), or one that would grow too large, is refused.
SettingsFileRewrite RewriteSettingsText(const std::string& text, const std::vector<SettingsFileChange>& changes);

// The values of the settings file's text over the defaults (no command line), with its
// warnings.
ProgramOptions SettingsOfText(const std::string& text, std::vector<SettingsFileWarning>* warnings = nullptr);
