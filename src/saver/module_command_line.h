// The command-line grammar: from the process command line to its tail, and from the tail
// to the one mode the process runs. Pure functions over NUL-terminated ANSI text; the
// Win32 entry only carries out the decision.
#pragma once

#include <cstdint>

enum class SaverMode {
    Refused,              // an unrecognised byte before the mode letter: exit code -1
    ConfigureNoParent,    // the end of the tail: the dialog without an owner
    ConfigureForeground,  // C: the dialog owned by the foreground window
    FullScreen,           // S
    Preview,              // P or L, followed by a window handle
    ChangePassword,       // A, followed by an optional window handle
};

struct ModeDecision {
    SaverMode mode;
    const char* argument;  // Preview, ChangePassword: the text after the letter's spaces; else null
};

// True when the byte begins a double-byte character in the process's ANSI code page.
using LeadByteTest = bool (*)(unsigned char byte);

// The command line without the module path that begins it and the blanks after it.
// A quoted path runs to the next double quote (never the second byte of a double-byte
// character); any other path runs to the first byte of 32 or less. The result points
// into commandLine and begins with a byte above 32, or is empty.
const char* CommandTail(const char* commandLine, LeadByteTest isLeadByte);

// Walks the separators (space, '-', '/') to the first other byte and decides the mode.
ModeDecision DecideMode(const char* tail);

// Leading decimal digits as a window handle, wrapping modulo 2^32; 0 when none.
uint32_t ParseWindowHandle(const char* text);
