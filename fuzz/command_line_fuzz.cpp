// Any command line, checked against properties of the grammar rather than a second copy of
// it: the tail stays inside the text and nothing reads past the terminating NUL (the text
// sits in an exact-size buffer); the mode depends only on the first byte that is not a
// separator, whatever the separators before it, whatever its letter case and whatever
// follows it; an argument comes only with the modes that take one, and is what follows the
// letter once its spaces are skipped; a window handle is read from the leading digits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "saver/module_command_line.h"

namespace {

bool DoubleByteLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

void Check(bool condition)
{
    if (!condition) std::abort();
}

bool IsSeparator(char c) { return c == ' ' || c == '-' || c == '/'; }

bool TakesArgument(SaverMode mode) { return mode == SaverMode::Preview || mode == SaverMode::ChangePassword; }

// The decision for `text` in a buffer of its own size, the argument as an offset into it
// (-1 for none).
struct Decided {
    SaverMode mode;
    long argument;
};

Decided Decide(const std::string& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    const ModeDecision d = DecideMode(buffer.data());
    if (d.argument == nullptr) return {d.mode, -1};
    const long at = d.argument - buffer.data();
    Check(at >= 0 && at <= static_cast<long>(text.size()));
    return {d.mode, at};
}

// The bytes of `from` that the grammar treats as separators, as many as there are.
std::string SeparatorsFrom(const std::string& from)
{
    static const char kSeparators[] = {' ', '-', '/'};
    std::string out;
    for (char c : from) out += kSeparators[static_cast<unsigned char>(c) % 3];
    return out;
}

void CheckDecision(const std::string& tail, const std::string& other)
{
    const Decided d = Decide(tail);
    size_t first = 0;
    while (first < tail.size() && IsSeparator(tail[first])) ++first;

    // An argument comes with exactly the modes that take one: the text after the letter, its
    // spaces skipped.
    Check((d.argument >= 0) == TakesArgument(d.mode));
    if (d.argument >= 0) {
        Check(first < tail.size() && static_cast<size_t>(d.argument) > first);
        for (size_t i = first + 1; i < static_cast<size_t>(d.argument); i++) Check(tail[i] == ' ');
        const size_t at = static_cast<size_t>(d.argument);
        Check(at == tail.size() || tail[at] != ' ');
    }

    // Separators in front change nothing but where the argument sits.
    const std::string more = SeparatorsFrom(other.substr(0, 8));
    const Decided prefixed = Decide(more + tail);
    Check(prefixed.mode == d.mode);
    Check(prefixed.argument == (d.argument < 0 ? -1 : d.argument + static_cast<long>(more.size())));

    // Only the first other byte decides: anything after it leaves the mode as it is.
    const std::string cut = tail.substr(0, first + (first < tail.size() ? 1 : 0));
    Check(Decide(cut).mode == d.mode);
    if (first < tail.size()) Check(Decide(cut + other).mode == d.mode);

    // Its letter case does not matter.
    if (first < tail.size()) {
        std::string toggled = tail;
        const char c = toggled[first];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) toggled[first] = static_cast<char>(c ^ 0x20);
        Check(Decide(toggled).mode == d.mode);
    }

    // With nothing but separators the tail asks for the dialog without an owner, and that
    // mode comes from nothing else.
    Check((first == tail.size()) == (d.mode == SaverMode::ConfigureNoParent));
}

// Leading decimal digits, wrapping modulo 2^32: one more digit is ten times the value plus
// that digit, and what follows the digits is never read.
void CheckWindowHandle(const std::string& text)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    const uint32_t value = ParseWindowHandle(text.c_str());
    Check(value == ParseWindowHandle(text.substr(0, digits).c_str()));
    if (digits == 0) {
        Check(value == 0);
    } else {
        const uint32_t shorter = ParseWindowHandle(text.substr(0, digits - 1).c_str());
        Check(value == static_cast<uint32_t>(shorter * 10u + static_cast<uint32_t>(text[digits - 1] - '0')));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte picks the code page: single-byte, or one with double-byte characters.
    const LeadByteTest leadTest = (data[0] & 1) ? DoubleByteLead : nullptr;
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    const char* const begin = text.data();
    const char* const end = begin + text.size() - 1;  // the terminating NUL

    const char* tail = CommandTail(begin, leadTest);
    Check(tail >= begin && tail <= end);
    Check(*tail == '\0' || static_cast<unsigned char>(*tail) > 32);

    // The tail as the module sees it (up to an embedded NUL), and the rest of the input as
    // other text to put around it.
    const std::string tailText(tail);
    const std::string other(begin, static_cast<size_t>(end - begin));
    CheckDecision(tailText, other);
    const Decided d = Decide(tailText);
    if (d.argument >= 0) CheckWindowHandle(tailText.substr(static_cast<size_t>(d.argument)));
    CheckWindowHandle(tailText);
    return 0;
}
