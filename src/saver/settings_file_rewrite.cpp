// Writing values back into the settings file's text.
#include "saver/settings_file_rewrite.h"

#include <algorithm>

namespace {

struct Replacement {
    size_t begin;
    size_t end;
    std::string text;
};

// The line ends the file uses: CRLF where its first line ends so.
std::string LineEndOf(const std::string& text)
{
    const size_t feed = text.find('\n');
    return feed != std::string::npos && feed > 0 && text[feed - 1] == '\r' ? "\r\n" : "\n";
}

// The first line naming the setting whose value was refused: the window's value takes its
// place, and the warning goes with it.
const SettingsFileLine* FirstRefusedLine(const std::vector<SettingsFileLine>& lines,
                                         const std::vector<SettingsFileWarning>& warnings, const char* name)
{
    for (const SettingsFileLine& line : lines) {
        if (line.kind != SettingsLineKind::Assignment || line.name != name) continue;
        for (const SettingsFileWarning& warning : warnings)
            if (warning.line == line.number) return &line;
    }
    return nullptr;
}

}  // namespace

ProgramOptions SettingsOfText(const std::string& text, std::vector<SettingsFileWarning>* warnings)
{
    const char* arguments[] = {"brimblet"};
    ProgramOptions options = ParseProgramOptions(1, arguments).options;
    std::vector<SettingsFileWarning> found = ApplySettingsText(text, options);
    if (warnings != nullptr) *warnings = found;
    return options;
}

SettingsFileRewrite RewriteSettingsText(const std::string& text, const std::vector<SettingsFileChange>& changes)
{
    uint32_t refusedLine;
    const std::string refusal = SettingsTextRefusal(text, refusedLine);
    if (!refusal.empty()) {
        const std::string where = refusedLine != 0 ? " on line " + std::to_string(refusedLine) : "";
        return {true, "it is left as it is, " + refusal.substr(0, refusal.find(':')) + where, ""};
    }
    std::vector<SettingsFileWarning> warnings;
    const ProgramOptions now = SettingsOfText(text, &warnings);
    const std::vector<SettingsFileLine> lines = SettingsFileLines(text);

    std::vector<Replacement> replacements;
    std::string added;
    const std::string lineEnd = LineEndOf(text);
    for (const SettingsFileChange& change : changes) {
        if (SettingsFileValue(now, change.row) == change.value) continue;
        const char* name = SettingsFileName(change.row);
        const std::string value = SettingsFileValueText(change.row, change.value);
        const SettingOrigin& origin = now.origins[change.row];
        const SettingsFileLine* line =
            origin.source == SettingSource::File ? &lines[origin.line - 1] : FirstRefusedLine(lines, warnings, name);
        if (line == nullptr) {
            added += std::string(name) + " = " + value + lineEnd;
            continue;
        }
        // An empty value right after its `=` gets a blank before it.
        const bool blank = line->value.empty() && text[line->valueBegin - 1] == '=';
        replacements.push_back({line->valueBegin, line->valueEnd, (blank ? " " : "") + value});
    }

    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
    std::string rewritten;
    size_t copied = 0;
    for (const Replacement& r : replacements) {
        rewritten.append(text, copied, r.begin - copied);
        rewritten += r.text;
        copied = r.end;
    }
    rewritten.append(text, copied, std::string::npos);
    // A byte order mark stays where it is, before the first line.
    const size_t start = SettingsTextStart(text);
    if (!added.empty() && rewritten.size() > start && rewritten.back() != '\n') rewritten += lineEnd;
    rewritten += added;
    if (rewritten.size() - start > kLargestSettingsFile)
        return {true,
                "it is left as it is, since it would grow larger than " + std::to_string(kLargestSettingsFile / 1024) +
                    " KiB",
                ""};
    return {false, "", rewritten};
}
