// The Linux program's settings file.
#include "saver/settings_file.h"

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

}  // namespace

std::vector<SettingsFileWarning> ApplySettingsText(const std::string& file, ProgramOptions& options)
{
    const std::string text = file.compare(0, 3, kByteOrderMark) == 0 ? file.substr(3) : file;
    if (text.size() > kLargestSettingsFile)
        return {{0, "larger than " + std::to_string(kLargestSettingsFile / 1024) + " KiB: none of it is used"}};
    if (const uint32_t line = FirstLineNotText(text))
        return {{line, "not a text file (a control character): none of it is used"}};

    std::vector<SettingsFileWarning> warnings;
    struct Given {
        std::string name;
        uint32_t line;
    };
    std::vector<Given> given;
    uint32_t line = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(start, end - start);
        start = end + 1;
        ++line;
        content = Trimmed(content.substr(0, content.find('#')));
        if (content.empty()) continue;
        const size_t equals = content.find('=');
        if (equals == std::string::npos) {
            warnings.push_back({line, "not a 'name = value' line: " + EchoedArgument(content.c_str())});
            continue;
        }
        const std::string name = Trimmed(content.substr(0, equals));
        const std::string value = Trimmed(content.substr(equals + 1));
        bool again = false;
        for (const Given& earlier : given)
            if (earlier.name == name) {
                warnings.push_back({line, name + " is set already on line " + std::to_string(earlier.line) +
                                              ": this line is not used"});
                again = true;
            }
        if (again) continue;
        std::string why;
        if (ApplyFileSetting(options, name, value.c_str(), line, why))
            given.push_back({name, line});
        else
            warnings.push_back({line, why});
    }
    return warnings;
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
        std::string line;
        if (row == kIdleOrigin) {
            line = "idle = " + std::to_string(options.idleSeconds);
        } else if (row == kLockOrigin) {
            line = std::string("lock = ") + (options.lockSession ? "yes" : "no");
        } else {
            const SettingField& field = kSettingFields[row];
            const uint32_t value = SettingValue(options.settings, field);
            line = std::string(field.option) + " = " +
                   (row == kClsSetting ? (value != 0 ? "yes" : "no") : std::to_string(value));
        }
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
