// The native program's command line.
#include "saver/linux_command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Turns the command line, and single name and value pairs from a settings file, into
// ProgramOptions, with the origin of each setting noted beside it. Both go through one Parser,
// whose methods return false to stop, leaving the verdict and message in its result; file values
// give way to those noted as from the command line. Text that came from outside is escaped and
// shortened before it enters a message. The usage text is built partly from the settings table and
// is itself searched for the option names to suggest after a misspelt one.
constexpr uint32_t kAnyNumber = 0xFFFFFFFF;

// Accepts hex letters whatever the base; ParseDigits turns away a digit too large for its own,
// such as 'a' (10) in a decimal number.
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
    // An empty value is no number, so "--seed=" and a bare "0x" are refused.
    if (*text == '\0') return false;
    uint64_t parsed = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const int digit = DigitValue(*p);
        if (digit < 0 || digit >= base) return false;
        parsed = parsed * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checked after each digit, so the next step starts from at most 32 bits and the 64-bit
        // product cannot overflow: 4294967295 passes, 4294967296 does not.
        if (parsed > kAnyNumber) return false;
    }
    // Written only on success; a caller's value is untouched when the text is refused.
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool ParseDecimal(const char* text, uint32_t& value) { return ParseDigits(text, 10, value); }

std::string Range(uint32_t minimum, uint32_t maximum)
{
    return "from " + std::to_string(minimum) + " to " + std::to_string(maximum);
}

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes of the character at text[at]: 2 to 4 for a well-formed UTF-8 sequence, else 1
// (ASCII, or a byte that is part of no well-formed sequence).
size_t CharacterLength(const unsigned char* text, size_t at, size_t length)
{
    const unsigned char lead = text[at];
    size_t bytes = 1;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range, narrower after some leads
    // 0xC0 and 0xC1 are left out since they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        bytes = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        bytes = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        bytes = 4;
        // A smaller second byte would encode a character below U+10000, which has a shorter form.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    }
    // The length test stands before the reads of text[at + 1], so a sequence cut off by the end of
    // the text is not read past it: E2 82 AC gives 3, but E2 82 at the end gives 1.
    if (bytes == 1 || at + bytes > length || text[at + 1] < low || text[at + 1] > high) return 1;
    for (size_t k = 2; k < bytes; ++k)
        if (!IsContinuationByte(text[at + k])) return 1;
    return bytes;
}

// The text with what a terminal would act on shown instead: the C0 controls and DEL, the
// C1 controls (U+0080 to U+009F, which 8-bit terminals also take as single bytes) and every
// byte that is not part of well-formed UTF-8, as \n, \r, \t or \xHH; a backslash doubled.
std::string Escaped(const char* characters, size_t length)
{
    // Plain char may be signed, and the comparisons with 0x80 and above need the bytes as 0 to
    // 255.
    const auto* text = reinterpret_cast<const unsigned char*>(characters);
    std::string shown;
    auto hex = [&shown](unsigned char byte) {
        // Room for the backslash, the x, two digits and the terminator.
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02x", byte);
        shown += code;
    };
    for (size_t i = 0; i < length;) {
        const unsigned char c = text[i];
        const size_t bytes = CharacterLength(text, i, length);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && bytes == 1) || (c == 0xC2 && text[i + 1] <= 0x9F)) {
            // A C1 control is shown as its two bytes, U+0085 as \xc2\x85; a stray byte comes
            // alone. Reading text[i + 1] after 0xC2 stays inside the text, since a 0xC2 without a
            // valid second byte has already matched with bytes == 1.
            for (size_t k = 0; k < bytes; ++k) hex(text[i + k]);
        } else {
            // Appended whole, so a character of several bytes is never split.
            shown.append(characters + i, bytes);
        }
        i += bytes;
    }
    return shown;
}

// The text escaped, cut after `longest` bytes (at a character's start) with its length said.
std::string Echoed(const char* text, size_t longest, const char* quote)
{
    const size_t length = std::strlen(text);
    size_t kept = 0;
    while (kept < length) {
        const size_t bytes = CharacterLength(reinterpret_cast<const unsigned char*>(text), kept, length);
        // The limit counts bytes before escaping, so the echo can be longer than it. With a limit
        // of 40, a two-byte character after 39 letters would make 41 and is left out.
        if (kept + bytes > longest) break;
        kept += bytes;
    }
    // The quote goes around the escaped text and, in a cut one, after the dots: 41 letters with a
    // limit of 40 give the first 40, then ...' (41 characters).
    const std::string echo = quote + Escaped(text, kept);
    if (kept == length) return echo + quote;
    return echo + "..." + quote + " (" + std::to_string(length) + " characters)";
}

// An option as typed: "--name" or "-name", the value either the next argument or joined
// on with "=" ("--name=value").
struct Spelling {
    std::string name;    // without its dashes and without "=value"
    // Points into the caller's text and owns nothing, so that text has to outlive the parse.
    const char* joined;  // the text after "=", or null
};

bool SpellingOf(const char* argument, Spelling& spelling)
{
    // A lone dash and text without a dash are not options.
    if (argument[0] != '-' || argument[1] == '\0') return false;
    const char* name = argument[1] == '-' ? argument + 2 : argument + 1;
    // Refuses "--" with nothing after it and names with three dashes; Next takes "--" before it
    // gets here.
    if (*name == '\0' || *name == '-') return false;
    // The first "=" splits, so a value may hold more of them: "--config=a=b" names the file a=b.
    const char* equals = std::strchr(name, '=');
    spelling.name = equals != nullptr ? std::string(name, equals) : std::string(name);
    spelling.joined = equals != nullptr ? equals + 1 : nullptr;
    return true;
}

const SettingField* NumericSettingNamed(const std::string& name)
{
    // The clear setting is told apart by its address in the table and skipped, as it takes no
    // number; its options have their own branches.
    for (const SettingField& field : kSettingFields)
        if (&field != &kSettingFields[kClsSetting] && name == field.option) return &field;
    return nullptr;
}

const char* ModeOptionName(ProgramMode mode)
{
    switch (mode) {
    case ProgramMode::Window: return "--window";
    case ProgramMode::FullScreen: return "--fullscreen";
    case ProgramMode::Root: return "--root";
    case ProgramMode::WindowId: return "--window-id";
    case ProgramMode::Idle: return "--idle";
    }
    return "";
}

// The edit distance between two names (insertions, deletions, substitutions and swaps of
// neighbours), to find the option meant by a misspelt one.
size_t Distance(const std::string& a, const std::string& b)
{
    // d[i][j] is the distance between the first i characters of a and the first j of b; the extra
    // row and column stand for the empty prefix.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            // The comparison adds 0 for equal characters and 1 for a substitution.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // A swap of neighbours costs one edit instead of two: for "fsp" and "fps", d[3][3]
            // becomes d[1][1] + 1 = 1. The tests on i and j keep the indexes from falling below
            // zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// One row of the usage: the option, and its description from column 27 on, its words
// wrapped to fit 79 columns.
std::string UsageRow(const std::string& option, const std::string& description)
{
    constexpr size_t kColumn = 27, kWidth = 79;
    std::string rows, line = "  " + option;
    // Pads the option to the column but would also cut a longer one; with the two leading blanks,
    // an option of up to 24 characters leaves a blank before its description.
    line.resize(kColumn, ' ');
    bool started = false;  // a word on this line already
    for (size_t at = 0; at < description.size();) {
        size_t end = description.find(' ', at);
        if (end == std::string::npos) end = description.size();
        const std::string word = description.substr(at, end - at);
        at = end + 1;
        // Without `started`, a word too long for any line would first push out a line with nothing
        // in its description column.
        if (started && line.size() + 1 + word.size() > kWidth) {
            rows += line + "\n";
            line.assign(kColumn, ' ');
            started = false;
        }
        line += (started ? " " : "") + word;
        started = true;
    }
    // The line in progress is still to be added, so an empty description gives a row too.
    return rows + line + "\n";
}

// The long option nearest to `name` among those the usage names (not its "--name=VALUE"
// pattern), or "" when none is near.
std::string ClosestOption(const std::string& name)
{
    // The usage serves as the list of options, so a new option is suggested once it has a row
    // there.
    const std::string usage = ProgramUsage();
    std::vector<std::string> options;
    for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
        // The usage ends in a newline, which is not in the set, so an end is found for the last
        // name too.
        const size_t end = usage.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at + 2);
        const std::string option = usage.substr(at + 2, end - at - 2);
        // The bare "--" that the usage explains gives an empty name and is skipped.
        if (!option.empty() && usage[end] != '=') options.push_back(option);
    }
    return NearestName(name, options);
}

// The state of one parse. Most methods return false to stop it, after setting the verdict and
// message; only a final "--" stops it with the verdict still Run. For a file line argv is null, so
// the methods reached from FileLine must get their value from spelling.joined.
struct Parser {
    int argc;
    const char* const* argv;
    // The argument being read; Value moves it on when it takes the next one.
    int at;
    Spelling spelling;
    // Window is also the default mode, so result.options.mode alone cannot tell whether a mode was
    // given.
    bool modeGiven;
    OptionsResult result;
    bool fromFile = false;  // a line of the settings file: no dashes, and the command line's values win
    // What Take notes for each setting; ApplyFileSetting replaces it with the file and its line.
    SettingOrigin origin = {SettingSource::CommandLine, 0};

    // The option as it was typed, without a joined value (as the file names it, there).
    std::string Option() const
    {
        if (fromFile) return spelling.name;
        const char* typed = argv[at];
        // Keeps the dashes as typed: "-fps=1" is named as -fps.
        return std::string(typed, typed[1] == '-' ? 2 : 1) + spelling.name;
    }
    // The option's value: joined on, or the next argument; null (and the message) when there
    // is none.
    const char* Value(const std::string& takes)
    {
        // Even an empty joined value counts, so "--seed= 5" does not go on to take the 5.
        if (spelling.joined != nullptr) return spelling.joined;
        if (at + 1 >= argc) {
            result.verdict = OptionsVerdict::RefusedValue;
            result.message = Option() + " needs " + takes;
            return nullptr;
        }
        // Takes the next argument even when it starts with a dash: "--config --fps" names a file
        // --fps. Once `at` has moved, Option() would look at the value's dashes, so callers that
        // need the name later fetch it first.
        return argv[++at];
    }
    // Returns false so that a caller can refuse and stop in one statement.
    bool Refuse(const std::string& message)
    {
        result.verdict = OptionsVerdict::RefusedValue;
        result.message = message;
        return false;
    }
    bool Refuse(const std::string& option, const std::string& takes, const char* value)
    {
        return Refuse(option + " takes " + takes + ", not " + EchoedArgument(value));
    }
    bool Number(uint32_t minimum, uint32_t maximum, uint32_t& target)
    {
        // Fetched before Value moves `at`, for the message below.
        const std::string option = Option();
        const std::string takes = "a number " + Range(minimum, maximum);
        const char* text = Value(takes);
        if (text == nullptr) return false;
        uint32_t value;
        if (!ParseDecimal(text, value) || value < minimum || value > maximum) return Refuse(option, takes, text);
        // Reached only by a number in range; a refused one leaves the target as it was.
        target = value;
        return true;
    }
    // Notes where a setting comes from; false when the settings file gives one that the
    // command line gave already, which keeps the command line's value.
    bool Take(int originRow)
    {
        SettingOrigin& noted = result.options.origins[originRow];
        // Only the command line's values are protected: a later file line replaces an earlier one,
        // and a repeated option on the command line replaces the first.
        if (fromFile && noted.source == SettingSource::CommandLine) return false;
        noted = origin;
        return true;
    }
    void TakeSetting(const SettingField& field, uint32_t value)
    {
        // The row in origins is the field's position in kSettingFields, so the field has to be the
        // table's own element and not a copy.
        if (Take(static_cast<int>(&field - kSettingFields))) SetSettingValue(result.options.settings, field, value);
    }
    bool Setting(const SettingField& field)
    {
        uint32_t value;
        if (!Number(field.minimum, field.maximum, value)) return false;
        // The range was checked first, so a bad value in the file is refused even where the
        // command line's value would win.
        TakeSetting(field, value);
        return true;
    }
    bool IdleSeconds()
    {
        uint32_t seconds;
        if (!Number(1, kLongestIdleSeconds, seconds)) return false;
        // True is returned even when the command line's timeout is kept: an overruled file line is
        // no error.
        if (Take(kIdleOrigin)) result.options.idleSeconds = seconds;
        return true;
    }
    // --idle SECONDS, or --idle alone (at the end, or before another option) for the
    // settings file's timeout.
    bool Idle()
    {
        if (!Mode(ProgramMode::Idle)) return false;
        // "--idle 300" takes the 300 and "--idle --fps" takes nothing. An argument without a dash
        // is always read as the seconds, so "--idle 5x" is refused.
        const bool valueFollows = spelling.joined != nullptr || (at + 1 < argc && argv[at + 1][0] != '-');
        return !valueFollows || IdleSeconds();
    }
    // Two modes cannot both be meant: the second one is refused, whichever it is.
    bool Mode(ProgramMode mode)
    {
        if (modeGiven)
            return Refuse(Option() + " after " + ModeOptionName(result.options.mode) + ": one mode at a time");
        modeGiven = true;
        result.options.mode = mode;
        return true;
    }
    bool WindowId()
    {
        const std::string option = Option();
        if (!Mode(ProgramMode::WindowId)) return false;
        const std::string takes = "a window id, decimal or 0x-hex";
        const char* text = Value(takes);
        if (text == nullptr) return false;
        if (!ParseWindowId(text, result.options.windowId)) return Refuse(option, takes, text);
        // Kept as typed, beside the parsed number.
        result.options.windowIdText = text;
        return true;
    }
    bool End(OptionsVerdict verdict)
    {
        result.verdict = verdict;
        return false;
    }
    bool Unknown(bool spelt = true)
    {
        result.message = "unknown option " + EchoedArgument(argv[at]);
        // Without a parsed name (spelt is false) there is nothing to compare, so no suggestion is
        // made.
        const std::string closest = spelt ? ClosestOption(spelling.name) : "";
        if (!closest.empty()) result.message += " (did you mean --" + closest + "?)";
        return End(OptionsVerdict::UnknownOption);
    }
    // An option without a value: true once it is noted.
    bool Flag(bool& target, bool value = true)
    {
        // Callers with no flag of their own to set pass a throwaway target just for this check.
        if (spelling.joined != nullptr) return Refuse(Option() + " takes no value");
        target = value;
        return true;
    }
    // Like two modes, two display systems cannot both be meant.
    bool FlagBackend(ProgramBackend backend)
    {
        bool unused;
        if (!Flag(unused)) return false;
        const ProgramBackend given = result.options.backend;
        // Naming the same display system twice is refused as well.
        if (given != ProgramBackend::Automatic)
            return Refuse(Option() + " after " + (given == ProgramBackend::X11 ? "--x11" : "--wayland") +
                          ": one display system at a time");
        result.options.backend = backend;
        return true;
    }
    // The modes that only one backend has, asked of the other.
    void RefuseOtherBackendsMode()
    {
        const ProgramOptions& o = result.options;
        // Looked at once the whole command line is read, since --wayland may stand before or after
        // the mode.
        const bool x11Mode = o.mode == ProgramMode::Root || o.mode == ProgramMode::WindowId;
        if (o.backend == ProgramBackend::Wayland && x11Mode) {
            result.verdict = OptionsVerdict::RefusedValue;
            result.message = "--root and --window-id draw on X11 windows, not with --wayland";
        }
    }
    bool Clear(uint32_t cls)
    {
        bool unused;
        if (!Flag(unused)) {
            // Flag fails only on a joined value, so the pointer is not null here.
            const std::string value = spelling.joined;
            // The hint fits --clear alone: "--clear=no" gets it, "--no-clear=no" gets the plain
            // refusal.
            if (cls == 1 && (value == "no" || value == "off" || value == "false" || value == "0"))
                result.message += " (did you mean --no-clear?)";
            return false;
        }
        TakeSetting(kSettingFields[kClsSetting], cls);
        return true;
    }
    bool Config()
    {
        const std::string option = Option();  // before Value() moves on to the next argument
        const char* file = Value("a file name");
        if (file == nullptr) return false;
        if (*file == '\0') return Refuse(option, "a file name", file);
        result.options.configFile = file;
        // --config and --no-config undo each other, so the last one given counts.
        result.options.noConfig = false;
        return true;
    }
    bool NoConfig()
    {
        if (!Flag(result.options.noConfig)) return false;
        result.options.configFile.clear();
        return true;
    }
    bool FileYesNo(bool& yes)
    {
        // Only these two words, in lower case, are taken; the value must not be null, as a string
        // is made from it.
        const std::string yesNo = spelling.joined;
        if (yesNo != "yes" && yesNo != "no") return Refuse(spelling.name, "yes or no", spelling.joined);
        yes = yesNo == "yes";
        return true;
    }
    bool TakeLock(bool lock)
    {
        if (Take(kLockOrigin)) result.options.lockSession = lock;
        return true;
    }
    bool Lock(bool lock)
    {
        bool unused;
        // A joined value stops this before the setting or its origin is touched.
        return Flag(unused) && TakeLock(lock);
    }
    // A line of the settings file: a setting by its option's name, the clear flag as yes or
    // no, the idle timeout without its mode.
    bool FileLine()
    {
        const std::string& n = spelling.name;
        // Sets the timeout only; the mode stays as the command line chose it.
        if (n == "idle") return IdleSeconds();
        bool yes = false;
        // Has to be matched by itself, since NumericSettingNamed passes over this field.
        if (n == kSettingFields[kClsSetting].option) {
            if (!FileYesNo(yes)) return false;
            TakeSetting(kSettingFields[kClsSetting], yes ? 1 : 0);
            return true;
        }
        if (n == "lock") return FileYesNo(yes) && TakeLock(yes);
        if (const SettingField* field = NumericSettingNamed(n)) return Setting(*field);
        // Unknown() is no use here, as it reads argv, which a file line does not have.
        return Refuse("unknown setting " + EchoedArgument(n.c_str()));
    }
    bool ModeFlag(ProgramMode mode)
    {
        bool unused;
        return Flag(unused) && Mode(mode);
    }
    // False when the parse ends here: a verdict other than Run, or a bad value.
    // "--" ends the options; the program takes no other arguments.
    bool EndOfOptions()
    {
        // A final "--" ends the loop with the verdict still Run, so the options before it take
        // effect.
        if (at + 1 == argc) return false;
        result.message =
            "unexpected argument " + EchoedArgument(argv[at + 1]) + " after --: brimblet takes options only";
        return End(OptionsVerdict::UnknownOption);
    }
    bool Next()
    {
        // Has to come before SpellingOf, which finds no name in "--" and would make it an unknown
        // option.
        if (std::strcmp(argv[at], "--") == 0) return EndOfOptions();
        if (!SpellingOf(argv[at], spelling)) return Unknown(false);
        // Stays valid while the option is handled, since Value moves `at` but leaves the spelling
        // alone.
        const std::string& n = spelling.name;
        ProgramOptions& o = result.options;
        // Help and version stop the parse at once: what follows is not checked, but a bad option
        // before them is reported instead. The short form takes one dash only, so "--h" is
        // unknown.
        if (n == "help" || (n == "h" && argv[at][1] != '-')) return End(OptionsVerdict::Help);
        if (n == "version") return End(OptionsVerdict::Version);
        if (n == "window") return ModeFlag(ProgramMode::Window);
        if (n == "fullscreen") return ModeFlag(ProgramMode::FullScreen);
        if (n == "root") return ModeFlag(ProgramMode::Root);
        if (n == "window-id") return WindowId();
        if (n == "seed") {
            // A flag of its own, because 0 is a seed like any other and cannot mean that none was
            // given.
            o.seeded = true;
            return Number(0, kAnyNumber, o.seed);
        }
        if (n == "frames") {
            // Likewise, this tells "--frames 0" from no limit at all.
            o.frameLimited = true;
            return Number(0, kAnyNumber, o.frameLimit);
        }
        if (n == "fps") return Flag(o.showFps);
        if (n == "unpaced") return Flag(o.unpaced);
        if (n == "wayland") return FlagBackend(ProgramBackend::Wayland);
        if (n == "x11") return FlagBackend(ProgramBackend::X11);
        if (n == "idle") return Idle();
        if (n == "config") return Config();
        if (n == "no-config") return NoConfig();
        if (n == "settings") return Flag(o.printSettings);
        if (n == kSettingFields[kClsSetting].option) return Clear(1);
        if (n == "no-clear") return Clear(0);
        if (n == "lock") return Lock(true);
        if (n == "no-lock") return Lock(false);
        // The table's numeric settings need no branch of their own; a new row there is accepted
        // here by its option name.
        if (const SettingField* field = NumericSettingNamed(n)) return Setting(*field);
        return Unknown();
    }
};

}  // namespace

// At most 40 bytes of the text are echoed, between single quotes.
std::string EchoedArgument(const char* text) { return Echoed(text, 40, "'"); }

std::string EchoedPath(const std::string& path) { return Echoed(path.c_str(), kLongestEchoedPath, ""); }

bool ParseWindowId(const char* text, uint32_t& id)
{
    // Hex needs its prefix: "0x1F" is 31 and "1F" is refused. A leading zero alone changes
    // nothing, so "010" is ten.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ParseDigits(text + 2, 16, id);
    return ParseDecimal(text, id);
}

std::string NearestName(const std::string& name, const std::vector<std::string>& names)
{
    // Short names allow one edit and names from six characters on two, so that a short one does
    // not match something unrelated: "sed" finds "seed", and "fulscren" finds "fullscreen".
    const size_t allowed = name.size() < 6 ? 1 : 2;
    std::string nearest;
    // One more than allowed, so the strict comparison below lets in only near names and keeps the
    // first of equals; with none near, the result is "".
    size_t best = allowed + 1;
    for (const std::string& candidate : names) {
        const size_t distance = Distance(name, candidate);
        if (distance < best) {
            best = distance;
            nearest = candidate;
        }
    }
    return nearest;
}

OptionsResult ParseProgramOptions(int argc, const char* const* argv)
{
    // Starts at 1, past the program's name. The braces follow the order of Parser's fields, and
    // the last two keep their defaults for the command line.
    Parser parser = {argc, argv, 1, {}, false, {}};
    parser.result.verdict = OptionsVerdict::Run;
    ProgramOptions& o = parser.result.options;
    o = {};
    o.mode = ProgramMode::Window;
    o.settings = DefaultSettings();
    o.idleSeconds = kDefaultIdleSeconds;
    // No origin may begin as CommandLine, or Take would turn away the file's value for a setting
    // that was not typed.
    for (SettingOrigin& origin : o.origins) origin = {SettingSource::Default, 0};
    // The step here moves past the option, or past its value when Value has taken the next
    // argument.
    for (; parser.at < argc; ++parser.at)
        if (!parser.Next()) break;
    // Skipped after a refusal, help or version, whose verdict and message must stand.
    if (parser.result.verdict == OptionsVerdict::Run) parser.RefuseOtherBackendsMode();
    return parser.result;
}

bool ApplyFileSetting(ProgramOptions& options, const std::string& name, const char* value, uint32_t line,
                      std::string& why)
{
    // The value goes in as if joined on, so Value returns it without looking at the null argv; it
    // must not be null itself.
    Parser parser = {0, nullptr, 0, {name, value}, false, {}};
    parser.fromFile = true;
    parser.origin = {SettingSource::File, line};
    parser.result.verdict = OptionsVerdict::Run;
    // Works on a copy that is written back only on success, so a refused line leaves the caller's
    // options as they were. It also brings along the origins that Take checks.
    parser.result.options = options;
    if (!parser.FileLine()) {
        why = parser.result.message;
        return false;
    }
    options = parser.result.options;
    return true;
}

ProgramBackend ChooseBackend(const ProgramOptions& options, bool waylandDisplaySet)
{
    if (options.backend != ProgramBackend::Automatic) return options.backend;
    // These modes exist on X11 only, so they choose it even when a Wayland display is set.
    if (options.mode == ProgramMode::Root || options.mode == ProgramMode::WindowId) return ProgramBackend::X11;
    return waylandDisplaySet ? ProgramBackend::Wayland : ProgramBackend::X11;
}

std::string ProgramUsage(bool waylandBuilt)
{
    // Two texts because the shorter option list breaks its lines elsewhere; the rows below leave
    // out Wayland in the same way.
    std::string usage = waylandBuilt
                            ? "usage: brimblet [MODE] [--wayland | --x11] [settings] [--seed N] [--frames N]\n"
                              "                [--fps] [--unpaced] [--config FILE | --no-config] [--settings]\n"
                            : "usage: brimblet [MODE] [settings] [--seed N] [--frames N] [--fps] [--unpaced]\n"
                              "                [--config FILE | --no-config] [--settings]\n";
    usage +=
        "every option also with one dash (-fullscreen), a value also as --name=VALUE,\n"
        "and -- ends the options\n"
        "MODE, one at a time:\n";
    usage += UsageRow("--window",
                      "a window of its own, 1024x768 or the screen's size when smaller (the default); "
                      "q or Escape ends it");
    usage += UsageRow("--fullscreen", std::string("every screen of the display") +
                                          (waylandBuilt ? " (every output on Wayland)" : "") +
                                          "; a key, a click or pointer travel ends it");
    usage += UsageRow("--idle [SECONDS]",
                      "full screen as --fullscreen whenever the session has been idle that long (default: the "
                      "settings file's idle, else " +
                          std::to_string(kDefaultIdleSeconds) +
                          "); the idle time from MIT-SCREEN-SAVER on X11 (under GNOME from "
                          "GNOME's org.gnome.Mutter.IdleMonitor)" +
                          (waylandBuilt ? ", and on Wayland from ext-idle-notify-v1, else org_kde_kwin_idle, else "
                                          "GNOME's org.gnome.Mutter.IdleMonitor"
                                        : ""));
    usage += UsageRow("--root", "X11: the window in XSCREENSAVER_WINDOW, else the root window");
    usage += UsageRow("--window-id ID", "X11: the existing window ID (decimal or 0x-hex)");
    if (waylandBuilt)
        usage += "display system:\n" + UsageRow("--wayland, --x11",
                                                "Wayland or X11 (default: Wayland when WAYLAND_DISPLAY or "
                                                "WAYLAND_SOCKET is set, else X11; X11 also when that compositor "
                                                "cannot be reached and DISPLAY is set)");
    usage += "settings, also as name = value lines of ~/.config/brimblet/brimblet.conf:\n";
    // Names, ranges and defaults come from the table that the parser checks against, so the help
    // and the accepted values stay in step.
    for (const SettingField& field : kSettingFields) {
        // The clear flag takes no number and has its own row after the loop.
        if (&field == &kSettingFields[kClsSetting]) continue;
        const bool milliseconds = &field == &kSettingFields[kSpeedSetting];
        std::string description = field.label;
        // The label continues the row's text, so it begins in lower case. The cast matters:
        // tolower is undefined for a negative char.
        description[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(description[0])));
        description += ", " + Range(field.minimum, field.maximum) + " (default " + std::to_string(field.defaultValue) +
                       ")" + (milliseconds ? "; an interval below 10 ms is 10 ms" : "");
        usage += UsageRow("--" + std::string(field.option) + (milliseconds ? " MS" : " N"), description);
    }
    usage += UsageRow("--clear, --no-clear", "clear the window to black, or keep what it shows (default: clear)");
    usage +=
        UsageRow("--lock, --no-lock", "--idle: lock the session when input ends a show, through logind (default: no)");
    usage += "settings file:\n";
    usage += UsageRow("--config FILE", "read the settings from FILE instead");
    usage += UsageRow("--no-config", "read no settings file");
    usage += UsageRow("--settings", "print the settings in effect, where each came from, and the file");
    usage += "other options:\n";
    usage += UsageRow("--seed N", "the same flight on every run with the same N and window size");
    usage += UsageRow("--frames N", "end after N frames");
    usage += UsageRow("--fps", "print the frames per second reached on stderr once a second");
    usage += UsageRow("--unpaced", waylandBuilt ? "no frame interval, for measurements: on X11 frames as fast as "
                                                  "the server takes them, on Wayland steps as fast as they are "
                                                  "drawn, each frame the compositor takes showing the last"
                                                : "no frame interval, for measurements: frames as fast as the "
                                                  "server takes them");
    usage += UsageRow("--help, -h", "print this help");
    usage += UsageRow("--version", "print the version and the display systems built in");
    return usage;
}
