// PASSWORD.CPL, our stand-in for the screen-saver password component that Wine and the
// Windows NT line do not have. Two entries, looked up by name:
//   VerifyScreenSavePwd  asks for the password in a small modal dialog owned by the saver
//                        window and answers nonzero when the user proved it; with no
//                        password set it answers yes at once.
//   CPlApplet            a Control Panel applet with one dialog that sets, changes or
//                        removes the password ("control PASSWORD.CPL").
// The password itself is kept by the password store, as a salted hash.
#include <windows.h>

#include <cpl.h>

#include "password_ids.h"
#include "password_store_win32.h"

using namespace password_store;

namespace {

HINSTANCE selfInstance;

// One password field's text. The edit control is emptied as soon as the text is taken.
struct Field {
    wchar_t text[kMaxPasswordChars + 1];

    Field(HWND dialog, int id)
    {
        text[0] = L'\0';
        GetDlgItemTextW(dialog, id, text, static_cast<int>(kMaxPasswordChars + 1));
        SetDlgItemTextW(dialog, id, L"");
    }
    ~Field() { Wipe(text, sizeof text); }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
};

void LimitField(HWND dialog, int id)
{
    SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, kMaxPasswordChars, 0);
}

void ShowString(HWND dialog, int control, UINT stringId)
{
    wchar_t text[256];
    if (LoadStringW(selfInstance, stringId, text, 256) > 0) SetDlgItemTextW(dialog, control, text);
}

// Hashing takes a moment; the user sees the wait cursor meanwhile.
class WaitCursor {
public:
    WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(previous_); }

private:
    HCURSOR previous_;
};

INT_PTR CALLBACK VerifyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        LimitField(dialog, IDC_PASSWORD);
        return TRUE;  // the focus goes to the password field, the first that takes it
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            Proof proof;
            {
                Field password(dialog, IDC_PASSWORD);
                WaitCursor wait;
                proof = ProvePassword(UserLocation(), password.text);
            }
            // A password removed meanwhile proves nothing is needed any more.
            EndDialog(dialog, proof == Proof::Refused ? 0 : 1);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

void FocusField(HWND dialog, int id) { SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE); }

INT_PTR CALLBACK ChangeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        LimitField(dialog, IDC_OLD);
        LimitField(dialog, IDC_NEW);
        LimitField(dialog, IDC_CONFIRM);
        Record record;
        if (ReadRecord(UserLocation(), &record) == StoreState::NoPassword) {
            ShowString(dialog, IDC_INTRO, IDS_INTRO_NO_PASSWORD);
            EnableWindow(GetDlgItem(dialog, IDC_OLD_LABEL), FALSE);
            EnableWindow(GetDlgItem(dialog, IDC_OLD), FALSE);
            SetFocus(GetDlgItem(dialog, IDC_NEW));
        } else {
            ShowString(dialog, IDC_INTRO, IDS_INTRO_CHANGE);
            SetFocus(GetDlgItem(dialog, IDC_OLD));
        }
        return FALSE;  // the focus is set
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            Change change;
            {
                Field oldPassword(dialog, IDC_OLD), newPassword(dialog, IDC_NEW), confirmation(dialog, IDC_CONFIRM);
                WaitCursor wait;
                change = ChangePassword(UserLocation(), oldPassword.text, newPassword.text, confirmation.text);
            }
            switch (change) {
            case Change::Changed:
            case Change::Removed: {
                wchar_t text[256], caption[64];
                LoadStringW(selfInstance, change == Change::Changed ? IDS_CHANGED : IDS_REMOVED, text, 256);
                LoadStringW(selfInstance, IDS_APPLET_NAME, caption, 64);
                MessageBoxW(dialog, text, caption, MB_OK | MB_ICONINFORMATION);
                EndDialog(dialog, 1);
                break;
            }
            case Change::OldRefused:
                ShowString(dialog, IDC_STATUS, IDS_OLD_REFUSED);
                FocusField(dialog, IDC_OLD);
                break;
            case Change::Mismatch:
                ShowString(dialog, IDC_STATUS, IDS_MISMATCH);
                FocusField(dialog, IsWindowEnabled(GetDlgItem(dialog, IDC_OLD)) ? IDC_OLD : IDC_NEW);
                break;
            case Change::NotSaved:
                ShowString(dialog, IDC_STATUS, IDS_NOT_SAVED);
                break;
            }
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        selfInstance = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

// Takes the saver window; nonzero when the saver may close. It may take as long as the
// user needs: the dialog's loop keeps dispatching the saver's messages meanwhile.
extern "C" BOOL WINAPI VerifyScreenSavePwd(HWND saver)
{
    Record record;
    if (ReadRecord(UserLocation(), &record) == StoreState::NoPassword) return TRUE;
    // -1 when the dialog cannot be made: that proves nothing either.
    return DialogBoxParamW(selfInstance, MAKEINTRESOURCEW(IDD_VERIFY), saver, VerifyDialogProc, 0) == 1;
}

extern "C" LONG APIENTRY CPlApplet(HWND owner, UINT message, LPARAM, LPARAM parameter2)
{
    switch (message) {
    case CPL_INIT:
        return TRUE;
    case CPL_GETCOUNT:
        return 1;
    case CPL_INQUIRE: {
        CPLINFO* info = reinterpret_cast<CPLINFO*>(parameter2);
        info->idIcon = IDI_LOCK;
        info->idName = IDS_APPLET_NAME;
        info->idInfo = IDS_APPLET_INFO;
        info->lData = 0;
        return 0;
    }
    case CPL_DBLCLK:
        DialogBoxParamW(selfInstance, MAKEINTRESOURCEW(IDD_CHANGE), owner, ChangeDialogProc, 0);
        return 0;
    }
    return 0;  // CPL_STOP, CPL_EXIT and the rest need nothing
}
