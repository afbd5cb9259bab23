// The native program's command line.
#include "saver/linux_command_line.h"

#include <cstring>

namespace {

constexpr uint32_t kAnyNumber = 0xFFFFFFFF;

int DigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits of the base only (10 or 16), no sign, prefix or blanks; false past 32 bits.
bool ParseDigits(const char* text, int base, uint32_t& value)
{
    if (*text == '\0') return false;
    uint64_t parsed = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const int digit = DigitValue(*p);
        if (digit < 0 || digit >= base) return false;
        parsed = parsed * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (parsed > kAnyNumber) return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool ParseDecimal(const char* text, uint32_t& value) { return ParseDigits(text, 10, value); }

std::string Range(uint32_t minimum, uint32_t maximum)
{
    return "from " + std::to_string(minimum) + " to " + std::to_string(maximum);
}

// "--name", and "-name" for the options that the screen-saver daemon's conventions spell so.
bool Names(const char* argument, const char* name, bool singleDashToo = false)
{
    if (argument[0] != '-') return false;
    const char* rest = argument[1] == '-' ? argument + 2 : (singleDashToo ? argument + 1 : nullptr);
    return rest != nullptr && std::strcmp(rest, name) == 0;
}

const SettingField* NumericSettingNamed(const char* argument)
{
    for (const SettingField& field : kSettingFields)
        if (&field != &kSettingFields[kClsSetting] && Names(argument, field.option)) return &field;
    return nullptr;
}

struct Parser {
    int argc;
    const char* const* argv;
    int at;
    OptionsResult result;

    // The value after the option at `at`, or null (and the message) when there is none.
    const char* Value(const std::string& takes)
    {
        if (at + 1 >= argc) {
            result.verdict = OptionsVerdict::RefusedValue;
            result.message = std::string(argv[at]) + " needs " + takes;
            return nullptr;
        }
        return argv[++at];
    }
    bool Refuse(const char* option, const std::string& takes, const char* value)
    {
        result.verdict = OptionsVerdict::RefusedValue;
        result.message = std::string(option) + " takes " + takes + ", not '" + value + "'";
        return false;
    }
    bool Number(uint32_t minimum, uint32_t maximum, uint32_t& target)
    {
        const char* option = argv[at];
        const std::string takes = "a number " + Range(minimum, maximum);
        const char* text = Value(takes);
        if (text == nullptr) return false;
        uint32_t value;
        if (!ParseDecimal(text, value) || value < minimum || value > maximum) return Refuse(option, takes, text);
        target = value;
        return true;
    }
    bool Setting(const SettingField& field)
    {
        uint32_t value;
        if (!Number(field.minimum, field.maximum, value)) return false;
        SetSettingValue(result.options.settings, field, value);
        return true;
    }
    bool WindowId()
    {
        const char* option = argv[at];
        const std::string takes = "a window id, decimal or 0x-hex";
        const char* text = Value(takes);
        if (text == nullptr) return false;
        if (!ParseWindowId(text, result.options.windowId)) return Refuse(option, takes, text);
        result.options.mode = ProgramMode::WindowId;
        return true;
    }
    bool End(OptionsVerdict verdict)
    {
        result.verdict = verdict;
        return false;
    }
    bool Mode(ProgramMode mode)
    {
        result.options.mode = mode;
        return true;
    }
    bool Clear(uint32_t cls)
    {
        SetSettingValue(result.options.settings, kSettingFields[kClsSetting], cls);
        return true;
    }
    // False when the parse ends here: a verdict other than Run, or a bad value.
    bool Next()
    {
        const char* a = argv[at];
        ProgramOptions& o = result.options;
        if (Names(a, "help")) return End(OptionsVerdict::Help);
        if (Names(a, "version")) return End(OptionsVerdict::Version);
        if (Names(a, "window", true)) return Mode(ProgramMode::Window);
        if (Names(a, "fullscreen")) return Mode(ProgramMode::FullScreen);
        if (Names(a, "root", true)) return Mode(ProgramMode::Root);
        if (Names(a, "window-id", true)) return WindowId();
        if (Names(a, "seed")) {
            o.seeded = true;
            return Number(0, kAnyNumber, o.seed);
        }
        if (Names(a, "frames")) {
            o.frameLimited = true;
            return Number(0, kAnyNumber, o.frameLimit);
        }
        if (Names(a, "fps")) {
            o.showFps = true;
            return true;
        }
        if (Names(a, kSettingFields[kClsSetting].option)) return Clear(1);
        if (Names(a, "no-clear")) return Clear(0);
        if (const SettingField* field = NumericSettingNamed(a)) return Setting(*field);
        result.message = std::string("unknown option '") + a + "'";
        return End(OptionsVerdict::UnknownOption);
    }
};

}  // namespace

bool ParseWindowId(const char* text, uint32_t& id)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ParseDigits(text + 2, 16, id);
    return ParseDecimal(text, id);
}

OptionsResult ParseProgramOptions(int argc, const char* const* argv)
{
    Parser parser = {argc, argv, 1, {}};
    parser.result.verdict = OptionsVerdict::Run;
    ProgramOptions& o = parser.result.options;
    o = {};
    o.mode = ProgramMode::Window;
    o.settings = DefaultSettings();
    for (; parser.at < argc; ++parser.at)
        if (!parser.Next()) break;
    return parser.result;
}

std::string ProgramUsage()
{
    std::string usage =
        "usage: brimblet [--window | --fullscreen | --root | --window-id ID] [settings] [--seed N]\n"
        "                [--frames N] [--fps]\n"
        "  --window, -window        a 1024x768 window of its own (the default); q or Escape ends it\n"
        "  --fullscreen             the whole screen; a key, a click or pointer travel ends it\n"
        "  --root, -root            the window in XSCREENSAVER_WINDOW, else the root window\n"
        "  --window-id ID, -window-id ID\n"
        "                           the existing window ID (decimal or 0x-hex)\n"
        "settings:\n";
    for (const SettingField& field : kSettingFields) {
        if (&field == &kSettingFields[kClsSetting]) continue;
        const bool milliseconds = &field == &kSettingFields[kSpeedSetting];
        std::string line = "  --" + std::string(field.option) + (milliseconds ? " MS" : " N");
        line.resize(27, ' ');
        usage += line + field.label + ", " + Range(field.minimum, field.maximum) + " (default " +
                 std::to_string(field.defaultValue) + ")\n";
    }
    usage +=
        "  --clear, --no-clear      clear the window to black, or keep what it shows (default: clear)\n"
        "  --seed N                 the same flight on every run with the same N and window size\n"
        "  --frames N               end after N frames\n"
        "  --fps                    print the frames per second reached to stderr once a second\n"
        "  --help, --version\n";
    return usage;
}
