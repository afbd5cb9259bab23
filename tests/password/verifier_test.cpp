// PASSWORD.CPL as the saver and the Control Panel use it: loaded from the build tree,
// entries looked up by name, and its dialogs answered by a thread timer that runs inside
// their modal loops. The user's record is saved before and put back afterwards.
#include <windows.h>

#include <cpl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "password_ids.h"
#include "password_store_win32.h"

using namespace password_store;

namespace {

typedef BOOL(WINAPI* VerifyEntry)(HWND);
typedef LONG(APIENTRY* AppletEntry)(HWND, UINT, LPARAM, LPARAM);

constexpr uint32_t kTestIterations = kMinIterations;

// Cuts the path after its last backslash: C:\build\tests.exe and PASSWORD.CPL give
// C:\build\PASSWORD.CPL. The full path makes the loader take this file rather than search for one
// of that name.
std::wstring BesideThisProgram(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// What the timer saw of a dialog, and what it is to do with the next one.
struct DialogHand {
    std::function<void(HWND)> act;  // called once for every new dialog of this thread
    // Dialogs already handled; FindNewDialog passes over them. The two vectors below run parallel
    // to it, index by index.
    std::vector<HWND> seen;
    std::vector<HWND> owners;
    std::vector<bool> ownerEnabled;
    int ownerMessagesWhileAsking = 0;
    std::string title;  // of the first dialog
};
// Global because a timer procedure receives no pointer of its owner's; the tests and OnTimer share
// it on one thread.
DialogHand hand;
int ownerMessages = 0;
const UINT kOwnerPing = WM_APP + 7;

// An enumeration callback: TRUE goes on to the next window, FALSE stops with the handle stored in
// `found`. "#32770" is the Windows class of dialogs and message boxes alike, so both are found.
BOOL CALLBACK FindNewDialog(HWND window, LPARAM found)
{
    char name[16];
    GetClassNameA(window, name, sizeof name);
    if (std::string(name) != "#32770" || !IsWindowVisible(window)) return TRUE;
    for (HWND old : hand.seen)
        if (old == window) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindNewDialog, reinterpret_cast<LPARAM>(&dialog));
    if (dialog == nullptr) return;
    // Recorded before `act` runs, because `act` may open a message box whose own loop lets this
    // timer fire again; the outer dialog must then count as seen.
    hand.seen.push_back(dialog);
    HWND owner = GetWindow(dialog, GW_OWNER);
    hand.owners.push_back(owner);
    hand.ownerEnabled.push_back(owner != nullptr && IsWindowEnabled(owner));
    hand.ownerMessagesWhileAsking = ownerMessages;
    if (hand.seen.size() == 1) {
        char title[64] = "";
        GetWindowTextA(dialog, title, sizeof title);
        hand.title = title;
    }
    if (hand.act) hand.act(dialog);
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kOwnerPing) ++ownerMessages;
    return DefWindowProcW(window, message, wParam, lParam);
}

void Type(HWND dialog, int field, const wchar_t* text) { SetDlgItemTextW(dialog, field, text); }
// Posts the click, so the timer procedure returns before the dialog acts on it. Type sets its text
// at once, so the text is in place by then.
void Press(HWND dialog, int button) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0); }

class Verifier : public ::testing::Test {
protected:
    void SetUp() override
    {
        library_ = LoadLibraryW(BesideThisProgram(L"PASSWORD.CPL").c_str());
        ASSERT_NE(library_, nullptr);
        verify_ =
            reinterpret_cast<VerifyEntry>(reinterpret_cast<void*>(GetProcAddress(library_, "VerifyScreenSavePwd")));
        applet_ = reinterpret_cast<AppletEntry>(reinterpret_cast<void*>(GetProcAddress(library_, "CPlApplet")));
        ASSERT_NE(verify_, nullptr);
        ASSERT_NE(applet_, nullptr);
        SaveUserRecord();
        RemoveRecord(UserLocation());

        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = OwnerProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"BrimbletVerifierTestOwner";
        RegisterClassW(&windowClass);
        owner_ = CreateWindowExW(0, windowClass.lpszClassName, L"Screen Saver", WS_POPUP, 0, 0, 320, 240, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner_, nullptr);
        hand = DialogHand();
        ownerMessages = 0;
        // Without a window the timer belongs to the thread and Windows picks its id, which
        // KillTimer needs. Its ticks arrive through whichever message loop runs, the dialogs'
        // modal ones included.
        timer_ = SetTimer(nullptr, 0, 30, OnTimer);
    }
    void TearDown() override
    {
        // The timer stops first so that no tick comes during the cleanup, and the window goes
        // before its class, which cannot be unregistered while a window uses it.
        KillTimer(nullptr, timer_);
        if (owner_ != nullptr) DestroyWindow(owner_);
        UnregisterClassW(L"BrimbletVerifierTestOwner", GetModuleHandleW(nullptr));
        RestoreUserRecord();
        if (library_ != nullptr) FreeLibrary(library_);
    }

    // The answer of the verifier, the timer doing `act` to its dialog; a message posted to
    // the owner beforehand shows whether the owner's messages go on while it asks.
    BOOL Verify(std::function<void(HWND)> act)
    {
        hand.act = std::move(act);
        // Posted, not sent: it waits in the queue until a message loop hands it to OwnerProc. If
        // the verifier runs no loop, the count stays 0.
        PostMessageW(owner_, kOwnerPing, 0, 0);
        return verify_(owner_);
    }

    HMODULE library_ = nullptr;
    VerifyEntry verify_ = nullptr;
    AppletEntry applet_ = nullptr;
    HWND owner_ = nullptr;
    UINT_PTR timer_ = 0;

private:
    void SaveUserRecord()
    {
        saved_.clear();
        HKEY key;
        const Location user = UserLocation();
        if (RegOpenKeyExW(user.root, user.subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
        DWORD size = 0;
        if (RegQueryValueExW(key, user.valueName, nullptr, &savedType_, nullptr, &size) == ERROR_SUCCESS) {
            // The spare byte gives an empty value a buffer that is not null; the second resize
            // cuts the vector back to the true size.
            saved_.resize(size + 1);
            RegQueryValueExW(key, user.valueName, nullptr, &savedType_, saved_.data(), &size);
            saved_.resize(size);
            hadRecord_ = true;
        }
        RegCloseKey(key);
    }
    void RestoreUserRecord()
    {
        const Location user = UserLocation();
        // Whatever the test left is removed first, so a user who had no record ends up without one
        // again.
        RemoveRecord(user);
        if (!hadRecord_) return;
        HKEY key;
        if (RegCreateKeyExW(user.root, user.subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            RegSetValueExW(key, user.valueName, 0, savedType_, saved_.data(), static_cast<DWORD>(saved_.size()));
            RegCloseKey(key);
        }
    }
    // Tells a user without a record from one whose value was empty; saved_ is empty in both cases.
    bool hadRecord_ = false;
    DWORD savedType_ = 0;
    std::vector<uint8_t> saved_;
};

TEST_F(Verifier, WithoutAPasswordAnswersYesWithoutAsking)
{
    // The handler cancels, so that a dialog shown by mistake closes and fails the test instead of
    // blocking it.
    EXPECT_TRUE(Verify([](HWND dialog) { Press(dialog, IDCANCEL); }));
    EXPECT_TRUE(hand.seen.empty());
}

TEST_F(Verifier, AsksInADialogOwnedByTheSaverWindowAndAnswersOnlyTheRightPassword)
{
    ASSERT_EQ(ChangePassword(UserLocation(), L"", L"Queen bee", L"Queen bee", kTestIterations), Change::Changed);
    struct Case {
        const char* what;
        const wchar_t* typed;
        int button;
        BOOL answer;
    };
    const Case cases[] = {
        {"right password", L"Queen bee", IDOK, TRUE},
        {"wrong password", L"queen bee", IDOK, FALSE},
        {"nothing typed", L"", IDOK, FALSE},
        {"right password, then cancel", L"Queen bee", IDCANCEL, FALSE},
    };
    for (const Case& c : cases) {
        hand = DialogHand();
        ownerMessages = 0;
        const BOOL answer = Verify([&](HWND dialog) {
            Type(dialog, IDC_PASSWORD, c.typed);
            Press(dialog, c.button);
        });
        // Compared as truth values, since a BOOL may report yes with a number other than 1.
        EXPECT_EQ(answer != 0, c.answer != 0) << c.what;
        ASSERT_EQ(hand.seen.size(), 1u) << c.what;
        EXPECT_EQ(hand.owners[0], owner_) << c.what;
        EXPECT_FALSE(hand.ownerEnabled[0]) << c.what << ": the dialog is modal";
        // The ping posted by Verify was dispatched before the timer noticed the dialog, so the
        // count read then is 1.
        EXPECT_EQ(hand.ownerMessagesWhileAsking, 1) << c.what << ": the saver's messages go on while it asks";
        EXPECT_EQ(hand.title, "Screen Saver Password") << c.what;
        EXPECT_FALSE(IsWindow(hand.seen[0]));
        EXPECT_TRUE(IsWindowEnabled(owner_));
    }
}

TEST_F(Verifier, IsAControlPanelAppletWithOneEntry)
{
    EXPECT_NE(applet_(nullptr, CPL_INIT, 0, 0), 0);
    EXPECT_EQ(applet_(nullptr, CPL_GETCOUNT, 0, 0), 1);
    CPLINFO info = {};
    // The applet answers with resource numbers, not texts, so icon and strings are loaded from its
    // own module.
    applet_(nullptr, CPL_INQUIRE, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_NE(LoadIconW(library_, MAKEINTRESOURCEW(info.idIcon)), nullptr);
    wchar_t name[64] = L"";
    EXPECT_GT(LoadStringW(library_, info.idName, name, 64), 0);
    EXPECT_STREQ(name, L"Screen Saver Password");
    wchar_t about[128] = L"";
    EXPECT_GT(LoadStringW(library_, info.idInfo, about, 128), 0);
    EXPECT_EQ(applet_(nullptr, CPL_STOP, 0, 0), 0);
    EXPECT_EQ(applet_(nullptr, CPL_EXIT, 0, 0), 0);
}

struct Entry {
    const wchar_t* oldPassword;
    const wchar_t* newPassword;
    const wchar_t* confirmation;
};

TEST_F(Verifier, AppletSetsChangesAndRemovesThePassword)
{
    // Each step: what the timer types into the applet's dialog (pressing OK, then Cancel when
    // the dialog stays), the status line it shows then, and the password in force afterwards.
    struct Step {
        const char* what;
        Entry entry;
        bool oldFieldEnabled;
        bool dialogStays;
        const wchar_t* provedAfter;  // null: no password
    };
    // The old field is disabled in the first step, when there is no password to ask for, and
    // enabled in the rest. Each step starts from the password the previous one left.
    const Step steps[] = {
        {"set a first password", {L"", L"Drone", L"Drone"}, false, false, L"Drone"},
        {"a wrong old password", {L"drone", L"Worker", L"Worker"}, true, true, L"Drone"},
        {"change it", {L"Drone", L"Worker", L"Worker"}, true, false, L"Worker"},
        {"remove it", {L"Worker", L"", L""}, true, false, nullptr},
    };
    for (const Step& s : steps) {
        hand = DialogHand();
        std::wstring status;
        bool oldEnabled = false, filled = false;
        hand.act = [&](HWND dialog) {
            if (GetDlgItem(dialog, IDC_NEW) == nullptr) {  // the message box that confirms a change
                Press(dialog, IDOK);
                return;
            }
            oldEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_OLD)) != 0;
            Type(dialog, IDC_OLD, s.entry.oldPassword);
            Type(dialog, IDC_NEW, s.entry.newPassword);
            Type(dialog, IDC_CONFIRM, s.entry.confirmation);
            // Sent, not posted: the call returns after the dialog has dealt with OK. If that opens
            // a message box, the timer fires inside the box's loop and calls this same function
            // again, which takes the branch above.
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            filled = true;
            // EndDialog hides a dialog at once, yet the window lives until its modal loop ends;
            // IsWindow alone would take a closing dialog for one that stays.
            if (IsWindow(dialog) && IsWindowVisible(dialog) && GetDlgItem(dialog, IDC_NEW) != nullptr) {
                wchar_t text[128] = L"";
                GetDlgItemTextW(dialog, IDC_STATUS, text, 128);
                status = text;
                // Starts as "x", so the check below passes only if the read really returned an
                // empty text.
                wchar_t left[8] = L"x";
                GetDlgItemTextW(dialog, IDC_NEW, left, 8);
                EXPECT_STREQ(left, L"") << s.what << ": the fields are emptied";
                Press(dialog, IDCANCEL);
            }
        };
        applet_(owner_, CPL_DBLCLK, 0, 0);
        EXPECT_TRUE(filled) << s.what;
        EXPECT_EQ(oldEnabled, s.oldFieldEnabled) << s.what;
        EXPECT_EQ(!status.empty(), s.dialogStays) << s.what;
        if (s.provedAfter == nullptr)
            EXPECT_EQ(ProvePassword(UserLocation(), L"anything"), Proof::NoPasswordSet) << s.what;
        else
            EXPECT_EQ(ProvePassword(UserLocation(), s.provedAfter), Proof::Proved) << s.what;
    }
}

}  // namespace
