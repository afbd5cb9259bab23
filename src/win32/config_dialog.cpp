// The configuration dialog. It keeps no state of its own: the values live in the module's
// settings and in the controls. Which fields it shows, their defaults and the values OK accepts come
// from the settings table; the scroll arithmetic is the settings' own.
#include "win32/config_dialog.h"

#include "resource_ids.h"
#include "settings/settings.h"
#include "win32/settings_store.h"

namespace {

// The fields as the dialog shows them, in its tab order, in which refusals are checked too.
struct FieldControl {
    SettingId setting;
    int id;
};
const FieldControl kNumberFields[] = {
    {kWaspVelocitySetting, IDC_WASP_VELOCITY}, {kWaspAccelerationSetting, IDC_WASP_ACCELERATION},
    {kBeeVelocitySetting, IDC_BEE_VELOCITY},   {kBeeAccelerationSetting, IDC_BEE_ACCELERATION},
    {kBeeCountSetting, IDC_BEE_COUNT},
};
constexpr int kNumberFieldCount = sizeof kNumberFields / sizeof kNumberFields[0];

// The scroll bar's notification codes as the settings' scroll rule names them; the thumb
// counts only when it is let go.
SpeedScrollAction ScrollActionOf(WORD code)
{
    switch (code) {
    case SB_LINELEFT: return SpeedScrollAction::LineLeft;
    case SB_LINERIGHT: return SpeedScrollAction::LineRight;
    case SB_PAGELEFT: return SpeedScrollAction::PageLeft;
    case SB_PAGERIGHT: return SpeedScrollAction::PageRight;
    case SB_THUMBPOSITION: return SpeedScrollAction::ThumbPosition;
    default: return SpeedScrollAction::Other;
    }
}

const SettingField& FieldOf(const FieldControl& control) { return kSettingFields[control.setting]; }

int ControlOf(const SettingField& field)
{
    for (const FieldControl& control : kNumberFields)
        if (&FieldOf(control) == &field) return control.id;
    return 0;
}

void ShowProblem(HWND dialog, const char* text, UINT icon)
{
    MessageBoxA(dialog, text, saverStrings.description, MB_OK | icon);
}

// Tells the user which field cannot be saved and why, and puts the focus on it with its
// text selected, so a retyped value replaces the refused one.
void RefuseField(HWND dialog, const SettingField& field)
{
    char text[80];
    FormatSettingRefusal(field, text, sizeof text);
    ShowProblem(dialog, text, MB_ICONEXCLAMATION);
    HWND edit = GetDlgItem(dialog, ControlOf(field));
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    SendMessageA(edit, EM_SETSEL, 0, -1);
}

// OK: saves and closes only when every field is usable and every write succeeded;
// otherwise the dialog stays open with what the user typed.
void ConfirmSettings(HWND dialog)
{
    const SaverSettings shown = ModuleSettings();
    ReadConfigureControls(dialog);
    SettingId order[kNumberFieldCount];
    for (int i = 0; i < kNumberFieldCount; ++i) order[i] = kNumberFields[i].setting;
    if (const SettingField* unusable = FirstUnusableSetting(ModuleSettings(), order, kNumberFieldCount)) {
        // Keep the refused value out of the process's settings as well as out of the file.
        ModuleSettings() = shown;
        RefuseField(dialog, *unusable);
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
    for (const FieldControl& control : kNumberFields)
        SendDlgItemMessageA(dialog, control.id, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(1, 1));
}

}  // namespace

void FillConfigureControls(HWND dialog, HWND speedBar)
{
    const SaverSettings& v = ModuleSettings();
    for (const FieldControl& control : kNumberFields)
        SetDlgItemInt(dialog, control.id, SettingValue(v, FieldOf(control)), FALSE);
    CheckDlgButton(dialog, IDC_CLEAR_SCREEN, SettingValue(v, kSettingFields[kClsSetting]));
    SetScrollRange(speedBar, SB_CTL, kSpeedScrollMin, kSpeedScrollMax, FALSE);
    SetScrollPos(speedBar, SB_CTL, SpeedScrollPosition(v.speed), TRUE);
}

void ReadConfigureControls(HWND dialog)
{
    SaverSettings& v = ModuleSettings();
    // An empty or unreadable field reads as 0, whether or not the platform reports success.
    for (const FieldControl& control : kNumberFields)
        SetSettingValue(v, FieldOf(control), GetDlgItemInt(dialog, control.id, nullptr, FALSE));
    SetSettingValue(v, kSettingFields[kClsSetting], IsDlgButtonChecked(dialog, IDC_CLEAR_SCREEN));
}

extern "C" INT_PTR CALLBACK ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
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
        case IDOK: ConfirmSettings(dialog); return TRUE;
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        case IDC_DEFAULTS:
            ModuleSettings() = DefaultSettings();
            FillConfigureControls(dialog, speedBar);
            return TRUE;
        default: return FALSE;
        }
    case WM_HSCROLL: {
        const SpeedScroll moved =
            ScrollSpeed(ModuleSettings().speed, ScrollActionOf(LOWORD(wParam)), static_cast<int16_t>(HIWORD(wParam)));
        if (moved.changed) {
            ModuleSettings().speed = moved.speed;
            SetScrollPos(reinterpret_cast<HWND>(lParam), SB_CTL, moved.position, TRUE);
        }
        return TRUE;
    }
    default: return FALSE;
    }
}
