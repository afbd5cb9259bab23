// The Linux program's settings file.
#include "saver/settings_file.h"

#include <algorithm>

namespace {

constexpr const char* kBlanks = " \t\r";
// Some editors begin a UTF-8 file with the byte order mark U+FEFF.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The line of the first byte that text cannot hold (a control character other than tab,
// carriage return and line feed), or 0 when there is none.
uint32_t FirstLineNotText(const std::string& text)
{
    uint32_t line = 1;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\n') ++line;
        if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F) return line;
    }
    return 0;
}

// The part [begin, end) of the text without the blanks at either end: the part's new ends.
void TrimBlanks(const std::string& text, size_t& begin, size_t& end)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
}

}  // namespace

size_t SettingsTextStart(const std::string& text) { return text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0; }

std::vector<SettingsFileLine> SettingsFileLines(const std::string& text)
{
    std::vector<SettingsFileLine> lines;
    uint32_t number = 0;
    for (size_t start = SettingsTextStart(text); start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        SettingsFileLine line = {++number, SettingsLineKind::Blank, "", "", "", 0, 0};
        size_t contentEnd = std::min(text.find('#', start), end);
        size_t contentBegin = start;
        TrimBlanks(text, contentBegin, contentEnd);
        line.content = text.substr(contentBegin, contentEnd - contentBegin);
        const size_t equals = line.content.find('=');
        if (line.content.empty()) {
            line.kind = SettingsLineKind::Blank;
        } else if (equals == std::string::npos) {
            line.kind = SettingsLineKind::NoEquals;
        } else {
            line.kind = SettingsLineKind::Assignment;
            line.name = Trimmed(line.content.substr(0, equals));
            line.valueBegin = contentBegin + equals + 1;
            line.valueEnd = contentEnd;
            TrimBlanks(text, line.valueBegin, line.valueEnd);
            line.value = text.substr(line.valueBegin, line.valueEnd - line.valueBegin);
            // An empty value goes after one blank that follows the `=`.
            if (line.value.empty()) {
                line.valueBegin = contentBegin + equals + 1;
                if (line.valueBegin < end && (text[line.valueBegin] == ' ' || text[line.valueBegin] == '\t'))
                    ++line.valueBegin;
                line.valueEnd = line.valueBegin;
            }
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string SettingsTextRefusal(const std::string& text, uint32_t& line)
{
    line = 0;
    if (text.size() - SettingsTextStart(text) > kLargestSettingsFile)
        return "larger than " + std::to_string(kLargestSettingsFile / 1024) + " KiB: none of it is used";
    line = FirstLineNotText(text);
    if (line != 0) return "not a text file (a control character): none of it is used";
    return "";
}

const char* SettingsFileName(int row)
{
    if (row == kIdleOrigin) return "idle";
    if (row == kLockOrigin) return "lock";
    return kSettingFields[row].option;
}

uint32_t SettingsFileValue(const ProgramOptions& options, int row)
{
    if (row == kIdleOrigin) return options.idleSeconds;
    if (row == kLockOrigin) return options.lockSession ? 1 : 0;
    return SettingValue(options.settings, kSettingFields[row]);
}

void SetSettingsFileValue(ProgramOptions& options, int row, uint32_t value)
{
    if (row == kIdleOrigin)
        options.idleSeconds = value;
    else if (row == kLockOrigin)
        options.lockSession = value != 0;
    else
        SetSettingValue(options.settings, kSettingFields[row], value);
}

std::string SettingsFileValueText(int row, uint32_t value)
{
    if (row == kClsSetting || row == kLockOrigin) return value != 0 ? "yes" : "no";
    return std::to_string(value);
}

std::vector<SettingsFileWarning> ApplySettingsText(const std::string& text, ProgramOptions& options)
{
    uint32_t refusedLine;
    const std::string refusal = SettingsTextRefusal(text, refusedLine);
    if (!refusal.empty()) return {{refusedLine, refusal}};

    std::vector<SettingsFileWarning> warnings;
    struct Given {
        std::string name;
        uint32_t line;
    };
    std::vector<Given> given;
    for (const SettingsFileLine& line : SettingsFileLines(text)) {
        if (line.kind == SettingsLineKind::Blank) continue;
        if (line.kind == SettingsLineKind::NoEquals) {
            warnings.push_back({line.number, "not a 'name = value' line: " + EchoedArgument(line.content.c_str())});
            continue;
        }
        bool again = false;
        for (const Given& earlier : given)
            if (earlier.name == line.name) {
                warnings.push_back({line.number, line.name + " is set already on line " + std::to_string(earlier.line) +
                                                     ": this line is not used"});
                again = true;
            }
        if (again) continue;
        std::string why;
        if (ApplyFileSetting(options, line.name, line.value.c_str(), line.number, why))
            given.push_back({line.name, line.number});
        else
            warnings.push_back({line.number, why});
    }
    return warnings;
}

std::vector<SettingsFileWarning> ApplySettingsFileReading(const SettingsFileReading& reading, bool named,
                                                          ProgramOptions& options)
{
    if (!reading.found) {
        if (!named) return {};
        return {{0, "no such file"}};
    }
    if (!reading.problem.empty()) return {{0, reading.problem}};
    return ApplySettingsText(reading.text, options);
}

std::string SettingsWarningText(const std::string& file, const SettingsFileWarning& warning)
{
    const std::string where = warning.line == 0 ? "" : ":" + std::to_string(warning.line);
    return EchoedPath(file) + where + ": " + warning.why;
}

std::string SettingsReport(const ProgramOptions& options, const std::string& file, bool found)
{
    std::string report = "# settings file: ";
    if (options.noConfig)
        report += "none (--no-config)";
    else if (file.empty())
        report += "none (no HOME, and no absolute XDG_CONFIG_HOME)";
    else
        report += EchoedPath(file) + (found ? "" : " (no such file)");
    report += "\n";
    for (int row = 0; row < kOriginCount; ++row) {
        std::string line =
            std::string(SettingsFileName(row)) + " = " + SettingsFileValueText(row, SettingsFileValue(options, row));
        if (line.size() < 28) line.resize(28, ' ');
        const SettingOrigin& origin = options.origins[row];
        switch (origin.source) {
        case SettingSource::Default: line += "  # default"; break;
        case SettingSource::File: line += "  # " + EchoedPath(file) + ":" + std::to_string(origin.line); break;
        case SettingSource::CommandLine: line += "  # command line"; break;
        }
        report += line + "\n";
    }
    return report;
}
