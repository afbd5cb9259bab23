// The password components against counting fakes of the system: when the verifier is
// loaded, how the saver-running switch follows it, the password changer's arguments, and
// that both libraries are asked for by their full path in the system directory only.
#include "shell_test_support.h"

#include <string>
#include <vector>

#include "win32/password.h"

namespace {

// The loaded verifier is the fake library's entry.
bool HoldsFakeVerifier()
{
    if (!VerifierLoaded()) return false;
    const int before = fakeSystem.verifierCalls;
    VerifyPassword(nullptr);
    return fakeSystem.verifierCalls == before + 1;
}

// The library calls and switches made so far: nothing at all when this is zero.
size_t Touches()
{
    const FakeSystem& f = fakeSystem;
    return f.keyOpenings + f.loadedPaths.size() + f.lookedUp.size() + f.frees + f.saverRunning.size();
}

class PasswordComponents : public ::testing::Test {
protected:
    // Also between the cases of one test: nothing loaded, fresh fakes, a desktop key to open.
    void SetUp() override
    {
        UnloadPasswordVerifier();
        UseFakeSystem();
        fakeSystem.desktopKeyOpens = true;
    }
    void TearDown() override
    {
        UnloadPasswordVerifier();
        UseRealSystem();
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
        fakeSystem.desktopKeyOpens = c.keyOpens;
        fakeSystem.hasPasswordValue = c.hasValue;
        fakeSystem.passwordValue = c.value;
        fakeSystem.libraryPresent = c.libraryPresent;
        fakeSystem.entryPresent = c.entryPresent;

        LoadPasswordVerifier();

        EXPECT_EQ(fakeSystem.openedKeys, std::vector<std::string>{"Control Panel\\Desktop"}) << c.what;
        EXPECT_EQ(fakeSystem.keyClosings, c.keyOpens ? 1 : 0) << c.what;
        if (c.keyOpens) {
            EXPECT_EQ(fakeSystem.queriedValues, std::vector<std::string>{"ScreenSaveUsePassword"}) << c.what;
        }
        EXPECT_EQ(fakeSystem.loadedPaths.size(), c.loads ? 1u : 0u) << c.what;
        if (c.verifier) {
            EXPECT_TRUE(HoldsFakeVerifier()) << c.what;
            EXPECT_EQ(fakeSystem.saverRunning, std::vector<UINT>{1}) << c.what;
            EXPECT_EQ(fakeSystem.frees, 0) << c.what;
        } else {
            EXPECT_FALSE(VerifierLoaded()) << c.what;
            EXPECT_TRUE(fakeSystem.saverRunning.empty()) << c.what << ": the saver-running state is never touched";
            // A library that loaded is given back at once; one that did not is not freed.
            EXPECT_EQ(fakeSystem.frees, c.loads && c.libraryPresent ? 1 : 0) << c.what;
        }
    }
}

TEST_F(PasswordComponents, BothLibrariesComeFromTheSystemDirectoryOnly)
{
    LoadPasswordVerifier();
    ChangePassword(nullptr);
    EXPECT_EQ(fakeSystem.loadedPaths,
              (std::vector<std::string>{"C:\\windows\\system32\\PASSWORD.CPL", "C:\\windows\\system32\\MPR.DLL"}));

    // Without a usable system directory nothing is loaded, and never by the bare name.
    for (const std::string& directory : {std::string(), std::string(MAX_PATH - 5, 'd')}) {
        SetUp();
        fakeSystem.systemDirectory = directory;
        LoadPasswordVerifier();
        ChangePassword(nullptr);
        EXPECT_TRUE(fakeSystem.loadedPaths.empty()) << directory.size() << " characters";
        EXPECT_FALSE(VerifierLoaded());
        EXPECT_EQ(fakeSystem.changes, 0);
    }
}

TEST_F(PasswordComponents, TheSaverRunningSwitchFollowsTheVerifier)
{
    LoadPasswordVerifier();
    EXPECT_EQ(fakeSystem.saverRunning, std::vector<UINT>{1});
    UnloadPasswordVerifier();
    EXPECT_EQ(fakeSystem.saverRunning, (std::vector<UINT>{1, 0}));
    EXPECT_EQ(fakeSystem.frees, 1);
    EXPECT_FALSE(VerifierLoaded());

    UnloadPasswordVerifier();  // nothing loaded any more
    EXPECT_EQ(fakeSystem.saverRunning, (std::vector<UINT>{1, 0}));
    EXPECT_EQ(fakeSystem.frees, 1);

    // A second load while loaded passes through "not loaded": off, then on again.
    LoadPasswordVerifier();
    LoadPasswordVerifier();
    EXPECT_EQ(fakeSystem.saverRunning, (std::vector<UINT>{1, 0, 1, 0, 1}));
    EXPECT_EQ(fakeSystem.frees, 2);
    EXPECT_EQ(fakeSystem.loadedPaths.size(), 3u);
    EXPECT_TRUE(HoldsFakeVerifier());
}

TEST_F(PasswordComponents, UnloadingWithNothingLoadedTouchesNothing)
{
    UnloadPasswordVerifier();
    EXPECT_EQ(Touches(), 0u);
    // Nor after a load that found no verifier.
    fakeSystem.entryPresent = false;
    LoadPasswordVerifier();
    const size_t before = Touches();
    UnloadPasswordVerifier();
    EXPECT_EQ(Touches(), before);
}

TEST_F(PasswordComponents, SetSaverRunningIsTheSystemSwitchAndPassesItsResultOn)
{
    for (BOOL result : {TRUE, FALSE}) {
        for (int32_t running : {1, 0}) {
            fakeSystem.switchResult = result;
            EXPECT_EQ(SetSaverRunning(running), result);
            EXPECT_EQ(fakeSystem.switchAction, static_cast<UINT>(SPI_SCREENSAVERRUNNING));
            EXPECT_EQ(fakeSystem.saverRunning.back(), static_cast<UINT>(running));
            EXPECT_TRUE(fakeSystem.switchScratch);
            EXPECT_EQ(fakeSystem.switchFlags, 0u);
        }
    }
}

TEST_F(PasswordComponents, ChangePasswordHandsTheSaverProviderToTheSystemChanger)
{
    HWND const someWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10042));
    for (HWND parent : {someWindow, static_cast<HWND>(nullptr)}) {
        SetUp();
        ChangePassword(parent);
        EXPECT_EQ(fakeSystem.lookedUp, std::vector<std::string>{"PwdChangePasswordA"});
        EXPECT_EQ(fakeSystem.changes, 1);
        EXPECT_EQ(fakeSystem.provider, "SCRSAVE");
        EXPECT_EQ(fakeSystem.changeParent, parent);
        EXPECT_EQ(fakeSystem.reserved1, 0u);
        EXPECT_EQ(fakeSystem.reserved2, 0u);
        EXPECT_EQ(fakeSystem.frees, 1);
        EXPECT_TRUE(fakeSystem.saverRunning.empty());
    }

    SetUp();
    fakeSystem.entryPresent = false;  // loaded and freed, nothing else
    ChangePassword(someWindow);
    EXPECT_EQ(fakeSystem.changes, 0);
    EXPECT_EQ(fakeSystem.frees, 1);

    SetUp();
    fakeSystem.libraryPresent = false;
    ChangePassword(someWindow);
    EXPECT_EQ(fakeSystem.lookedUp.size(), 0u);
    EXPECT_EQ(fakeSystem.frees, 0);
}

}  // namespace
