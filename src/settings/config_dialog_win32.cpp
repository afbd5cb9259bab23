// The configuration dialog: shows the seven settings in the controls of template 2003,
// moves the speed with the scroll bar, restores the defaults, and saves on OK. The dialog
// keeps no state of its own; the values live in saverSettings and in the controls. The
// scroll arithmetic and the choice of refused fields are the core's (settings.h).
#include "settings/config_dialog_win32.h"

#include "resource_ids.h"
#include "settings/settings.h"
#include "settings/settings_store_win32.h"
#include "shell/shell_state_win32.h"

namespace {

void ShowProblem(HWND dialog, const char* text, UINT icon)
{
    MessageBoxA(dialog, text, saverStrings.description, MB_OK | icon);
}

// Tells the user which field cannot be saved and why, and puts the focus on it with its
// text selected, so a retyped value replaces the refused one.
void RefuseField(HWND dialog, UnusableSetting field)
{
    char text[80];
    int id;
    if (field == UnusableSetting::BeeCount) {
        id = IDC_BEE_COUNT;
        wsprintfA(text, "Number of bees must be from %u to %u.", kMinBeeCount, kMaxBeeCount);
    } else {
        id = IDC_WASP_ACCELERATION;
        lstrcpyA(text, "Wasp acceleration must be 1 or more.");
    }
    ShowProblem(dialog, text, MB_ICONEXCLAMATION);
    HWND edit = GetDlgItem(dialog, id);
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    SendMessageA(edit, EM_SETSEL, 0, -1);
}

// OK: saves and closes only when every field is usable and every write succeeded;
// otherwise the dialog stays open with what the user typed.
void ConfirmSettings(HWND dialog)
{
    const SaverSettings shown = saverSettings;
    ReadConfigureControls(dialog);
    const UnusableSetting unusable = FindUnusableSetting(saverSettings);
    if (unusable != UnusableSetting::None) {
        // Keep the refused value out of the process's settings as well as out of the file.
        saverSettings = shown;
        RefuseField(dialog, unusable);
        return;
    }
    if (!SaveSettings()) {
        char text[80];
        wsprintfA(text, "The settings could not be saved to %s.", saverStrings.iniFile);
        ShowProblem(dialog, text, MB_ICONSTOP);
        return;
    }
    EndDialog(dialog, 1);
}

// Narrow margins, as edits had them before they took their margins from the font: the
// fields are 15 dialog units wide, and two digits must fit with the caret after them.
void NarrowEditMargins(HWND dialog)
{
    for (int id = IDC_WASP_VELOCITY; id <= IDC_BEE_COUNT; ++id)
        SendDlgItemMessageA(dialog, id, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(1, 1));
}

}  // namespace

void FillConfigureControls(HWND dialog, HWND speedBar)
{
    const SaverSettings& v = saverSettings;
    SetDlgItemInt(dialog, IDC_BEE_ACCELERATION, static_cast<UINT>(v.BeeAcceleration), FALSE);
    SetDlgItemInt(dialog, IDC_BEE_VELOCITY, static_cast<UINT>(v.BeeVelocity), FALSE);
    SetDlgItemInt(dialog, IDC_BEE_COUNT, static_cast<UINT>(v.BeeCount), FALSE);
    SetDlgItemInt(dialog, IDC_WASP_ACCELERATION, static_cast<UINT>(v.WaspAcceleration), FALSE);
    SetDlgItemInt(dialog, IDC_WASP_VELOCITY, static_cast<UINT>(v.WaspVelocity), FALSE);
    CheckDlgButton(dialog, IDC_CLEAR_SCREEN, static_cast<UINT>(v.Cls));
    SetScrollRange(speedBar, SB_CTL, kSpeedScrollMin, kSpeedScrollMax, FALSE);
    SetScrollPos(speedBar, SB_CTL, SpeedScrollPosition(v.speed), TRUE);
}

void ReadConfigureControls(HWND dialog)
{
    SaverSettings& v = saverSettings;
    // An empty or unreadable field reads as 0, whether or not the platform reports success.
    v.BeeAcceleration = static_cast<int32_t>(GetDlgItemInt(dialog, IDC_BEE_ACCELERATION, nullptr, FALSE));
    v.BeeVelocity = static_cast<int32_t>(GetDlgItemInt(dialog, IDC_BEE_VELOCITY, nullptr, FALSE));
    v.BeeCount = static_cast<int32_t>(GetDlgItemInt(dialog, IDC_BEE_COUNT, nullptr, FALSE));
    v.WaspAcceleration = static_cast<int32_t>(GetDlgItemInt(dialog, IDC_WASP_ACCELERATION, nullptr, FALSE));
    v.WaspVelocity = static_cast<int32_t>(GetDlgItemInt(dialog, IDC_WASP_VELOCITY, nullptr, FALSE));
    v.Cls = static_cast<int32_t>(IsDlgButtonChecked(dialog, IDC_CLEAR_SCREEN));
}

// The dialog uses only the platform's predefined control classes: nothing to register.
BOOL PrepareConfigureDialog(HINSTANCE /*instance*/) { return TRUE; }

extern "C" BOOL WINAPI ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND speedBar = GetDlgItem(dialog, IDC_SPEED);
    switch (message) {
    case WM_INITDIALOG:
        LoadSaverStrings();
        LoadSettings();
        FillConfigureControls(dialog, speedBar);
        NarrowEditMargins(dialog);
        return TRUE;  // the focus goes to the first tab stop
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            ConfirmSettings(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        case IDC_DEFAULTS:
            saverSettings = kDefaultSettings;
            FillConfigureControls(dialog, speedBar);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_HSCROLL: {
        const SpeedScroll moved = ScrollSpeed(saverSettings.speed, LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)));
        if (moved.changed) {
            saverSettings.speed = moved.speed;
            SetScrollPos(reinterpret_cast<HWND>(lParam), SB_CTL, moved.position, TRUE);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}
