// brimblet-password: the password store of the stand-in from a command line, for setting
// up a Wine prefix and for tests. A password is read from standard input (one line, UTF-8),
// never from the command line, and is never printed.
//
//   brimblet-password set     sets the password, replacing any old one without asking
//   brimblet-password check   prints "proved", "refused" or "none"; exit 0 only for proved
//   brimblet-password clear   removes the password
//   brimblet-password status  prints "none", "set iterations=N" or "damaged"
//
// Exit status: 0 on success, 1 when the action failed or the password was refused, 2 on
// a bad command line or unreadable input.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "password_store_win32.h"

using namespace password_store;

namespace {

// The password from standard input as UTF-16: the bytes up to the end of input, without
// one line ending. False for invalid UTF-8 or a password longer than the store takes.
bool ReadPassword(wchar_t (&password)[kMaxPasswordChars + 1])
{
    char bytes[kMaxPasswordChars * 3 + 3];
    _setmode(_fileno(stdin), _O_BINARY);
    size_t length = std::fread(bytes, 1, sizeof bytes, stdin);
    bool ok = length < sizeof bytes;
    if (length > 0 && bytes[length - 1] == '\n') --length;
    if (length > 0 && bytes[length - 1] == '\r') --length;
    int units = 0;
    if (ok && length > 0) {
        units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length), password,
                                    static_cast<int>(kMaxPasswordChars));
        ok = units > 0;
    }
    password[ok ? units : 0] = L'\0';
    Wipe(bytes, sizeof bytes);
    return ok;
}

int Usage()
{
    std::fputs("usage: brimblet-password set|check|clear|status  (a password comes on standard input)\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return Usage();
    const char* command = argv[1];
    const Location location = UserLocation();

    if (std::strcmp(command, "status") == 0) {
        Record record;
        switch (ReadRecord(location, &record)) {
        case StoreState::NoPassword: std::puts("none"); break;
        case StoreState::Set: std::printf("set iterations=%lu\n", static_cast<unsigned long>(record.iterations)); break;
        case StoreState::Damaged: std::puts("damaged"); break;
        }
        return 0;
    }
    if (std::strcmp(command, "clear") == 0) return RemoveRecord(location) ? 0 : 1;
    if (std::strcmp(command, "set") != 0 && std::strcmp(command, "check") != 0) return Usage();

    wchar_t password[kMaxPasswordChars + 1];
    if (!ReadPassword(password)) {
        std::fputs("brimblet-password: the password must be valid UTF-8 of at most 256 characters\n", stderr);
        return 2;
    }
    int status;
    if (std::strcmp(command, "set") == 0) {
        Record record;
        if (password[0] == L'\0') {
            std::fputs("brimblet-password: an empty password; use clear to remove the password\n", stderr);
            status = 2;
        } else {
            status = MakeRecord(password, kDefaultIterations, &record) && WriteRecord(location, record) ? 0 : 1;
            Wipe(&record, sizeof record);
        }
    } else {
        const Proof proof = ProvePassword(location, password);
        std::puts(proof == Proof::Proved ? "proved" : proof == Proof::Refused ? "refused" : "none");
        status = proof == Proof::Proved ? 0 : 1;
    }
    Wipe(password, sizeof password);
    return status;
}
