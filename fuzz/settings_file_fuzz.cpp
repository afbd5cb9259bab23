// Any settings file, checked against properties rather than a second copy of its rules:
// warnings come in line order and name lines of the text; every value applied lies in the
// range its option takes and names a line of the text as its origin; settings the command
// line gave keep their values; the --settings report reads back as a file with no
// warning that gives the same settings; and the settings window's rewriting of it gives a
// file with the values it set, the others as they were, no more warnings, and its byte
// order mark where it had one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "saver/settings_file.h"
#include "saver/settings_file_rewrite.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

ProgramOptions Options(bool withCommandLine)
{
    const char* arguments[] = {"brimblet", "--bee-count", "9", "--no-clear"};
    const OptionsResult parsed = ParseProgramOptions(withCommandLine ? 4 : 1, arguments);
    Check(parsed.verdict == OptionsVerdict::Run);
    return parsed.options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t lines = 1;
    for (const char c : text) lines += c == '\n';
    const bool withCommandLine = size > 0 && data[0] % 2 == 1;
    ProgramOptions options = Options(withCommandLine);
    const auto warnings = ApplySettingsText(text, options);

    uint32_t previous = 0;
    for (const SettingsFileWarning& warning : warnings) {
        Check(warning.line <= lines && warning.line >= previous && !warning.why.empty());
        Check(warning.why.find('\n') == std::string::npos);
        previous = warning.line;
    }
    for (int row = 0; row < kSettingCount; ++row) {
        const SettingField& field = kSettingFields[row];
        const uint32_t value = SettingValue(options.settings, field);
        Check(value >= field.minimum && value <= field.maximum);
        const SettingOrigin& origin = options.origins[row];
        Check(origin.source != SettingSource::File || (origin.line >= 1 && origin.line <= lines));
    }
    Check(options.idleSeconds >= 1);
    if (withCommandLine) {
        Check(options.settings.BeeCount == 9 && options.settings.Cls == 0);
        Check(options.origins[kBeeCountSetting].source == SettingSource::CommandLine);
    }

    ProgramOptions again = Options(false);
    Check(ApplySettingsText(SettingsReport(options, "f", true), again).empty());
    Check(std::memcmp(&again.settings, &options.settings, sizeof options.settings) == 0);
    Check(again.idleSeconds == options.idleSeconds);
    Check(again.lockSession == options.lockSession);

    const std::vector<SettingsFileChange> changes = {
        {kBeeCountSetting, 77}, {kClsSetting, 0}, {kIdleOrigin, 120}, {kSpeedSetting, 0}};
    const SettingsFileRewrite rewrite = RewriteSettingsText(text, changes);
    if (!rewrite.refused) {
        std::vector<SettingsFileWarning> before, after;
        const ProgramOptions old = SettingsOfText(text, &before);
        const ProgramOptions now = SettingsOfText(rewrite.text, &after);
        Check(after.size() <= before.size());
        Check(SettingsTextStart(rewrite.text) == SettingsTextStart(text));  // a byte order mark kept
        for (int row = 0; row < kOriginCount; ++row) {
            uint32_t wanted = SettingsFileValue(old, row);
            for (const SettingsFileChange& change : changes)
                if (change.row == row) wanted = change.value;
            Check(SettingsFileValue(now, row) == wanted);
        }
    }
    return 0;
}
