// The password store: hashing through bcrypt, the record's bytes, the registry value, and
// the decisions of proving and changing a password.
#include "password_store_win32.h"

#include <bcrypt.h>

#include <cwchar>

namespace password_store {

namespace {

const wchar_t kUserSubKey[] = L"Software\\Brimblet\\Password";
const wchar_t kUserValue[] = L"Verifier";

// Least significant byte first whatever the machine's own order, so 0x00010203 is stored as 03 02
// 01 00.
void PutLe32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t* at)
{
    // The top byte is widened to unsigned before its shift: as a promoted int, a value of 0x80 or
    // more would not fit below the sign bit.
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

bool IsEmpty(const wchar_t* text) { return text == nullptr || text[0] == L'\0'; }

// A record's key against the one a password derives with the record's salt and count.
bool Matches(const Record& record, const wchar_t* password)
{
    uint8_t key[kKeyBytes];
    // A failed derivation, such as for a null or overlong password, counts as no match, and the
    // short circuit keeps the unfilled key from being compared.
    const bool same = DeriveKey(password, record.salt, record.iterations, key) && SameBytes(key, record.key, kKeyBytes);
    Wipe(key, sizeof key);
    return same;
}

}  // namespace

Location UserLocation() { return Location{HKEY_CURRENT_USER, kUserSubKey, kUserValue}; }

// Unlike a plain memset, SecureZeroMemory is not optimised away when the buffer is never read
// again.
void Wipe(void* buffer, size_t size) { SecureZeroMemory(buffer, size); }

// PBKDF2 over HMAC-SHA-256. The provider has to be opened with the HMAC flag for this call, and
// the key may be used only when the result is true.
bool DeriveKeyBytes(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                    uint32_t iterations, uint8_t* key, size_t keyLength)
{
    BCRYPT_ALG_HANDLE hmac = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&hmac, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                    BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return false;
    uint8_t none = 0;  // an empty password still needs a readable address
    const NTSTATUS status = BCryptDeriveKeyPBKDF2(
        hmac, const_cast<PUCHAR>(passwordLength ? password : &none), static_cast<ULONG>(passwordLength),
        const_cast<PUCHAR>(salt), static_cast<ULONG>(saltLength), iterations, key, static_cast<ULONG>(keyLength), 0);
    BCryptCloseAlgorithmProvider(hmac, 0);
    return BCRYPT_SUCCESS(status);
}

bool DeriveKey(const wchar_t* password, const uint8_t* salt, uint32_t iterations, uint8_t key[kKeyBytes])
{
    // The limit counts UTF-16 units and is checked before converting, which is what guarantees
    // that the buffer below is large enough.
    if (password == nullptr || std::wcslen(password) > kMaxPasswordChars) return false;
    // At most three UTF-8 bytes for each UTF-16 unit, and the terminating zero.
    char utf8[kMaxPasswordChars * 3 + 1];
    // With length -1 the terminating zero is converted and counted too: "abc" gives 4, of which 3
    // bytes are hashed. An empty password gives 1, so 0 can only mean failure.
    const int written = WideCharToMultiByte(CP_UTF8, 0, password, -1, utf8, sizeof utf8, nullptr, nullptr);
    bool derived = false;
    if (written > 0)
        derived = DeriveKeyBytes(reinterpret_cast<const uint8_t*>(utf8), static_cast<size_t>(written - 1), salt,
                                 kSaltBytes, iterations, key, kKeyBytes);
    Wipe(utf8, sizeof utf8);
    return derived;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, size_t length)
{
    // Every byte is looked at, whatever came before; volatile keeps the compiler from
    // turning the loop into an early exit.
    volatile uint8_t difference = 0;
    // Differing bits accumulate and are never cleared: 0x5A against 0x5B leaves 1 set, whatever
    // the later bytes hold.
    for (size_t i = 0; i < length; ++i) difference = difference | (a[i] ^ b[i]);
    return difference == 0;
}

bool MakeRecord(const wchar_t* password, uint32_t iterations, Record* record)
{
    // The count must lie between kMinIterations and kMaxIterations, or DecodeRecord will reject
    // the stored result. On failure the record is only partly filled and must not be written.
    record->iterations = iterations;
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, record->salt, kSaltBytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return false;
    return DeriveKey(password, record->salt, iterations, record->key);
}

void EncodeRecord(const Record& record, uint8_t bytes[kRecordBytes])
{
    // Layout: format at 0, iterations at 4, salt from 8, then the key directly after it.
    // DecodeRecord reads the same offsets, so the two must change together.
    PutLe32(bytes, kFormat);
    PutLe32(bytes + 4, record.iterations);
    for (size_t i = 0; i < kSaltBytes; ++i) bytes[8 + i] = record.salt[i];
    for (size_t i = 0; i < kKeyBytes; ++i) bytes[8 + kSaltBytes + i] = record.key[i];
}

bool DecodeRecord(const uint8_t* bytes, size_t size, Record* record)
{
    // The size is tested first, so no field is read from a short value. The record stays untouched
    // until every check has passed.
    if (size != kRecordBytes || GetLe32(bytes) != kFormat) return false;
    const uint32_t iterations = GetLe32(bytes + 4);
    if (iterations < kMinIterations || iterations > kMaxIterations) return false;
    record->iterations = iterations;
    for (size_t i = 0; i < kSaltBytes; ++i) record->salt[i] = bytes[8 + i];
    for (size_t i = 0; i < kKeyBytes; ++i) record->key[i] = bytes[8 + kSaltBytes + i];
    return true;
}

// Only a missing key or value means that no password is set. Any other failure is Damaged, which
// callers refuse, so an unreadable record never passes for an absent one. The record is filled
// only for Set.
StoreState ReadRecord(const Location& location, Record* record)
{
    HKEY key;
    LONG status = RegOpenKeyExW(location.root, location.subKey, 0, KEY_QUERY_VALUE, &key);
    if (status == ERROR_FILE_NOT_FOUND) return StoreState::NoPassword;
    if (status != ERROR_SUCCESS) return StoreState::Damaged;
    uint8_t bytes[kRecordBytes + 1];  // one more, so a longer value shows as one
    // The size goes in as the buffer's capacity and comes back as the value's length. One byte too
    // many fails in DecodeRecord; anything longer already fails the query.
    DWORD type = 0, size = sizeof bytes;
    status = RegQueryValueExW(key, location.valueName, nullptr, &type, bytes, &size);
    RegCloseKey(key);
    if (status == ERROR_FILE_NOT_FOUND) return StoreState::NoPassword;
    if (status != ERROR_SUCCESS || type != REG_BINARY || !DecodeRecord(bytes, size, record))
        return StoreState::Damaged;
    return StoreState::Set;
}

bool WriteRecord(const Location& location, const Record& record)
{
    HKEY key;
    if (RegCreateKeyExW(location.root, location.subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    uint8_t bytes[kRecordBytes];
    EncodeRecord(record, bytes);
    const LONG status = RegSetValueExW(key, location.valueName, 0, REG_BINARY, bytes, sizeof bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool RemoveRecord(const Location& location)
{
    HKEY key;
    LONG status = RegOpenKeyExW(location.root, location.subKey, 0, KEY_SET_VALUE, &key);
    // A missing key, like a missing value below, counts as success, so removing twice is harmless.
    // The key itself is left in place.
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) return false;
    status = RegDeleteValueW(key, location.valueName);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

Proof ProvePassword(const Location& location, const wchar_t* password)
{
    Record record;
    switch (ReadRecord(location, &record)) {
    case StoreState::NoPassword: return Proof::NoPasswordSet;
    case StoreState::Damaged: return Proof::Refused;
    case StoreState::Set: break;
    }
    return Matches(record, password) ? Proof::Proved : Proof::Refused;
}

// The confirmation is compared before the registry is read or anything is hashed, so a mismatch is
// reported even when the old password is wrong too. Nothing is written or removed until the old
// password has been proved.
Change ChangePassword(const Location& location, const wchar_t* oldPassword, const wchar_t* newPassword,
                      const wchar_t* confirmation, uint32_t iterations)
{
    const wchar_t* fresh = IsEmpty(newPassword) ? L"" : newPassword;
    const wchar_t* again = IsEmpty(confirmation) ? L"" : confirmation;
    if (std::wcscmp(fresh, again) != 0) return Change::Mismatch;
    Record record;
    const StoreState state = ReadRecord(location, &record);
    if (state == StoreState::Damaged) return Change::OldRefused;
    // The old password matters only when one is set; otherwise whatever was passed is ignored.
    if (state == StoreState::Set && !Matches(record, IsEmpty(oldPassword) ? L"" : oldPassword))
        return Change::OldRefused;

    // An empty new password asks for removal, and with none set this still answers Removed.
    if (fresh[0] == L'\0') return RemoveRecord(location) ? Change::Removed : Change::NotSaved;
    Record made;
    // The short circuit keeps a record without a derived key from being written, so an overlong
    // new password ends as NotSaved with the old record intact.
    const bool saved = MakeRecord(fresh, iterations, &made) && WriteRecord(location, made);
    Wipe(&made, sizeof made);
    return saved ? Change::Changed : Change::NotSaved;
}

}  // namespace password_store
