// The password store: the hash against published PBKDF2-HMAC-SHA256 vectors, the record's
// bytes, and proving and changing a password in a registry key of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "password_store_win32.h"

using namespace password_store;

namespace {

// Gives two lowercase digits per byte, high half first, so 0x5a becomes "5a". Comparing such texts
// instead of raw arrays lets a failed expectation print both values.
std::string Hex(const uint8_t* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Hashing costs time by design; the tests use the smallest count the store accepts.
constexpr uint32_t kTestIterations = kMinIterations;

TEST(PasswordHash, MatchesPublishedPbkdf2HmacSha256Vectors)
{
    // RFC 7914, section 11: the first 32 bytes of its two PBKDF2-HMAC-SHA256 vectors.
    struct Vector {
        const char* password;
        const char* salt;
        uint32_t iterations;
        const char* key;
    };
    const Vector vectors[] = {
        {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
        {"Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
    };
    for (const Vector& v : vectors) {
        uint8_t key[32];
        // ASSERT rather than EXPECT: after a failed derivation the key array would hold no defined
        // value to compare.
        ASSERT_TRUE(DeriveKeyBytes(reinterpret_cast<const uint8_t*>(v.password), strlen(v.password),
                                   reinterpret_cast<const uint8_t*>(v.salt), strlen(v.salt), v.iterations, key,
                                   sizeof key));
        EXPECT_EQ(Hex(key, sizeof key), v.key) << v.password;
    }
}

TEST(PasswordHash, TypedTextIsHashedAsItsUtf8Bytes)
{
    // Letters outside ASCII and a character beyond the 16-bit range (a surrogate pair)
    // hash the same on every code page: the key below is PBKDF2 of the UTF-8 bytes.
    uint8_t salt[kSaltBytes];
    // A fixed salt of 0, 1, 2 and so on makes the result repeatable, so that it can be compared
    // with a key written down below.
    for (size_t i = 0; i < kSaltBytes; ++i) salt[i] = static_cast<uint8_t>(i);
    uint8_t key[kKeyBytes];
    ASSERT_TRUE(DeriveKey(L"p\u00e4ssw\u00f6rd \U0001F41D", salt, 1000, key));
    EXPECT_EQ(Hex(key, sizeof key), "36e9d0ef5155423fae10ff0461b391b8749ff5fb3c556cf8f22dfcbdea77a7c5");

    // One character over the limit is refused; substr(1) drops one, which leaves exactly
    // kMaxPasswordChars and must pass. The two checks together pin the limit as inclusive.
    const std::wstring tooLong(kMaxPasswordChars + 1, L'x');
    EXPECT_FALSE(DeriveKey(tooLong.c_str(), salt, 1000, key));
    EXPECT_TRUE(DeriveKey(tooLong.substr(1).c_str(), salt, 1000, key));
}

TEST(PasswordHash, SameBytesLooksAtEveryByte)
{
    const uint8_t a[4] = {1, 2, 3, 4};
    struct Case {
        uint8_t b[4];
        size_t length;
        bool same;
    };
    // The cases place the difference in the first byte, in the last, beyond the compared length,
    // and in the top bit alone: 0x83 against 3. A length of 0 compares nothing and so counts as
    // the same.
    const Case cases[] = {
        {{1, 2, 3, 4}, 4, true}, {{9, 2, 3, 4}, 4, false}, {{1, 2, 3, 5}, 4, false},
        {{1, 2, 3, 5}, 3, true}, {{0, 0, 0, 0}, 0, true},  {{1, 2, 0x83, 4}, 4, false},
    };
    for (const Case& c : cases) EXPECT_EQ(SameBytes(a, c.b, c.length), c.same) << Hex(c.b, 4) << " " << c.length;
}

TEST(PasswordRecord, RoundTripsAndRefusesAnythingElse)
{
    Record record;
    ASSERT_TRUE(MakeRecord(L"hive", kTestIterations, &record));
    uint8_t bytes[kRecordBytes];
    EncodeRecord(record, bytes);
    EXPECT_EQ(Hex(bytes, 8), "01000000e8030000");  // format 1, then 1000 iterations, little-endian

    Record decoded;
    ASSERT_TRUE(DecodeRecord(bytes, sizeof bytes, &decoded));
    EXPECT_EQ(decoded.iterations, kTestIterations);
    EXPECT_EQ(Hex(decoded.salt, kSaltBytes), Hex(record.salt, kSaltBytes));
    EXPECT_EQ(Hex(decoded.key, kKeyBytes), Hex(record.key, kKeyBytes));

    struct Damage {
        const char* what;
        size_t size;
        uint32_t format;
        uint32_t iterations;
    };
    // Each row spoils one thing and keeps the rest valid, so a refusal can have no other cause.
    // The iteration rows lie one step outside kMinIterations and kMaxIterations.
    const Damage damages[] = {
        {"one byte short", kRecordBytes - 1, kFormat, kTestIterations},
        {"one byte long", kRecordBytes + 1, kFormat, kTestIterations},
        {"another format", kRecordBytes, kFormat + 1, kTestIterations},
        {"too few iterations", kRecordBytes, kFormat, kMinIterations - 1},
        {"too many iterations", kRecordBytes, kFormat, kMaxIterations + 1},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> damaged(bytes, bytes + kRecordBytes);
        // The buffer holds one byte more than a record, so that the row "one byte long" can pass
        // its larger size without pointing past the end.
        damaged.resize(kRecordBytes + 1, 0);
        // Writes both numbers low byte first, as the record keeps them: 1000 is 0x3e8, which gives
        // the bytes e8 03 00 00 at offset 4.
        for (int i = 0; i < 4; ++i) {
            damaged[i] = static_cast<uint8_t>(d.format >> (8 * i));
            damaged[4 + i] = static_cast<uint8_t>(d.iterations >> (8 * i));
        }
        EXPECT_FALSE(DecodeRecord(damaged.data(), d.size, &decoded)) << d.what;
    }
    EXPECT_TRUE(DecodeRecord(bytes, sizeof bytes, &decoded));
}

// Password and iteration count are the same both times, so different keys can come from the salt
// alone. A repeated salt would give equal passwords equal records.
TEST(PasswordRecord, EverySetGetsAFreshSalt)
{
    Record first, second;
    ASSERT_TRUE(MakeRecord(L"hive", kTestIterations, &first));
    ASSERT_TRUE(MakeRecord(L"hive", kTestIterations, &second));
    EXPECT_NE(Hex(first.salt, kSaltBytes), Hex(second.salt, kSaltBytes));
    EXPECT_NE(Hex(first.key, kKeyBytes), Hex(second.key, kKeyBytes));
}

// A registry key of this test process's own, removed afterwards.
class PasswordStore : public ::testing::Test {
protected:
    // The process id in the path keeps test processes that run at the same time apart. Deleting
    // the tree first clears what an earlier process with the same id may have left.
    void SetUp() override
    {
        subKey_ = L"Software\\Brimblet\\PasswordTests\\" + std::to_wstring(GetCurrentProcessId());
        // Location keeps the bare pointer from c_str(), so subKey_ must be filled first and stay
        // unchanged while location_ is in use.
        location_ = Location{HKEY_CURRENT_USER, subKey_.c_str(), L"Verifier"};
        RegDeleteTreeW(HKEY_CURRENT_USER, subKey_.c_str());
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, subKey_.c_str()); }

    // Works while no password is set, since it passes an empty old one. A failed ASSERT leaves
    // this helper but not the test that called it.
    void Set(const wchar_t* password)
    {
        ASSERT_EQ(ChangePassword(location_, L"", password, password, kTestIterations), Change::Changed);
    }
    // Goes past the store straight to the registry, so that a test can plant a value of whatever
    // type and size it needs.
    void WriteRaw(DWORD type, const void* data, DWORD size)
    {
        HKEY key;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegSetValueExW(key, L"Verifier", 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
    // Returns an empty vector when the key or the value is absent, and also when the value exceeds
    // the 256-byte buffer, because the query then fails.
    std::vector<uint8_t> ReadRaw(DWORD* type)
    {
        std::vector<uint8_t> bytes(256);
        DWORD size = static_cast<DWORD>(bytes.size());
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
        if (RegQueryValueExW(key, L"Verifier", nullptr, type, bytes.data(), &size) != ERROR_SUCCESS) size = 0;
        RegCloseKey(key);
        bytes.resize(size);
        return bytes;
    }

    std::wstring subKey_;
    Location location_;
};

TEST_F(PasswordStore, WithoutAPasswordAnythingWill)
{
    Record record;
    EXPECT_EQ(ReadRecord(location_, &record), StoreState::NoPassword);  // not even the key
    for (const wchar_t* text : {L"", L"anything"}) EXPECT_EQ(ProvePassword(location_, text), Proof::NoPasswordSet);

    HKEY key;  // the key alone, without the value
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(ProvePassword(location_, L"anything"), Proof::NoPasswordSet);
    EXPECT_TRUE(RemoveRecord(location_));
}

TEST_F(PasswordStore, OnlyTheExactPasswordProvesIt)
{
    Set(L"Bumble bee 7");
    // These miss by letter case, a missing end, an extra digit or a trailing space, so neither
    // trimming nor a prefix or caseless comparison would go unnoticed.
    for (const wchar_t* wrong : {L"", L"bumble bee 7", L"Bumble bee", L"Bumble bee 77", L"Bumble bee 7 ", L"x"})
        EXPECT_EQ(ProvePassword(location_, wrong), Proof::Refused) << wrong;
    EXPECT_EQ(ProvePassword(location_, L"Bumble bee 7"), Proof::Proved);
}

TEST_F(PasswordStore, KeepsASaltedHashNeverTheText)
{
    const wchar_t password[] = L"Bumble bee 7";
    Set(password);
    DWORD type = 0;
    const std::vector<uint8_t> stored = ReadRaw(&type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_EQ(stored.size(), kRecordBytes);
    const std::string asBytes(stored.begin(), stored.end());
    // Leaves out the terminating null: 12 characters give 24 bytes. The first 12 of them, searched
    // for below, spell "Bumble" in UTF-16.
    const std::string utf16(reinterpret_cast<const char*>(password), sizeof password - sizeof(wchar_t));
    EXPECT_EQ(asBytes.find("Bumble"), std::string::npos);
    EXPECT_EQ(asBytes.find(utf16.substr(0, 12)), std::string::npos);

    Record record;
    ASSERT_EQ(ReadRecord(location_, &record), StoreState::Set);
    uint8_t key[kKeyBytes];
    ASSERT_TRUE(DeriveKey(password, record.salt, record.iterations, key));
    EXPECT_TRUE(SameBytes(key, record.key, kKeyBytes));  // the stored key is the password's, under its salt
}

TEST_F(PasswordStore, ADamagedRecordProvesNothingAndCannotBeChangedAway)
{
    Set(L"hive");
    DWORD type = 0;
    std::vector<uint8_t> good = ReadRaw(&type);
    struct Damage {
        const char* what;
        DWORD type;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> otherFormat = good;
    // The low byte of the format comes first in the record, so this turns format 1 into 9 and
    // leaves the rest intact.
    otherFormat[0] = 9;
    const Damage damages[] = {
        {"short", REG_BINARY, std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"long", REG_BINARY,
         [&] {
             auto d = good;
             d.push_back(0);
             return d;
         }()},
        {"another format", REG_BINARY, otherFormat},
        {"not binary", REG_SZ, good},
        {"empty", REG_BINARY, {}},
    };
    for (const Damage& d : damages) {
        WriteRaw(d.type, d.data.data(), static_cast<DWORD>(d.data.size()));
        Record record;
        EXPECT_EQ(ReadRecord(location_, &record), StoreState::Damaged) << d.what;
        EXPECT_EQ(ProvePassword(location_, L"hive"), Proof::Refused) << d.what;
        // Even the password that was set is refused here: a damaged record must not act like an
        // absent one, or spoiling the value would be enough to choose a new password.
        EXPECT_EQ(ChangePassword(location_, L"hive", L"new", L"new", kTestIterations), Change::OldRefused) << d.what;
    }
    EXPECT_TRUE(RemoveRecord(location_));  // the way out: remove the value
    EXPECT_EQ(ProvePassword(location_, L"x"), Proof::NoPasswordSet);
}

TEST_F(PasswordStore, ChangeAsksForTheOldPasswordOnlyWhenOneIsSet)
{
    struct Step {
        const wchar_t* oldPassword;
        const wchar_t* newPassword;
        const wchar_t* confirmation;
        Change result;
        const wchar_t* provedAfter;  // the password in force afterwards; null for none
    };
    // The steps build on one another: each starts from the password the previous one left. Even
    // removal asks for the old password, as the eighth step shows with "first" when "second" is in
    // force, and removing when nothing is set still reports Removed.
    const Step steps[] = {
        {L"", L"one", L"two", Change::Mismatch, nullptr},
        {L"ignored", L"first", L"first", Change::Changed, L"first"},  // nothing set: any old text
        {L"", L"second", L"second", Change::OldRefused, L"first"},
        {L"First", L"second", L"second", Change::OldRefused, L"first"},
        {L"first", L"second", L"Second", Change::Mismatch, L"first"},
        {L"first", L"second", L"", Change::Mismatch, L"first"},
        {L"first", L"second", L"second", Change::Changed, L"second"},
        {L"first", L"", L"", Change::OldRefused, L"second"},
        {L"second", L"", L"", Change::Removed, nullptr},
        {L"", L"", L"", Change::Removed, nullptr},
    };
    int n = 0;
    for (const Step& s : steps) {
        ++n;
        EXPECT_EQ(ChangePassword(location_, s.oldPassword, s.newPassword, s.confirmation, kTestIterations), s.result)
            << "step " << n;
        if (s.provedAfter == nullptr) {
            EXPECT_EQ(ProvePassword(location_, L"first"), Proof::NoPasswordSet) << "step " << n;
        } else {
            EXPECT_EQ(ProvePassword(location_, s.provedAfter), Proof::Proved) << "step " << n;
        }
    }
}

}  // namespace
