// The configuration dialog in process: the compiled template 2003, the controls filled
// from and read into the settings, the speed scroll bar through the real dialog procedure,
// Defaults, and OK's refusals and save failures. Modal runs go through RunConfigureMode;
// a thread timer, which every modal loop dispatches, drives the dialog from inside, and a
// hook reads and answers the message boxes it shows.
#include "shell_test_support.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "expect_settings.h"
#include "resource_ids.h"
#include "win32/session_backend.h"
#include "win32/config_dialog.h"
#include "settings/settings.h"
#include "win32/module_instance.h"
#include "win32/saver_main.h"
#include "win32/settings_store.h"

namespace {

// Checks the configuration dialog's look, its transfer of settings and its saving, by two routes.
// Tests of filling, reading and scrolling open a hidden modeless dialog and call its procedure or
// helpers directly; tests of the buttons pass a script that acts inside a modal run. Both routes
// share the process-wide ModuleSettings() and the section in the ini file, so stored values have
// to be written before the dialog opens, because opening loads them. Scripts copy what they see
// into locals, since the dialog is gone once the modal run returns.
const char kDialogTitle[] = "Brimblet Configuration";

// Reads at most 63 characters. The buffer starts empty, so a control without text gives an empty
// string.
std::string ControlText(HWND dialog, int id)
{
    char text[64] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Returns the raw bytes of the file. Binary mode keeps each "\r\n" as it was written, which the
// comparison of the saved section relies on; a file that cannot be opened gives an empty string.
std::string IniContents()
{
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, BRIMBLET_INI_FILE);  // flush the cache
    std::ifstream file(ControlIniPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The eight bytes need not hold the whole section: the entries come back one after another, so a
// single stored key already makes the first byte non-zero. A missing section or file leaves it
// zero.
bool SectionIsEmpty()
{
    char keys[8] = "";
    GetPrivateProfileSectionA(BRIMBLET_INI_SECTION, keys, sizeof keys, BRIMBLET_INI_FILE);
    return keys[0] == '\0';
}

// --- Driving dialogs from inside their modal loops ------------------------------------

struct ShownBox {
    std::string caption;
    std::string text;
    HWND owner;
};

// Global because a hook procedure receives no pointer of the caller's. The fixture empties it
// before each test, and a test that counts boxes per step has to empty it itself.
std::vector<ShownBox> shownBoxes;  // every message box seen, answered with OK

// Appends the text of one child window to the std::string whose address travels in the LPARAM. The
// child with the ID IDOK is left out so that its caption does not end up in the message. Returning
// TRUE keeps the enumeration going.
BOOL CALLBACK CollectText(HWND child, LPARAM into)
{
    char text[256] = "";
    GetWindowTextA(child, text, sizeof text);
    if (text[0] != '\0' && GetDlgCtrlID(child) != IDOK) *reinterpret_cast<std::string*>(into) += text;
    return TRUE;
}

// Tells whether a window has the system's dialog class, "#32770", and, unless wanted is null, the
// given title. A longer class name is cut to 15 characters, which can still not equal those six.
bool IsDialogTitled(HWND window, const char* wanted)
{
    char className[16] = "", title[64] = "";
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    return lstrcmpA(className, "#32770") == 0 && (wanted == nullptr || lstrcmpA(title, wanted) == 0);
}

// Message boxes are read and answered as soon as they are set up, before they are shown:
// ending a dialog inside its WM_INITDIALOG keeps it from ever appearing.
LRESULT CALLBACK AnswerMessageBoxes(int code, WPARAM wParam, LPARAM lParam)
{
    // This hook type runs after the window procedure has handled the message, so on WM_INITDIALOG
    // the box already has its text and children. The code is tested before the structure is read.
    const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    // Message boxes and the configuration dialog have the same window class, so the title tells
    // them apart. Without the second test the hook would end the dialog under test as soon as it
    // was created.
    if (code == HC_ACTION && call->message == WM_INITDIALOG && IsDialogTitled(call->hwnd, nullptr) &&
        !IsDialogTitled(call->hwnd, kDialogTitle)) {
        char title[64] = "";
        GetWindowTextA(call->hwnd, title, sizeof title);
        // The owner has to be read now, while the box exists; EndDialog below leads to its
        // destruction.
        ShownBox box = {title, "", GetWindow(call->hwnd, GW_OWNER)};
        EnumChildWindows(call->hwnd, CollectText, reinterpret_cast<LPARAM>(&box.text));
        shownBoxes.push_back(box);
        EndDialog(call->hwnd, IDOK);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Looks for visible windows only. A dialog that EndDialog has hidden no longer counts as shown,
// nor does the modeless one from Open().
BOOL CALLBACK FindConfigDialog(HWND window, LPARAM found)
{
    if (IsWindowVisible(window) && IsDialogTitled(window, kDialogTitle)) *reinterpret_cast<HWND*>(found) = window;
    return TRUE;
}

// The configuration dialog shown on this thread, or null.
HWND ShownConfigDialog()
{
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindConfigDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Fixture for both routes. Send, Scroll, Bar and Thumb work on the dialog member, which only
// Open() sets; RunModal leaves it null and hands the window to its script instead.
class ConfigDialog : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        shownBoxes.clear();
        // Limited to this thread, so message boxes of other threads and processes are left alone.
        hook = SetWindowsHookExA(WH_CALLWNDPROCRET, AnswerMessageBoxes, nullptr, GetCurrentThreadId());
    }
    void TearDown() override
    {
        // The hook goes first, then the window. DestroyWindow is the right end for a dialog made
        // with CreateDialogParamA, since EndDialog is for modal ones. After a modal test the
        // member is null and there is nothing to destroy.
        UnhookWindowsHookEx(hook);
        if (dialog != nullptr) DestroyWindow(dialog);
        ShellTest::TearDown();
    }

    // The dialog as a modeless window, for tests that call its procedure directly. It is
    // never shown: on an X server without a window manager, every top-level window that
    // was shown costs about two seconds when it goes.
    HWND Open()
    {
        dialog = CreateDialogParamA(ModuleInstance(), MAKEINTRESOURCEA(IDD_CONFIGURE), nullptr,
                                    ScreenSaverConfigureDialog, 0);
        return dialog;
    }
    // The configuration mode's modal run; the script acts on the dialog from inside it.
    int32_t RunModal(HWND owner, const std::function<void(HWND)>& script)
    {
        // Set by the condition that waits for the dialog and then read by the script's wrapper, so
        // the script gets the very window that was found. The last callable ends the dialog with
        // -2, which differs from the 0 of Cancel and the 1 of OK.
        HWND shown = nullptr;
        return RunInsideLoop([&] { return RunConfigureMode(owner); },
                             [&] { return (shown = ShownConfigDialog()) != nullptr; }, [&] { script(shown); },
                             [] { EndDialog(ShownConfigDialog(), -2); });
    }
    // Calls the procedure without the dialog manager in between, so the result is the procedure's
    // own "handled" answer.
    INT_PTR Send(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        return ScreenSaverConfigureDialog(dialog, message, wParam, lParam);
    }
    // Packs the message as a scroll bar control sends it: the code in the low word, the thumb
    // position in the high word, the control's handle in lParam.
    INT_PTR Scroll(int code, int thumb = 0)
    {
        return Send(WM_HSCROLL, MAKEWPARAM(code, thumb), reinterpret_cast<LPARAM>(Bar()));
    }
    HWND Bar() { return GetDlgItem(dialog, IDC_SPEED); }
    int Thumb() { return GetScrollPos(Bar(), SB_CTL); }

    HWND dialog = nullptr;
    HHOOK hook = nullptr;
};

void Type(HWND dialog, int id, const char* text) { SetDlgItemTextA(dialog, id, text); }
// Sent, not posted: when this returns the command has been carried out, including any message box
// it showed and the hook answered. The checks right after a press depend on that.
void Press(HWND dialog, int id) { SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// --- The compiled template --------------------------------------------------------------

struct TemplateReader {
    // Points into the loaded resource, which the reader does not own or free.
    const BYTE* at;
    WORD Word()
    {
        WORD w = *reinterpret_cast<const WORD*>(at);
        at += 2;
        return w;
    }
    DWORD Dword()
    {
        DWORD d = *reinterpret_cast<const DWORD*>(at);
        at += 4;
        return d;
    }
    // Reads UTF-16 units up to and including the terminating zero and narrows each to one char,
    // which is exact for the ASCII text expected here.
    std::string Text()
    {
        std::string s;
        for (WORD c; (c = Word()) != 0;) s += static_cast<char>(c);
        return s;
    }
    // A name or an ordinal, written "#n".
    std::string NameOrOrdinal()
    {
        // The word 0xFFFF announces an ordinal in the next word, so 0xFFFF, 128 becomes "#128".
        // Anything else is text, and an absent menu or class is a lone zero word, which Text()
        // returns as "".
        if (*reinterpret_cast<const WORD*>(at) == 0xFFFF) {
            Word();
            return "#" + std::to_string(Word());
        }
        return Text();
    }
    // Control entries start on 4-byte boundaries, while the strings before them may end between
    // two. An address ending in 6 moves on to 8; one already aligned stays.
    void AlignToDword()
    {
        while (reinterpret_cast<uintptr_t>(at) % 4 != 0) ++at;
    }
};

// Gives one spelling to a class whether the template names it by ordinal or by text: "#128" and
// "Button" both become "BUTTON". Ordinals outside the table come back as they are.
std::string ClassName(std::string name)
{
    const struct {
        const char* ordinal;
        const char* name;
    } predefined[] = {{"#128", "BUTTON"}, {"#129", "EDIT"}, {"#130", "STATIC"}, {"#132", "SCROLLBAR"}};
    for (const auto& p : predefined)
        if (name == p.ordinal) return p.name;
    for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return name;
}

TEST(ConfigTemplate, CompiledDialogMatchesTheLayout)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(IDD_CONFIGURE),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(found, nullptr);
    TemplateReader r = {static_cast<const BYTE*>(LockResource(LoadResource(module, found)))};
    ASSERT_NE(r.at, nullptr);

    const DWORD style = r.Dword();
    // Compared whole, so an extra style bit fails too. DS_SETFONT is also what puts the point size
    // and typeface after the title, where they are read below.
    EXPECT_EQ(style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK));
    EXPECT_EQ(r.Dword(), 0u) << "extended style";
    const WORD count = r.Word();
    // Braced initialisers are evaluated left to right, so the four reads yield x, y, width and
    // height in the order they are stored.
    const short frame[4] = {static_cast<short>(r.Word()), static_cast<short>(r.Word()), static_cast<short>(r.Word()),
                            static_cast<short>(r.Word())};
    EXPECT_EQ(std::vector<short>(frame, frame + 4), (std::vector<short>{0, 0, 197, 145}));
    EXPECT_EQ(r.NameOrOrdinal(), "") << "menu";
    EXPECT_EQ(r.NameOrOrdinal(), "") << "class";
    EXPECT_EQ(r.Text(), kDialogTitle);
    EXPECT_EQ(r.Word(), 8) << "point size";
    EXPECT_EQ(r.Text(), "MS Sans Serif");

    // One expected entry, in template order. The ID 0xFFFF marks controls the program does not
    // address, and a null text stands for the credit, which is checked by its shape instead of
    // word for word.
    struct Control {
        const char* className;
        WORD id;
        const char* text;
        DWORD style;
        short x, y, w, h;
    };
    const DWORD edit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    const DWORD label = SS_LEFT | WS_GROUP;
    const Control expected[] = {
        {"BUTTON", 0xFFFF, "&Speed", BS_GROUPBOX, 5, 5, 125, 30},
        {"STATIC", 0xFFFF, "Slower", label, 20, 15, 22, 8},
        {"STATIC", 0xFFFF, "Faster", label, 100, 15, 20, 10},
        {"SCROLLBAR", 1102, "", SBS_HORZ, 15, 25, 110, 8},
        {"BUTTON", 0xFFFF, "&Wasp Settings", BS_GROUPBOX, 5, 40, 125, 30},
        {"STATIC", 0xFFFF, "Velocity", label, 10, 55, 25, 10},
        {"EDIT", 1103, "", edit, 40, 50, 15, 15},
        {"STATIC", 0xFFFF, "Acceleration", label, 65, 55, 40, 10},
        {"EDIT", 1104, "", edit, 110, 50, 15, 15},
        {"BUTTON", 0xFFFF, "&Bee Settings", BS_GROUPBOX, 5, 75, 185, 30},
        {"STATIC", 0xFFFF, "Velocity", label, 10, 90, 25, 10},
        {"EDIT", 1105, "", edit, 40, 85, 15, 15},
        {"STATIC", 0xFFFF, "Acceleration", label, 65, 90, 40, 10},
        {"EDIT", 1106, "", edit, 110, 85, 15, 15},
        {"STATIC", 0xFFFF, "Number", label, 130, 90, 25, 10},
        {"EDIT", 1107, "", edit, 160, 85, 15, 15},
        {"STATIC", 100, "#100", SS_ICON, 88, 105, 18, 20},
        {"STATIC", 0xFFFF, nullptr /* the credit */, SS_CENTER | WS_GROUP, 21, 125, 155, 15},
        {"BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 5, 50, 14},
        {"BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 140, 22, 50, 14},
        {"BUTTON", 1100, "Defaults", BS_PUSHBUTTON | WS_TABSTOP, 140, 40, 50, 15},
        {"BUTTON", 1101, "Clear Screen", BS_AUTOCHECKBOX | WS_TABSTOP, 135, 60, 55, 10},
    };
    // A fatal check, because the loop below walks the bytes by the length of this table; with
    // another count it would read past the last control or leave some unread.
    ASSERT_EQ(count, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Control& e = expected[i];
        r.AlignToDword();
        // WS_CHILD and WS_VISIBLE are common to the controls, so the table leaves them out and
        // they are added here.
        EXPECT_EQ(r.Dword(), WS_CHILD | WS_VISIBLE | e.style) << "control " << i + 1;
        EXPECT_EQ(r.Dword(), 0u) << "control " << i + 1 << " extended style";
        const short rect[4] = {static_cast<short>(r.Word()), static_cast<short>(r.Word()), static_cast<short>(r.Word()),
                               static_cast<short>(r.Word())};
        EXPECT_EQ(std::vector<short>(rect, rect + 4), (std::vector<short>{e.x, e.y, e.w, e.h})) << "control " << i + 1;
        EXPECT_EQ(r.Word(), e.id) << "control " << i + 1;
        EXPECT_EQ(ClassName(r.NameOrOrdinal()), e.className) << "control " << i + 1;
        const std::string text = r.NameOrOrdinal();
        if (e.text != nullptr) {
            EXPECT_EQ(text, e.text) << "control " << i + 1;
        } else {
            // Two lines that name the project and its makers.
            const size_t feed = text.find('\n');
            ASSERT_NE(feed, std::string::npos) << text;
            EXPECT_EQ(text.find('\n', feed + 1), std::string::npos) << text;
            EXPECT_GT(feed, 0u);
            EXPECT_LT(feed + 1, text.size());
            EXPECT_EQ(text.substr(feed + 1), "by " BRIMBLET_PUBLISHER) << text;
        }
        // The right side is evaluated first, as C++17 requires: reading the size word moves the
        // cursor past it, and only then is the size added. A size of 0 leaves the cursor just
        // behind the word.
        r.at += r.Word();  // creation data
    }
}

// --- Filling and reading the controls ---------------------------------------------------

TEST_F(ConfigDialog, OpensWithTheDefaultsWhenNothingIsStored)
{
    // CreateDialogParamA sends WM_INITDIALOG before it returns, so the controls are already filled
    // when the checks start.
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(ControlText(dialog, IDC_WASP_VELOCITY), "12");
    EXPECT_EQ(ControlText(dialog, IDC_WASP_ACCELERATION), "5");
    EXPECT_EQ(ControlText(dialog, IDC_BEE_VELOCITY), "12");
    EXPECT_EQ(ControlText(dialog, IDC_BEE_ACCELERATION), "3");
    EXPECT_EQ(ControlText(dialog, IDC_BEE_COUNT), "30");
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_CLEAR_SCREEN), static_cast<UINT>(BST_CHECKED));
    int low = 0, high = 0;
    GetScrollRange(Bar(), SB_CTL, &low, &high);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 100);
    // The bar runs against the setting: position = 100 - speed, so the default speed of 15 stands
    // at 85, towards "Faster".
    EXPECT_EQ(Thumb(), 85);
    EXPECT_NE(SendDlgItemMessageA(dialog, IDI_BRIMBLET, STM_GETICON, 0, 0), 0) << "the icon is shown";
}

TEST_F(ConfigDialog, StoredValuesAreShownAndAStoredSpeedKeepsItsLow16Bits)
{
    // 65551 - 65536 leaves 15, and 100 - 15 puts the thumb at 85.
    WritePrivateProfileStringA(BRIMBLET_INI_SECTION, "speed", "65551", BRIMBLET_INI_FILE);  // 2^16 + 15
    WritePrivateProfileStringA(BRIMBLET_INI_SECTION, "BeeCount", "250", BRIMBLET_INI_FILE);
    WritePrivateProfileStringA(BRIMBLET_INI_SECTION, "Cls", "0", BRIMBLET_INI_FILE);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Thumb(), 85);
    EXPECT_EQ(ControlText(dialog, IDC_BEE_COUNT), "250");
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_CLEAR_SCREEN), static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(ConfigDialog, FillAndReadRoundTripEverySetting)
{
    ASSERT_NE(Open(), nullptr);
    const SaverSettings cases[] = {
        {40, 0, 0, 1, 1, 0, 0},
        {99, 7, 40, 10000, 9, 33, 1},
        // Shown as unsigned decimal text, read back to the same bits.
        {0, -1, 2147483647, 17, -7, INT32_MIN, 1},
    };
    for (const SaverSettings& c : cases) {
        // The settings are set in memory and the fill and read helpers called directly, so neither
        // the ini file nor OK's range checks take part. That is why values OK would refuse can be
        // used.
        ModuleSettings() = c;
        FillConfigureControls(dialog, Bar());
        EXPECT_EQ(Thumb(), SpeedScrollPosition(c.speed));
        // Cleared so that a field the read skips shows up as 0 instead of passing with its old
        // value.
        ModuleSettings() = {};
        ModuleSettings().speed = c.speed;  // kept by the scroll bar, not read from the controls
        ReadConfigureControls(dialog);
        ExpectSettings(ModuleSettings(), c);
    }
    ModuleSettings().BeeAcceleration = -1;
    FillConfigureControls(dialog, Bar());
    // A negative value is shown as its 32 bits taken as unsigned: -1 becomes 2^32 - 1, and the -7
    // in the table above becomes 4294967289.
    EXPECT_EQ(ControlText(dialog, IDC_BEE_ACCELERATION), "4294967295");
}

// Reading alone turns such text into 0. Refusing the zeros that are out of range is left to OK, so
// the read helper is called directly here. The defaults of these fields are not 0, so the zeros
// must come from the read.
TEST_F(ConfigDialog, EmptiedOrUnreadableFieldsReadAsZero)
{
    ASSERT_NE(Open(), nullptr);
    Type(dialog, IDC_WASP_VELOCITY, "");
    Type(dialog, IDC_BEE_VELOCITY, "fast");
    Type(dialog, IDC_BEE_ACCELERATION, "");
    CheckDlgButton(dialog, IDC_CLEAR_SCREEN, BST_UNCHECKED);
    ReadConfigureControls(dialog);
    EXPECT_EQ(ModuleSettings().WaspVelocity, 0);
    EXPECT_EQ(ModuleSettings().BeeVelocity, 0);
    EXPECT_EQ(ModuleSettings().BeeAcceleration, 0);
    EXPECT_EQ(ModuleSettings().Cls, 0);
}

// --- The speed scroll bar ---------------------------------------------------------------

TEST_F(ConfigDialog, ScrollBarMovesTheSpeedAndTheThumbOnlyWhenThePositionChanges)
{
    ASSERT_NE(Open(), nullptr);
    // Each row starts from the state the previous one left. The thumb is first put at 50
    // behind the procedure's back, so a row that must not touch it shows 50 afterwards.
    struct Row {
        int code;
        int thumb;
        uint16_t speed;
        int shown;
    };
    const Row rows[] = {
        {SB_LINERIGHT, 0, 14, 86},      {SB_PAGERIGHT, 0, 4, 96},
        {SB_PAGERIGHT, 0, 0, 100},      {SB_PAGERIGHT, 0, 0, 50},    // at the "Faster" end nothing changes
        {SB_LINERIGHT, 0, 0, 50},       {SB_THUMBTRACK, 30, 0, 50},  // a drag counts only when released
        {SB_THUMBPOSITION, 30, 70, 30}, {SB_THUMBPOSITION, 1, 99, 1},
        {SB_LINELEFT, 0, 99, 50},  // at the "Slower" end nothing changes
        {SB_PAGELEFT, 0, 99, 50},       {SB_ENDSCROLL, 0, 99, 50},
        {SB_LINERIGHT, 0, 98, 2},
    };
    for (const Row& row : rows) {
        // 50 is none of the positions the rows lead to, so finding it afterwards means the
        // procedure left the thumb alone.
        SetScrollPos(Bar(), SB_CTL, 50, FALSE);
        EXPECT_TRUE(Scroll(row.code, row.thumb));
        EXPECT_EQ(ModuleSettings().speed, row.speed) << "code " << row.code;
        EXPECT_EQ(Thumb(), row.shown) << "code " << row.code;
    }
}

// Speed 500 would be position -400, which the bar holds at its minimum, 1. Clamping the setting to
// 99 counts as a change, so even codes that otherwise do nothing, such as SB_THUMBTRACK, move the
// thumb from 50 to 1. A released thumb replaces the speed outright: 100 - 40 = 60.
TEST_F(ConfigDialog, LoadedSpeedAboveTheRangeClampsToTheSlowerEndOnAnyCodeButThumbRelease)
{
    WritePrivateProfileStringA(BRIMBLET_INI_SECTION, "speed", "500", BRIMBLET_INI_FILE);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(ModuleSettings().speed, 500);
    EXPECT_EQ(Thumb(), 1);  // the control keeps its thumb within the range
    for (int code = SB_LINEUP; code <= SB_ENDSCROLL; ++code) {
        // Reset for each code, since the previous pass has left the speed within the range.
        ModuleSettings().speed = 500;
        SetScrollPos(Bar(), SB_CTL, 50, FALSE);
        EXPECT_TRUE(Scroll(code, 40));
        if (code == SB_THUMBPOSITION) {
            EXPECT_EQ(ModuleSettings().speed, 60);
            EXPECT_EQ(Thumb(), 40);
        } else {
            EXPECT_EQ(ModuleSettings().speed, 99) << "code " << code;
            EXPECT_EQ(Thumb(), 1) << "code " << code;
        }
    }
}

// --- Buttons ----------------------------------------------------------------------------
// These run the real modal dialog: EndDialog hides it at once, so a dialog that is still
// visible after a button was pressed is one that stays open.

TEST_F(ConfigDialog, DefaultsRestoresSettingsAndControlsAndSavesNothing)
{
    // Filled in by the script while the dialog is open and checked after the run.
    SaverSettings after = {};
    bool stayedOpen = false;
    std::string waspVelocity, beeCount;
    int thumb = 0;
    UINT checked = 0;
    INT_PTR handled = FALSE;
    const int32_t result = RunModal(nullptr, [&](HWND d) {
        Type(d, IDC_WASP_VELOCITY, "1");
        Type(d, IDC_BEE_COUNT, "0");
        CheckDlgButton(d, IDC_CLEAR_SCREEN, BST_UNCHECKED);
        // A page left slows 15 to 25 and moves the thumb to 75, so Defaults has a changed speed
        // and thumb to put back.
        SendMessageA(d, WM_HSCROLL, SB_PAGELEFT, reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_SPEED)));
        // Changed behind the controls, to show that Defaults replaces the settings in memory as
        // well as the displayed values.
        ModuleSettings().BeeVelocity = 77;
        // Called directly because SendMessageA would go through the dialog manager, whose result
        // for WM_COMMAND is not the procedure's return value.
        handled = ScreenSaverConfigureDialog(d, WM_COMMAND, MAKEWPARAM(IDC_DEFAULTS, BN_CLICKED), 0);
        after = ModuleSettings();
        stayedOpen = IsWindowVisible(d) != FALSE;
        waspVelocity = ControlText(d, IDC_WASP_VELOCITY);
        beeCount = ControlText(d, IDC_BEE_COUNT);
        checked = IsDlgButtonChecked(d, IDC_CLEAR_SCREEN);
        thumb = GetScrollPos(GetDlgItem(d, IDC_SPEED), SB_CTL);
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(stayedOpen);
    ExpectSettings(after, DefaultSettings());
    EXPECT_EQ(waspVelocity, "12");
    EXPECT_EQ(beeCount, "30");
    EXPECT_EQ(checked, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(thumb, 85);
    EXPECT_TRUE(SectionIsEmpty());
}

// Returning FALSE leaves a message to the dialog manager's default handling. An edit field's
// change notice counts as unhandled too, so typing alone has no effect on the settings.
TEST_F(ConfigDialog, UnknownCommandsAndOtherMessagesAreNotHandled)
{
    ASSERT_NE(Open(), nullptr);
    EXPECT_FALSE(Send(WM_COMMAND, MAKEWPARAM(4242, BN_CLICKED)));
    EXPECT_FALSE(Send(WM_COMMAND, MAKEWPARAM(IDC_BEE_COUNT, EN_CHANGE)));
    EXPECT_FALSE(Send(WM_TIMER, 1));
}

TEST_F(ConfigDialog, OkSavesAllSevenAndEndsWithOneCancelSavesNothingAndEndsWithZero)
{
    HWND owner = CreatePlainWindow();
    // Starts as a handle no window has, so a script that did not run cannot pass for one that saw
    // the right owner.
    HWND seenOwner = reinterpret_cast<HWND>(-1);
    const int32_t cancelled = RunModal(owner, [&](HWND d) {
        seenOwner = GetWindow(d, GW_OWNER);
        Type(d, IDC_BEE_COUNT, "99");
        SendMessageA(d, WM_HSCROLL, SB_LINERIGHT, reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_SPEED)));
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(seenOwner, owner);
    EXPECT_TRUE(SectionIsEmpty());

    const int32_t confirmed = RunModal(nullptr, [&](HWND d) {
        seenOwner = GetWindow(d, GW_OWNER);
        Type(d, IDC_WASP_VELOCITY, "");  // an emptied velocity saves 0
        Type(d, IDC_BEE_COUNT, "10000");
        CheckDlgButton(d, IDC_CLEAR_SCREEN, BST_UNCHECKED);
        // The saved speed of 14 shows that each run loads the settings afresh: 15 - 1 = 14. Had
        // the 14 of the cancelled run survived in memory, this step would have given 13.
        SendMessageA(d, WM_HSCROLL, SB_LINERIGHT, reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_SPEED)));
        Press(d, IDOK);
    });
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(seenOwner, nullptr);
    EXPECT_TRUE(shownBoxes.empty());
    // Compared as one block, so the order of the keys and the line ends count as well. The three
    // values not touched here appear with their defaults.
    EXPECT_NE(IniContents().find("[Screen Saver.Brimblet]\r\nspeed=14\r\nBeeAcceleration=3\r\nBeeVelocity=12\r\n"
                                 "BeeCount=10000\r\nWaspAcceleration=5\r\nWaspVelocity=0\r\nCls=0\r\n"),
              std::string::npos)
        << IniContents();
}

TEST_F(ConfigDialog, CloseBoxEscapeAndEnterActAsCancelCancelAndOk)
{
    // The messages are posted so that the modal loop picks them up. For the keys this is
    // essential: the loop turns Escape into IDCANCEL and Enter into the default button, OK,
    // whereas a key sent straight to the edit field would bypass that step.
    EXPECT_EQ(RunModal(nullptr, [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }), 0);
    EXPECT_EQ(RunModal(nullptr, [](HWND d) { PostMessageA(GetDlgItem(d, IDC_BEE_COUNT), WM_KEYDOWN, VK_ESCAPE, 0); }),
              0);
    EXPECT_TRUE(SectionIsEmpty());
    EXPECT_EQ(RunModal(nullptr,
                       [](HWND d) {
                           Type(d, IDC_BEE_COUNT, "31");
                           PostMessageA(GetDlgItem(d, IDC_BEE_COUNT), WM_KEYDOWN, VK_RETURN, 0);
                       }),
              1);
    EXPECT_EQ(GetPrivateProfileIntA(BRIMBLET_INI_SECTION, "BeeCount", 0, BRIMBLET_INI_FILE), 31u);
}

// --- What OK refuses --------------------------------------------------------------------

TEST_F(ConfigDialog, OkRefusesCountsAndWaspAccelerationsTheFlightCannotUseAndKeepsTheDialogOpen)
{
    // Built from kMaxBeeCount, so the text follows the limit. The 10001 in the table does not: it
    // must stay just above that limit.
    const std::string beeRange = "Number of bees must be from 1 to " + std::to_string(kMaxBeeCount) + ".";
    const std::string waspRange = "Wasp acceleration must be 1 or more.";
    struct Case {
        int id;
        const char* typed;
        const std::string* message;
    };
    const Case cases[] = {
        {IDC_BEE_COUNT, "0", &beeRange},
        {IDC_BEE_COUNT, "", &beeRange},
        {IDC_BEE_COUNT, "10001", &beeRange},
        {IDC_BEE_COUNT, "99999999999", &beeRange},  // more than 32 bits hold: unreadable
        {IDC_WASP_ACCELERATION, "0", &waspRange},
        {IDC_WASP_ACCELERATION, "", &waspRange},
    };
    const int32_t result = RunModal(nullptr, [&](HWND d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
            // Puts the other fields back to valid values, so that exactly one is wrong in each
            // round and one message box is expected.
            Press(d, IDC_DEFAULTS);
            Type(d, c.id, c.typed);
            shownBoxes.clear();
            Press(d, IDOK);
            EXPECT_TRUE(IsWindowVisible(d)) << "the dialog stays open";
            // Fatal because the next lines index the first box. It leaves only the script, not the
            // whole test.
            ASSERT_EQ(shownBoxes.size(), 1u);
            EXPECT_EQ(shownBoxes[0].text, *c.message);
            EXPECT_EQ(shownBoxes[0].caption, "Brimblet");
            EXPECT_EQ(shownBoxes[0].owner, d);
            // The refused field has the focus with all its text selected, as typed.
            EXPECT_EQ(GetFocus(), GetDlgItem(d, c.id));
            // Seeded with values that cannot both be right: if the query stays unanswered, from is
            // still 1 and fails, even for an empty field where an end of 0 is correct.
            DWORD from = 1, to = 0;
            SendDlgItemMessageA(d, c.id, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
            EXPECT_EQ(from, 0u);
            EXPECT_EQ(to, strlen(c.typed));
            EXPECT_EQ(ControlText(d, c.id), c.typed);
            // Nothing was saved, and the refused value is not even in the process's settings.
            EXPECT_TRUE(SectionIsEmpty());
            EXPECT_EQ(ModuleSettings().BeeCount, DefaultSettings().BeeCount);
            EXPECT_EQ(ModuleSettings().WaspAcceleration, DefaultSettings().WaspAcceleration);
        }
        // The last refused field, corrected, then goes through.
        Type(d, IDC_WASP_ACCELERATION, "7");
        Press(d, IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(GetPrivateProfileIntA(BRIMBLET_INI_SECTION, "WaspAcceleration", 0, BRIMBLET_INI_FILE), 7u);
}

// Covers the lowest accepted values. The highest bee count, 10000, goes through OK in the test
// that saves all seven.
TEST_F(ConfigDialog, TheBoundsOfTheRangesAreSaved)
{
    const int32_t result = RunModal(nullptr, [](HWND d) {
        Type(d, IDC_BEE_COUNT, "1");
        Type(d, IDC_WASP_ACCELERATION, "1");
        Press(d, IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(shownBoxes.empty());
    EXPECT_EQ(GetPrivateProfileIntA(BRIMBLET_INI_SECTION, "BeeCount", 0, BRIMBLET_INI_FILE), 1u);
    EXPECT_EQ(GetPrivateProfileIntA(BRIMBLET_INI_SECTION, "WaspAcceleration", 0, BRIMBLET_INI_FILE), 1u);
}

TEST_F(ConfigDialog, AFailedSaveIsReportedAndKeepsTheDialogOpenWithWhatWasTyped)
{
    // Creates the file, which the script has to open as an existing one, and gives it contents to
    // compare with after the failed save.
    WritePrivateProfileStringA(BRIMBLET_INI_SECTION, "BeeCount", "44", BRIMBLET_INI_FILE);
    const std::string before = IniContents();
    bool stayedOpen = false;
    std::string typed;
    const int32_t result = RunModal(nullptr, [&](HWND d) {
        // Held open without sharing, the file cannot be written, whoever the user is.
        HANDLE held = CreateFileA(ControlIniPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(held, INVALID_HANDLE_VALUE);
        Type(d, IDC_BEE_COUNT, "45");
        Press(d, IDOK);
        // Press has returned only after the error box was answered, so the save attempt is over.
        // The handle has to be released before the file is read again at the end.
        CloseHandle(held);
        stayedOpen = IsWindowVisible(d) != FALSE;
        typed = ControlText(d, IDC_BEE_COUNT);
        Press(d, IDCANCEL);  // Cancel still closes
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(typed, "45");
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text, "The settings could not be saved to control.ini.");
    // The failed attempt must leave the old contents byte for byte, with 44 still stored, although
    // the field showed 45.
    EXPECT_EQ(IniContents(), before);
}

}  // namespace
