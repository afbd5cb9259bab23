// The password components against counting fakes of the system: when the verifier is
// loaded, how the saver-running switch follows it, the password changer's arguments, and
// that both libraries are asked for by their full path in the system directory only.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell_state_win32.h"
#include "shell/system_calls_win32.h"

namespace {

HMODULE const kFakeLibrary = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x51500000));
HKEY const kFakeDesktopKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x4E0));

struct Components {
    // The registry.
    bool keyOpens = true;
    bool hasValue = true;
    std::vector<BYTE> value = {1, 0, 0, 0};
    // The libraries.
    std::string systemDirectory = "C:\\windows\\system32";
    bool libraryPresent = true;
    bool entryPresent = true;
    // What was asked of them.
    int keyOpenings = 0, keyClosings = 0;
    std::vector<std::string> openedKeys, queriedValues, loadedPaths, lookedUp;
    int frees = 0;
    std::vector<UINT> saverRunning;  // the new state of every switch
    UINT switchAction = 0, switchFlags = 99;
    bool switchScratch = false;
    BOOL switchResult = TRUE;
    // The changer's calls.
    int changes = 0;
    std::string provider;
    HWND changeParent = nullptr;
    DWORD reserved1 = 99, reserved2 = 99;
};
Components fake;

BOOL WINAPI FakeVerifier(HWND) { return TRUE; }

DWORD WINAPI FakeChanger(LPCSTR provider, HWND parent, DWORD reserved1, DWORD reserved2)
{
    ++fake.changes;
    fake.provider = provider;
    fake.changeParent = parent;
    fake.reserved1 = reserved1;
    fake.reserved2 = reserved2;
    return 0;
}

HMODULE WINAPI FakeLoadLibrary(LPCSTR path)
{
    fake.loadedPaths.push_back(path);
    return fake.libraryPresent ? kFakeLibrary : nullptr;
}
FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name)
{
    fake.lookedUp.push_back(name);
    if (module != kFakeLibrary || !fake.entryPresent) return nullptr;
    const std::string entry = name;
    if (entry == "VerifyScreenSavePwd") return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(FakeVerifier));
    if (entry == "PwdChangePasswordA") return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(FakeChanger));
    return nullptr;
}
BOOL WINAPI FakeFreeLibrary(HMODULE module)
{
    EXPECT_EQ(module, kFakeLibrary);
    ++fake.frees;
    return TRUE;
}
UINT WINAPI FakeSystemDirectory(LPSTR buffer, UINT size)
{
    const UINT length = static_cast<UINT>(fake.systemDirectory.size());
    if (length + 1 > size) return length + 1;  // the size it would need
    memcpy(buffer, fake.systemDirectory.c_str(), length + 1);
    return length;
}
LONG WINAPI FakeRegOpenKey(HKEY root, LPCSTR subKey, PHKEY key)
{
    ++fake.keyOpenings;
    EXPECT_EQ(root, HKEY_CURRENT_USER);
    fake.openedKeys.push_back(subKey);
    if (!fake.keyOpens) return ERROR_FILE_NOT_FOUND;
    *key = kFakeDesktopKey;
    return ERROR_SUCCESS;
}
LONG WINAPI FakeRegQueryValueEx(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
    EXPECT_EQ(key, kFakeDesktopKey);
    fake.queriedValues.push_back(name);
    if (!fake.hasValue) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = REG_DWORD;
    if (fake.value.size() > *size) {
        *size = static_cast<DWORD>(fake.value.size());
        return ERROR_MORE_DATA;
    }
    memcpy(data, fake.value.data(), fake.value.size());
    *size = static_cast<DWORD>(fake.value.size());
    return ERROR_SUCCESS;
}
LONG WINAPI FakeRegCloseKey(HKEY key)
{
    EXPECT_EQ(key, kFakeDesktopKey);
    ++fake.keyClosings;
    return ERROR_SUCCESS;
}
BOOL WINAPI FakeSystemParametersInfo(UINT action, UINT parameter, PVOID data, UINT flags)
{
    fake.switchAction = action;
    fake.switchFlags = flags;
    fake.switchScratch = data != nullptr;
    if (action == SPI_SCREENSAVERRUNNING) fake.saverRunning.push_back(parameter);
    return fake.switchResult;
}

// The library calls and switches made so far: nothing at all when this is zero.
size_t Touches()
{
    return fake.keyOpenings + fake.loadedPaths.size() + fake.lookedUp.size() + fake.frees + fake.saverRunning.size();
}

class PasswordComponents : public ::testing::Test {
protected:
    void SetUp() override
    {
        shellState = InitialShellState();
        fake = Components();
        systemCalls = RealSystemCalls();
        systemCalls.loadLibrary = FakeLoadLibrary;
        systemCalls.getProcAddress = FakeGetProcAddress;
        systemCalls.freeLibrary = FakeFreeLibrary;
        systemCalls.getSystemDirectory = FakeSystemDirectory;
        systemCalls.regOpenKey = FakeRegOpenKey;
        systemCalls.regQueryValueEx = FakeRegQueryValueEx;
        systemCalls.regCloseKey = FakeRegCloseKey;
        systemCalls.systemParametersInfo = FakeSystemParametersInfo;
    }
    void TearDown() override
    {
        systemCalls = RealSystemCalls();
        shellState = InitialShellState();
    }
};

TEST_F(PasswordComponents, LoadsTheVerifierOnlyWhenTheSettingAsksAndTheEntryIsThere)
{
    struct Case {
        const char* what;
        bool keyOpens, hasValue;
        std::vector<BYTE> value;
        bool libraryPresent, entryPresent;
        bool loads;     // PASSWORD.CPL is asked for
        bool verifier;  // and stays loaded with its entry
    };
    const Case cases[] = {
        {"the key cannot be opened", false, true, {1, 0, 0, 0}, true, true, false, false},
        {"no value", true, false, {}, true, true, false, false},
        {"the value 0", true, true, {0, 0, 0, 0}, true, true, false, false},
        {"a value too long for 4 bytes", true, true, {1, 0, 0, 0, 0}, true, true, false, false},
        {"two zero bytes", true, true, {0, 0}, true, true, false, false},
        {"one byte 1", true, true, {1}, true, true, true, true},
        {"only the high byte set", true, true, {0, 0, 0, 0x80}, true, true, true, true},
        {"the value 1", true, true, {1, 0, 0, 0}, true, true, true, true},
        {"the library without the entry", true, true, {1, 0, 0, 0}, true, false, true, false},
        {"no library", true, true, {1, 0, 0, 0}, false, true, true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        fake.keyOpens = c.keyOpens;
        fake.hasValue = c.hasValue;
        fake.value = c.value;
        fake.libraryPresent = c.libraryPresent;
        fake.entryPresent = c.entryPresent;

        LoadPasswordVerifier();

        EXPECT_EQ(fake.openedKeys, std::vector<std::string>{"Control Panel\\Desktop"}) << c.what;
        EXPECT_EQ(fake.keyClosings, c.keyOpens ? 1 : 0) << c.what;
        if (c.keyOpens) {
            EXPECT_EQ(fake.queriedValues, std::vector<std::string>{"ScreenSaveUsePassword"}) << c.what;
        }
        EXPECT_EQ(fake.loadedPaths.size(), c.loads ? 1u : 0u) << c.what;
        if (c.verifier) {
            EXPECT_EQ(shellState.passwordLibrary, kFakeLibrary) << c.what;
            EXPECT_EQ(shellState.verifyPassword, FakeVerifier) << c.what;
            EXPECT_EQ(fake.saverRunning, std::vector<UINT>{1}) << c.what;
            EXPECT_EQ(fake.frees, 0) << c.what;
        } else {
            EXPECT_EQ(shellState.passwordLibrary, nullptr) << c.what;
            EXPECT_EQ(shellState.verifyPassword, nullptr) << c.what;
            EXPECT_TRUE(fake.saverRunning.empty()) << c.what << ": the saver-running state is never touched";
            // A library that loaded is given back at once; one that did not is not freed.
            EXPECT_EQ(fake.frees, c.loads && c.libraryPresent ? 1 : 0) << c.what;
        }
    }
}

TEST_F(PasswordComponents, BothLibrariesComeFromTheSystemDirectoryOnly)
{
    LoadPasswordVerifier();
    ChangePassword(nullptr);
    EXPECT_EQ(fake.loadedPaths,
              (std::vector<std::string>{"C:\\windows\\system32\\PASSWORD.CPL", "C:\\windows\\system32\\MPR.DLL"}));

    // Without a usable system directory nothing is loaded, and never by the bare name.
    for (const std::string& directory : {std::string(), std::string(MAX_PATH - 5, 'd')}) {
        SetUp();
        fake.systemDirectory = directory;
        LoadPasswordVerifier();
        ChangePassword(nullptr);
        EXPECT_TRUE(fake.loadedPaths.empty()) << directory.size() << " characters";
        EXPECT_EQ(shellState.verifyPassword, nullptr);
        EXPECT_EQ(fake.changes, 0);
    }
}

TEST_F(PasswordComponents, TheSaverRunningSwitchFollowsTheVerifier)
{
    LoadPasswordVerifier();
    EXPECT_EQ(fake.saverRunning, std::vector<UINT>{1});
    UnloadPasswordVerifier();
    EXPECT_EQ(fake.saverRunning, (std::vector<UINT>{1, 0}));
    EXPECT_EQ(fake.frees, 1);
    EXPECT_EQ(shellState.passwordLibrary, nullptr);
    EXPECT_EQ(shellState.verifyPassword, nullptr);

    UnloadPasswordVerifier();  // nothing loaded any more
    EXPECT_EQ(fake.saverRunning, (std::vector<UINT>{1, 0}));
    EXPECT_EQ(fake.frees, 1);

    // A second load while loaded passes through "not loaded": off, then on again.
    LoadPasswordVerifier();
    LoadPasswordVerifier();
    EXPECT_EQ(fake.saverRunning, (std::vector<UINT>{1, 0, 1, 0, 1}));
    EXPECT_EQ(fake.frees, 2);
    EXPECT_EQ(fake.loadedPaths.size(), 3u);
    EXPECT_EQ(shellState.verifyPassword, FakeVerifier);
}

TEST_F(PasswordComponents, UnloadingWithNothingLoadedTouchesNothing)
{
    UnloadPasswordVerifier();
    EXPECT_EQ(Touches(), 0u);
    // Nor after a load that found no verifier.
    fake.entryPresent = false;
    LoadPasswordVerifier();
    const size_t before = Touches();
    UnloadPasswordVerifier();
    EXPECT_EQ(Touches(), before);
}

TEST_F(PasswordComponents, SetSaverRunningIsTheSystemSwitchAndPassesItsResultOn)
{
    for (BOOL result : {TRUE, FALSE}) {
        for (int32_t running : {1, 0}) {
            fake.switchResult = result;
            EXPECT_EQ(SetSaverRunning(running), result);
            EXPECT_EQ(fake.switchAction, static_cast<UINT>(SPI_SCREENSAVERRUNNING));
            EXPECT_EQ(fake.saverRunning.back(), static_cast<UINT>(running));
            EXPECT_TRUE(fake.switchScratch);
            EXPECT_EQ(fake.switchFlags, 0u);
        }
    }
}

TEST_F(PasswordComponents, ChangePasswordHandsTheSaverProviderToTheSystemChanger)
{
    HWND const someWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10042));
    for (HWND parent : {someWindow, static_cast<HWND>(nullptr)}) {
        SetUp();
        ChangePassword(parent);
        EXPECT_EQ(fake.lookedUp, std::vector<std::string>{"PwdChangePasswordA"});
        EXPECT_EQ(fake.changes, 1);
        EXPECT_EQ(fake.provider, "SCRSAVE");
        EXPECT_EQ(fake.changeParent, parent);
        EXPECT_EQ(fake.reserved1, 0u);
        EXPECT_EQ(fake.reserved2, 0u);
        EXPECT_EQ(fake.frees, 1);
        EXPECT_TRUE(fake.saverRunning.empty());
    }

    SetUp();
    fake.entryPresent = false;  // loaded and freed, nothing else
    ChangePassword(someWindow);
    EXPECT_EQ(fake.changes, 0);
    EXPECT_EQ(fake.frees, 1);

    SetUp();
    fake.libraryPresent = false;
    ChangePassword(someWindow);
    EXPECT_EQ(fake.lookedUp.size(), 0u);
    EXPECT_EQ(fake.frees, 0);
}

}  // namespace
