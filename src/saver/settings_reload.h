// The settings file read again while `brimblet --idle` runs: the command line's options with
// the file's new text over them, as at the start, and what changed, for the run to redo (its
// idle watch, the lock, the next show's flight). Portable: src/linux reads the file and
// notices its changes; the backends carry out what changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "saver/linux_command_line.h"
#include "saver/settings_file.h"

// What a run keeps to read its settings file again.
struct SettingsFileSource {
    std::string path;                       // "": none (--no-config, or no HOME)
    bool named;                             // --config FILE
    ProgramOptions commandLine;             // the options before any file: what the command line gave wins
    SettingsFileReading last;               // the file as it was last read, at the start or since
    std::vector<SettingsFileWarning> said;  // the warnings of that reading, said already
};

// What a reading changed in the settings in effect, as flags.
enum SettingsChange : uint32_t {
    kIdleTimeChanged = 1,  // the idle watch is to be set again for the new idle time
    kLockChanged = 2,      // the lock setting
    kFlightChanged = 4,    // one of the flight's settings: the next show takes them
};

struct SettingsReread {
    uint32_t changes;                           // SettingsChange flags; 0: nothing to redo
    std::vector<SettingsFileWarning> warnings;  // to say: those not said of the last reading
};

// Takes the file as it was read again into `inEffect` (the options the run uses), with the
// command line still over it. A reading like the last one changes nothing. A file that is gone
// changes nothing either (an editor may take it away for a moment as it saves), and the next
// one found is compared with the last one read. A file that cannot be read, or is refused whole
// (not text, too large), keeps the settings in effect, and says why once; otherwise the file's
// settings are those of a fresh start with this text. Each warning is said once: a reading that
// has it again, for a change elsewhere in the file, does not say it again.
SettingsReread RereadSettingsFile(SettingsFileSource& source, const SettingsFileReading& reading,
                                  ProgramOptions& inEffect);
