// The command tail and the walk to the mode letter.
#include "saver/module_command_line.h"

namespace {

// Plain char may be signed: without the cast, a byte of 0x80 or more could turn negative and end
// an unquoted path early.
inline unsigned char ByteAt(const char* p) { return static_cast<unsigned char>(*p); }

const char* SkipSpaces(const char* p)
{
    while (*p == ' ') ++p;
    return p;
}

}  // namespace

const char* CommandTail(const char* commandLine, LeadByteTest isLeadByte)
{
    const char* p = commandLine;
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') {
            // The check of p[1] keeps a lead byte at the very end from carrying p past the
            // terminator.
            if (isLeadByte != nullptr && isLeadByte(ByteAt(p)) && p[1] != '\0') ++p;
            ++p;
        }
        // An unclosed quote has left p on the terminator, so the tail is empty.
        if (*p == '"') ++p;
    } else {
        while (ByteAt(p) > 32) ++p;
    }
    while (ByteAt(p) >= 1 && ByteAt(p) <= 32) ++p;
    return p;
}

ModeDecision DecideMode(const char* tail)
{
    const char* p = tail;
    while (*p == ' ' || *p == '-' || *p == '/') ++p;
    switch (*p) {
    case '\0': return {SaverMode::ConfigureNoParent, nullptr};
    case 'C':
    case 'c': return {SaverMode::ConfigureForeground, nullptr};
    case 'S':
    case 's': return {SaverMode::FullScreen, nullptr};
    case 'P':
    case 'p':
    case 'L':
    // Both "/p 1234" and "-P1234" yield "1234", a pointer into tail, which must outlive the
    // decision.
    case 'l': return {SaverMode::Preview, SkipSpaces(p + 1)};
    case 'A':
    case 'a': return {SaverMode::ChangePassword, SkipSpaces(p + 1)};
    default: return {SaverMode::Refused, nullptr};
    }
}

uint32_t ParseWindowHandle(const char* text)
{
    uint32_t value = 0;
    // Unsigned arithmetic makes the wrap well defined: "4294967297" gives 1, and "12x" gives 12.
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
    return value;
}
