// The settings file read again while --idle runs: each reading leaves the settings of a fresh
// start with its text under the same command line, says what changed for the run to redo,
// keeps the settings where the file cannot be used, and says each warning once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saver/settings_reload.h"
#include "program_options.h"

namespace {

// Every row's value, as --settings says it, without the origins.
std::string Values(const ProgramOptions& options)
{
    std::string text;
    // Going by row number brings a newly added setting into the comparison without a change here.
    for (int row = 0; row < kOriginCount; ++row)
        text += std::string(SettingsFileName(row)) + "=" + SettingsFileValueText(row, SettingsFileValue(options, row)) +
                " ";
    return text;
}

std::string Said(const std::vector<SettingsFileWarning>& warnings)
{
    std::string text;
    for (const SettingsFileWarning& w : warnings) text += std::to_string(w.line) + ": " + w.why + "\n";
    return text;
}

SettingsFileReading Text(const char* text) { return {true, text, ""}; }

// One reading and what it must bring about. Steps build on those before them, so adding or moving
// one can change what the later ones should expect.
struct Step {
    const char* what;
    SettingsFileReading reading;
    uint32_t changes;
    const char* said;
    const char* valuesAsIn;  // the values in effect: those of a fresh start with this text
};

// The run starts with `start` under `arguments`, then takes each step's reading in turn.
void RunSteps(std::vector<const char*> arguments, const char* start, const std::vector<Step>& steps)
{
    SettingsFileSource source = {
        "/home/u/.config/brimblet/brimblet.conf", false, OptionsOf(arguments), Text(start), {}};
    ProgramOptions inEffect = source.commandLine;
    // The start's warnings go into the source as already said; without this the first reread would
    // say them again. The command line in the source stays as it was, free of the file's values.
    source.said = ApplySettingsFileReading(source.last, false, inEffect);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const SettingsReread reread = RereadSettingsFile(source, step.reading, inEffect);
        EXPECT_EQ(reread.changes, step.changes);
        EXPECT_EQ(Said(reread.warnings), step.said);
        // Built from the command line and not from the values in effect, so a setting left over
        // from an earlier text shows up: once the bee-count line is gone, the count must be the
        // default again, not 5.
        ProgramOptions fresh = source.commandLine;
        ApplySettingsText(step.valuesAsIn, fresh);
        EXPECT_EQ(Values(inEffect), Values(fresh));
    }
}

const uint32_t kAll = kIdleTimeChanged | kLockChanged | kFlightChanged;

TEST(SettingsReload, EachChangeReachesItsPartOfTheRun)
{
    // Changes are judged by values, not by text: an added comment alters the text but gives 0. Bee
    // count, clear and speed share the flight's flag. Emptying the file after idle = 2, lock = yes
    // and bee-count = 5 returns all of them to their defaults, hence all three flags.
    RunSteps({"--idle"}, "idle = 600\n",
             {
                 {"the idle time", Text("idle = 2\n"), kIdleTimeChanged, "", "idle = 2\n"},
                 {"the same text again", Text("idle = 2\n"), 0, "", "idle = 2\n"},
                 {"only a comment added", Text("# mine\nidle = 2\n"), 0, "", "idle = 2\n"},
                 {"the lock", Text("idle = 2\nlock = yes\n"), kLockChanged, "", "idle = 2\nlock = yes\n"},
                 {"a flight's setting", Text("idle = 2\nlock = yes\nbee-count = 5\n"), kFlightChanged, "",
                  "idle = 2\nlock = yes\nbee-count = 5\n"},
                 {"clear", Text("idle = 2\nlock = yes\nbee-count = 5\nclear = no\n"), kFlightChanged, "",
                  "idle = 2\nlock = yes\nbee-count = 5\nclear = no\n"},
                 {"every line gone: the defaults", Text(""), kAll, "", ""},
                 {"all three at once", Text("idle = 60\nlock = yes\nspeed = 40\n"), kAll, "",
                  "idle = 60\nlock = yes\nspeed = 40\n"},
             });
}

TEST(SettingsReload, TheCommandLineStillWins)
{
    // The file's idle, bee-count and lock are all given on the command line, so the first step
    // changes nothing and its fresh start needs no text. In the second only speed gets through,
    // and only the flight's flag is set.
    RunSteps({"--idle", "600", "--bee-count", "9", "--no-lock"}, "",
             {
                 {"what it gave", Text("idle = 2\nbee-count = 3\nlock = yes\n"), 0, "", ""},
                 {"what it did not", Text("idle = 2\nbee-count = 3\nlock = yes\nspeed = 4\n"), kFlightChanged, "",
                  "speed = 4\n"},
             });
}

TEST(SettingsReload, AFileThatCannotBeUsedKeepsTheSettingsAndSaysSoOnce)
{
    const char* kept = "bee-count = 5\nidle = 60\n";
    RunSteps({"--idle"}, kept,
             {
                 {"gone for a moment", {false, "", ""}, 0, "", kept},
                 {"back as it was", Text(kept), 0, "", kept},
                 {"unreadable",
                  {true, "", "cannot be opened: Permission denied"},
                  0,
                  "0: cannot be opened: Permission denied; the settings in effect stay\n",
                  kept},
                 {"unreadable again", {true, "", "cannot be opened: Permission denied"}, 0, "", kept},
                 {"not text", Text("bee-count = 7\n\x01\n"), 0,
                  "2: not a text file (a control character): none of it is used; the settings in effect stay\n", kept},
                 {"too large", Text(std::string(kLargestSettingsFile + 1, '#').c_str()), 0,
                  "0: larger than 64 KiB: none of it is used; the settings in effect stay\n", kept},
                 {"usable again", Text("bee-count = 7\n"), kIdleTimeChanged | kFlightChanged, "", "bee-count = 7\n"},
                 {"gone, then back changed", {false, "", ""}, 0, "", "bee-count = 7\n"},
                 {"back changed", Text("bee-count = 8\n"), kFlightChanged, "", "bee-count = 8\n"},
             });
}

TEST(SettingsReload, EachWarningIsSaidOnce)
{
    RunSteps({"--idle"}, "bee-count = 5\ncolour = blue\n",
             {
                 {"said at the start: not again", Text("bee-count = 6\ncolour = blue\n"), kFlightChanged, "",
                  "bee-count = 6\n"},
                 {"a new one beside it", Text("bee-count = 6\ncolour = blue\nspeed = fast\n"), 0,
                  "3: speed takes a number from 0 to 65535, not 'fast'\n", "bee-count = 6\n"},
                 {"moved to another line", Text("colour = blue\nbee-count = 6\nspeed = fast\n"), 0,
                  "1: unknown setting 'colour'\n", "bee-count = 6\n"},
                 {"gone, and back", Text("colour = blue\nbee-count = 6\n"), 0, "", "bee-count = 6\n"},
                 {"the line back: said again", Text("colour = blue\nbee-count = 6\nspeed = fast\n"), 0,
                  "3: speed takes a number from 0 to 65535, not 'fast'\n", "bee-count = 6\n"},
             });
}

// At the start, as the program reads it: the usual file may be missing, a named one may not.
TEST(SettingsReload, TheStartsReadingAsTheProgramSaysIt)
{
    struct Case {
        SettingsFileReading reading;
        // Decides only whether a missing file is worth a warning; a directory in its place is
        // reported even when this is false.
        bool named;
        const char* said;
        uint32_t beeCount;
    } cases[] = {
        {{false, "", ""}, false, "", 30},
        {{false, "", ""}, true, "0: no such file\n", 30},
        {{true, "", "a directory, not a settings file"}, false, "0: a directory, not a settings file\n", 30},
        {{true, "bee-count = 8\nx\n", ""}, true, "2: not a 'name = value' line: 'x'\n", 8},
    };
    for (const Case& c : cases) {
        // New options for each case, so that a count set by one row cannot pass for the default of
        // 30 in another.
        ProgramOptions options = OptionsOf({});
        EXPECT_EQ(Said(ApplySettingsFileReading(c.reading, c.named, options)), c.said);
        EXPECT_EQ(options.settings.BeeCount, c.beeCount);
    }
}

}  // namespace
