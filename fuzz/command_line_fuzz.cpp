// Any command line: the tail stays inside the text, the decision is one of the grammar's
// rows, and nothing reads past the terminating NUL (the text sits in an exact-size buffer).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "saver/module_command_line.h"

namespace {

bool DoubleByteLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

void Check(bool condition)
{
    if (!condition) std::abort();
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

    const ModeDecision decision = DecideMode(tail);
    const char* p = tail;
    while (*p == ' ' || *p == '-' || *p == '/') ++p;
    SaverMode expected = SaverMode::Refused;
    switch (*p) {
    case '\0': expected = SaverMode::ConfigureNoParent; break;
    case 'c': case 'C': expected = SaverMode::ConfigureForeground; break;
    case 's': case 'S': expected = SaverMode::FullScreen; break;
    case 'p': case 'P': case 'l': case 'L': expected = SaverMode::Preview; break;
    case 'a': case 'A': expected = SaverMode::ChangePassword; break;
    default: break;
    }
    Check(decision.mode == expected);
    const bool takesArgument = expected == SaverMode::Preview || expected == SaverMode::ChangePassword;
    Check((decision.argument != nullptr) == takesArgument);
    if (takesArgument) {
        Check(decision.argument > p && decision.argument <= end);
        Check(*decision.argument != ' ');
        (void)ParseWindowHandle(decision.argument);
    }
    (void)ParseWindowHandle(tail);
    return 0;
}
