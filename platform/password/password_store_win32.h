// The password store of the verifier stand-in: the user's screen-saver password kept as a
// salted, iterated hash (PBKDF2-HMAC-SHA256 through the system's bcrypt), never in the
// clear, in one binary registry value per user. The verifier, the Control Panel applet and
// the command-line tool all prove and change the password through these functions.
//
// The record, REG_BINARY, 56 bytes, numbers little-endian:
//   0..3    format, 1
//   4..7    iteration count of PBKDF2
//   8..23   salt, 16 random bytes, fresh at every change
//   24..55  PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes, 32 bytes
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace password_store {

constexpr uint32_t kFormat = 1;
constexpr uint32_t kDefaultIterations = 600000;
// A stored count outside these bounds marks a damaged record (and never stalls a check).
constexpr uint32_t kMinIterations = 1000;
constexpr uint32_t kMaxIterations = 10000000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kKeyBytes = 32;
constexpr size_t kRecordBytes = 8 + kSaltBytes + kKeyBytes;
// The longest password the dialogs and the tool take, in UTF-16 units.
constexpr size_t kMaxPasswordChars = 256;

// Where a record lives: a key under a root and a value name.
struct Location {
    HKEY root;
    const wchar_t* subKey;
    const wchar_t* valueName;
};

// HKEY_CURRENT_USER\Software\Brimblet\Password, value "Verifier".
Location UserLocation();

struct Record {
    uint32_t iterations;
    uint8_t salt[kSaltBytes];
    uint8_t key[kKeyBytes];
};

// PBKDF2-HMAC-SHA256 of raw bytes; false when the system's crypto fails.
bool DeriveKeyBytes(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                    uint32_t iterations, uint8_t* key, size_t keyLength);
// The same of a password typed as UTF-16 text, taken as its UTF-8 bytes.
bool DeriveKey(const wchar_t* password, const uint8_t* salt, uint32_t iterations, uint8_t key[kKeyBytes]);

// Equal bytes, compared in time that does not depend on where they differ.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t length);

// A record for the password with a fresh random salt.
bool MakeRecord(const wchar_t* password, uint32_t iterations, Record* record);
void EncodeRecord(const Record& record, uint8_t bytes[kRecordBytes]);
// False for anything but a well-formed record of this format.
bool DecodeRecord(const uint8_t* bytes, size_t size, Record* record);

enum class StoreState {
    NoPassword,  // neither key nor value: no password is set
    Set,         // a well-formed record
    Damaged,     // a value that is no record, or one that cannot be read: nothing proves it
};
StoreState ReadRecord(const Location& location, Record* record);
bool WriteRecord(const Location& location, const Record& record);
// Removes the value; true also when there was none.
bool RemoveRecord(const Location& location);

enum class Proof {
    NoPasswordSet,  // any text will do
    Proved,
    Refused,        // a wrong password, or a damaged record
};
Proof ProvePassword(const Location& location, const wchar_t* password);

enum class Change {
    Changed,
    Removed,     // both new fields empty: the password is turned off
    OldRefused,  // a password is set and the old one given does not prove it
    Mismatch,    // the new password and its confirmation differ
    NotSaved,    // the crypto or the registry failed; the old state is kept
};
// The old password is needed only when one is set (or the record is damaged).
Change ChangePassword(const Location& location, const wchar_t* oldPassword, const wchar_t* newPassword,
                      const wchar_t* confirmation, uint32_t iterations = kDefaultIterations);

// Overwrites a buffer in a way the compiler does not drop.
void Wipe(void* buffer, size_t size);

}  // namespace password_store
