// The settings file read again while --idle runs.
#include "saver/settings_reload.h"

#include <algorithm>

namespace {

// Decides what a new reading of the settings file does to a running program. RereadSettingsFile
// drops a reading that found no file or equals the last one, and lays any other over the command
// line's options. It then adopts the result and flags the differences, or keeps the options in
// effect when the text is refused. The caller's SettingsFileSource carries the last reading and
// its warnings between calls.
bool Same(const SettingsFileReading& a, const SettingsFileReading& b)
{
    return a.found == b.found && a.text == b.text && a.problem == b.problem;
}

bool Same(const SettingsFileWarning& a, const SettingsFileWarning& b) { return a.line == b.line && a.why == b.why; }

// Which of the run's parts the settings' differences reach.
uint32_t ChangesBetween(const ProgramOptions& before, const ProgramOptions& after)
{
    uint32_t changes = 0;
    for (int row = 0; row < kOriginCount; ++row) {
        if (SettingsFileValue(before, row) == SettingsFileValue(after, row)) continue;
        changes |= row == kIdleOrigin ? kIdleTimeChanged : row == kLockOrigin ? kLockChanged : kFlightChanged;
    }
    return changes;
}

}  // namespace

SettingsReread RereadSettingsFile(SettingsFileSource& source, const SettingsFileReading& reading,
                                  ProgramOptions& inEffect)
{
    SettingsReread reread = {0, {}};
    if (!reading.found || Same(reading, source.last)) return reread;
    source.last = reading;
    uint32_t refusedLine;
    const bool kept = !reading.problem.empty() || !SettingsTextRefusal(reading.text, refusedLine).empty();
    // Starting from the command line's options, not from inEffect, lets a setting deleted from the
    // file lose its earlier value.
    ProgramOptions next = source.commandLine;
    std::vector<SettingsFileWarning> warnings = ApplySettingsFileReading(reading, source.named, next);
    if (kept) {
        // The ending is added before the comparison below, because the warnings kept in said carry
        // it too.
        for (SettingsFileWarning& warning : warnings) warning.why += "; the settings in effect stay";
    } else {
        reread.changes = ChangesBetween(inEffect, next);
        inEffect = next;
    }
    for (const SettingsFileWarning& warning : warnings) {
        const bool said = std::any_of(source.said.begin(), source.said.end(),
                                      [&](const SettingsFileWarning& earlier) { return Same(earlier, warning); });
        if (!said) reread.warnings.push_back(warning);
    }
    // Repeated warnings are kept as well, or the next reading would say them again.
    source.said = warnings;
    return reread;
}
