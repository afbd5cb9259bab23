// The settings window: GTK's controls around the core's form, file and preview. What a
// typed text means, what the file becomes and what the preview draws are decided in the
// core (saver/settings_form, saver/settings_file_rewrite, the session and canvas); this
// file shows it, and reads and writes the file through src/linux.
#include "settings_window/settings_window.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "linux/settings_file_reader.h"
#include "linux/settings_file_writer.h"
#include "saver/linux_command_line.h"
#include "saver/settings_file_rewrite.h"
#include "saver/settings_form.h"
#include "settings_window/idle_unit.h"
#include "settings_window/preview.h"

namespace {

// A change is written this long after the last one, so that typing "100" writes once.
constexpr guint kSaveDelayMilliseconds = 400;
constexpr int kNumberFieldCount = sizeof kFormNumberFields / sizeof kFormNumberFields[0];

// The number fields' labels with their mnemonics, in kFormNumberFields' order; without
// the underscore each is its field's label in the settings table.
constexpr const char* kNumberMnemonics[kNumberFieldCount] = {"Wasp _velocity", "Wasp _acceleration", "_Bee velocity",
                                                             "Bee a_cceleration", "_Number of bees"};

// A text field with its message below it.
struct Field {
    GtkWidget* entry;
    GtkWidget* message;
};

struct SettingsWindow {
    GtkWindow* window;
    std::string path;            // the settings file
    ProgramOptions shown;        // the usable values the controls show
    bool pending[kOriginCount];  // changed in the window and not written yet
    bool saveFailed;             // the last write failed: closing once more closes anyway
    guint saveTimer;             // 0: no write is due
    bool filling;                // the window is setting its controls itself
    GtkWidget* speed;
    Field numbers[kNumberFieldCount];
    GtkWidget* clear;
    GtkWidget* idleSwitch;
    Field idle;
    GtkWidget* lockSwitch;
    GtkWidget* lockNote;  // whether locking will work here, as brimblet --settings tells it
    GtkWidget* idleNote;
    GtkWidget* fileNote;  // the settings file's warnings
    GtkWidget* saveNote;  // why the last write failed
    GtkWidget* fullScreen;
    Preview* preview;
    IdleUnit* unit;
    GPid fullScreenPid;
    guint fullScreenWatch;
    GCancellable* lockCheck;  // the lock check still running; cancelled as the window goes
};

// --- messages -------------------------------------------------------------------------------

// A window that grew a line is made tall enough for it: GTK keeps a window's size when
// its content grows after it is shown.
gboolean FitWindow(gpointer data)
{
    GtkWidget* window = GTK_WIDGET(data);
    int minimum = 0, natural = 0;
    gtk_widget_measure(window, GTK_ORIENTATION_VERTICAL, gtk_widget_get_width(window), &minimum, &natural, nullptr,
                       nullptr);
    if (gtk_widget_get_height(window) < minimum)
        gtk_window_set_default_size(GTK_WINDOW(window), gtk_widget_get_width(window), minimum);
    g_object_unref(window);
    return G_SOURCE_REMOVE;
}

void ShowNote(GtkWidget* label, const std::string& text)
{
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    gtk_widget_set_visible(label, !text.empty());
    if (GtkRoot* root = gtk_widget_get_root(label))
        if (gtk_widget_get_mapped(GTK_WIDGET(root))) g_idle_add(FitWindow, g_object_ref(root));
}

// A field's message, also as its description for assistive technologies.
void ShowFieldMessage(const Field& field, const std::string& message)
{
    ShowNote(field.message, message);
    if (message.empty())
        gtk_widget_remove_css_class(field.entry, "error");
    else
        gtk_widget_add_css_class(field.entry, "error");
    gtk_accessible_update_state(GTK_ACCESSIBLE(field.entry), GTK_ACCESSIBLE_STATE_INVALID,
                                message.empty() ? GTK_ACCESSIBLE_INVALID_FALSE : GTK_ACCESSIBLE_INVALID_TRUE, -1);
    gtk_accessible_update_property(GTK_ACCESSIBLE(field.entry), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, message.c_str(),
                                   -1);
}

// The file's warnings as `brimblet` prints them, one a line.
void ShowFileWarnings(SettingsWindow& w, const std::vector<SettingsFileWarning>& warnings)
{
    std::string text;
    for (const SettingsFileWarning& warning : warnings)
        text += (text.empty() ? "" : "\n") + SettingsWarningText(w.path, warning);
    if (!text.empty()) text = "Lines of the settings file that are not used:\n" + text;
    ShowNote(w.fileNote, text);
}

// --- the controls and the values ----------------------------------------------------------

std::string EntryText(GtkWidget* entry) { return gtk_editable_get_text(GTK_EDITABLE(entry)); }

void SetEntryText(GtkWidget* entry, const std::string& text)
{
    gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
}

// The scale's position for a speed: the dialog's scroll bar, the thumb at its ends for a
// speed beyond them.
double SpeedPosition(uint16_t speed)
{
    const int32_t p = SpeedScrollPosition(speed);
    return p < kSpeedScrollMin ? kSpeedScrollMin : p > kSpeedScrollMax ? kSpeedScrollMax : p;
}

void DescribeSpeed(SettingsWindow& w)
{
    gtk_accessible_update_property(GTK_ACCESSIBLE(w.speed), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT,
                                   SpeedText(w.shown.settings.speed).c_str(), -1);
}

// Every control shows the values; their messages go.
void FillControls(SettingsWindow& w)
{
    w.filling = true;
    gtk_range_set_value(GTK_RANGE(w.speed), SpeedPosition(w.shown.settings.speed));
    DescribeSpeed(w);
    for (int i = 0; i < kNumberFieldCount; ++i) {
        SetEntryText(w.numbers[i].entry,
                     std::to_string(SettingValue(w.shown.settings, kSettingFields[kFormNumberFields[i]])));
        ShowFieldMessage(w.numbers[i], "");
    }
    gtk_switch_set_active(GTK_SWITCH(w.clear), w.shown.settings.Cls != 0);
    SetEntryText(w.idle.entry, IdleMinutesText(w.shown.idleSeconds));
    ShowFieldMessage(w.idle, "");
    gtk_switch_set_active(GTK_SWITCH(w.lockSwitch), w.shown.lockSession);
    w.filling = false;
}

bool SaveNow(SettingsWindow& w);

gboolean SaveWhenDue(gpointer data)
{
    SettingsWindow& w = *static_cast<SettingsWindow*>(data);
    w.saveTimer = 0;
    SaveNow(w);
    return G_SOURCE_REMOVE;
}

// A usable value of row `row` (of ProgramOptions::origins) was set in the window.
void Changed(SettingsWindow& w, int row, uint32_t value)
{
    if (SettingsFileValue(w.shown, row) == value) return;
    SetSettingsFileValue(w.shown, row, value);
    w.pending[row] = true;
    if (row != kIdleOrigin) SetPreviewSettings(w.preview, w.shown.settings);
    if (w.saveTimer != 0) g_source_remove(w.saveTimer);
    w.saveTimer = g_timeout_add(kSaveDelayMilliseconds, SaveWhenDue, &w);
}

// --- saving -----------------------------------------------------------------------------

void SaveFailed(SettingsWindow& w, const std::string& why)
{
    w.saveFailed = true;
    // Paths escaped as the program's messages have them: a label shows a control character
    // or bytes that are not UTF-8 no better than a terminal does.
    ShowNote(w.saveNote, "The settings could not be saved to " + EchoedPath(w.path) + ": " + EchoedPath(why) +
                             ". The file is as it was; the next change tries again.");
}

// Writes the values changed in the window into the file as it is now, keeping the rest of
// it; true when nothing is left to write.
bool SaveNow(SettingsWindow& w)
{
    if (w.saveTimer != 0) g_source_remove(w.saveTimer);
    w.saveTimer = 0;
    std::vector<SettingsFileChange> changes;
    for (int row = 0; row < kOriginCount; ++row)
        if (w.pending[row]) changes.push_back({row, SettingsFileValue(w.shown, row)});
    if (changes.empty()) return true;
    if (w.path.empty()) {
        SaveFailed(w, "there is no home folder (HOME is not set)");
        return false;
    }
    const SettingsFileReading file = ReadSettingsFile(w.path);
    if (file.found && !file.problem.empty()) {
        SaveFailed(w, "it " + file.problem);
        return false;
    }
    const SettingsFileRewrite rewrite = RewriteSettingsText(file.found ? file.text : "", changes);
    if (rewrite.refused) {
        SaveFailed(w, rewrite.why);
        return false;
    }
    // Values back as the file has them change nothing in it.
    const bool same = file.found ? rewrite.text == file.text : rewrite.text.empty();
    const std::string why = same ? "" : WriteSettingsFile(w.path, rewrite.text);
    if (!why.empty()) {
        SaveFailed(w, why);
        return false;
    }
    for (bool& row : w.pending) row = false;
    w.saveFailed = false;
    ShowNote(w.saveNote, "");
    std::vector<SettingsFileWarning> warnings;
    SettingsOfText(rewrite.text, &warnings);
    ShowFileWarnings(w, warnings);
    return true;
}

// --- the controls' signals ------------------------------------------------------------------

SettingsWindow& Of(gpointer data) { return *static_cast<SettingsWindow*>(data); }

// Digits alone are typed into the number fields (and pasted), as into the dialog's.
void OnlyDigits(GtkEditable* editable, const char* text, int length, int*, gpointer)
{
    const size_t count = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    for (size_t i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9') {
            g_signal_stop_emission_by_name(editable, "insert-text");
            gtk_widget_error_bell(GTK_WIDGET(editable));
            return;
        }
}

void NumberTyped(GtkEditable* editable, gpointer data)
{
    SettingsWindow& w = Of(data);
    if (w.filling) return;
    for (int i = 0; i < kNumberFieldCount; ++i) {
        if (GTK_EDITABLE(w.numbers[i].entry) != editable) continue;
        const SettingId setting = kFormNumberFields[i];
        const FormReading r = ReadSettingText(kSettingFields[setting], EntryText(w.numbers[i].entry));
        ShowFieldMessage(w.numbers[i], r.refusal);
        if (r.usable) Changed(w, setting, r.value);
    }
}

void IdleTimeTyped(GtkEditable*, gpointer data)
{
    SettingsWindow& w = Of(data);
    if (w.filling) return;
    const FormReading r = ReadIdleMinutesText(EntryText(w.idle.entry));
    ShowFieldMessage(w.idle, r.refusal);
    if (r.usable) Changed(w, kIdleOrigin, r.value);
}

void SpeedMoved(GtkRange* range, gpointer data)
{
    SettingsWindow& w = Of(data);
    if (w.filling) return;
    const int32_t position = static_cast<int32_t>(std::lround(gtk_range_get_value(range)));
    const SpeedScroll moved =
        ScrollSpeed(w.shown.settings.speed, SpeedScrollAction::ThumbPosition, static_cast<int16_t>(position));
    if (!moved.changed) return;
    Changed(w, kSpeedSetting, moved.speed);
    DescribeSpeed(w);
}

// The value beside the scale is the speed itself, also one beyond the scale's ends.
char* SpeedValueText(GtkScale*, double value, gpointer data)
{
    SettingsWindow& w = Of(data);
    const uint16_t speed = std::lround(value) == std::lround(SpeedPosition(w.shown.settings.speed))
                               ? w.shown.settings.speed
                               : static_cast<uint16_t>(kSpeedScrollMax - std::lround(value));
    return g_strdup(SpeedText(speed).c_str());
}

void ClearSwitched(GObject*, GParamSpec*, gpointer data)
{
    SettingsWindow& w = Of(data);
    if (!w.filling) Changed(w, kClsSetting, gtk_switch_get_active(GTK_SWITCH(w.clear)) ? 1 : 0);
}

void LockSwitched(GObject*, GParamSpec*, gpointer data)
{
    SettingsWindow& w = Of(data);
    if (!w.filling) Changed(w, kLockOrigin, gtk_switch_get_active(GTK_SWITCH(w.lockSwitch)) ? 1 : 0);
}

void RestoreDefaults(GtkButton*, gpointer data)
{
    SettingsWindow& w = Of(data);
    const ProgramOptions defaults = SettingsOfText("");
    for (int row = 0; row < kOriginCount; ++row) Changed(w, row, SettingsFileValue(defaults, row));
    FillControls(w);
}

// --- the idle saver -------------------------------------------------------------------------

void IdleUnitChanged(void* context, const IdleUnitState& state)
{
    SettingsWindow& w = Of(context);
    w.filling = true;
    gtk_switch_set_active(GTK_SWITCH(w.idleSwitch), state.enabled);
    gtk_switch_set_state(GTK_SWITCH(w.idleSwitch), state.enabled);
    w.filling = false;
    // Where it cannot be turned on, it can still be turned off.
    gtk_widget_set_sensitive(w.idleSwitch, state.known && (state.available || state.enabled));
    ShowNote(w.idleNote, state.note);
}

// The switch shows the unit's real state once the manager has answered.
gboolean IdleSwitched(GtkSwitch* control, gboolean on, gpointer data)
{
    SettingsWindow& w = Of(data);
    if (w.filling) return FALSE;
    gtk_widget_set_sensitive(GTK_WIDGET(control), FALSE);
    TurnIdleUnit(w.unit, on != FALSE);
    return TRUE;
}

// --- full screen ----------------------------------------------------------------------------

// brimblet beside this program (a build tree, /usr/bin), else the one on PATH.
std::string SaverProgram()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        self[length] = '\0';
        std::string beside(self);
        beside = beside.substr(0, beside.rfind('/') + 1) + "brimblet";
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    return "brimblet";
}

void FullScreenEnded(GPid pid, gint, gpointer data)
{
    SettingsWindow& w = Of(data);
    g_spawn_close_pid(pid);
    w.fullScreenPid = 0;
    w.fullScreenWatch = 0;
    gtk_widget_set_sensitive(w.fullScreen, TRUE);
}

// brimblet --fullscreen with the settings as the window shows them, saved or not.
void ShowFullScreen(GtkButton*, gpointer data)
{
    SettingsWindow& w = Of(data);
    const std::string program = SaverProgram();
    const std::vector<std::string> arguments = FullScreenArguments(w.shown.settings);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    const GSpawnFlags flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH);
    if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &w.fullScreenPid, &error)) {
        ShowNote(w.saveNote, "brimblet could not be started: " + EchoedPath(error->message) + ".");
        g_error_free(error);
        return;
    }
    gtk_widget_set_sensitive(w.fullScreen, FALSE);
    w.fullScreenWatch = g_child_watch_add(w.fullScreenPid, FullScreenEnded, &w);
}

// --- the lock check ---------------------------------------------------------------------------

void LockChecked(GObject* process, GAsyncResult* result, gpointer data)
{
    char* printed = nullptr;
    GError* error = nullptr;
    const bool done =
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(process), result, &printed, nullptr, &error) != FALSE;
    g_object_unref(process);
    if (!done && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;  // the window has gone
    }
    SettingsWindow& w = Of(data);
    g_clear_object(&w.lockCheck);
    if (error != nullptr) g_error_free(error);
    // Shown as it is said, escaped where it is not text.
    if (printed != nullptr) ShowNote(w.lockNote, EchoedPath(LockCheckNote(printed)));
    g_free(printed);
}

// Whether locking will work here, as `brimblet --settings` finds it (the session, and a locker
// that answers), asked of brimblet beside the window without waiting for it.
void CheckLocking(SettingsWindow& w)
{
    const std::string program = SaverProgram();
    const std::vector<std::string> arguments = LockCheckArguments();
    std::vector<const char*> argv = {program.c_str()};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const GSubprocessFlags flags =
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE);
    GSubprocess* process = g_subprocess_newv(argv.data(), flags, nullptr);
    if (process == nullptr) return;  // no brimblet to ask: no note
    w.lockCheck = g_cancellable_new();
    g_subprocess_communicate_utf8_async(process, nullptr, w.lockCheck, LockChecked, &w);
}

// --- the window -----------------------------------------------------------------------------

// What is left to write is written as the window closes; where that fails the window
// stays, saying why, and closing it again closes it.
gboolean CloseRequested(GtkWindow*, gpointer data)
{
    SettingsWindow& w = Of(data);
    const bool triedBefore = w.saveFailed;
    return !SaveNow(w) && !triedBefore;
}

void Destroyed(gpointer data, GObject*)
{
    SettingsWindow* w = static_cast<SettingsWindow*>(data);
    if (w->saveTimer != 0) g_source_remove(w->saveTimer);
    if (w->fullScreenWatch != 0) g_source_remove(w->fullScreenWatch);
    if (w->lockCheck != nullptr) {
        g_cancellable_cancel(w->lockCheck);
        g_object_unref(w->lockCheck);
    }
    FreeIdleUnit(w->unit);
    delete w;
}

GtkWidget* Label(const char* mnemonic, GtkWidget* control)
{
    GtkWidget* label = gtk_label_new_with_mnemonic(mnemonic);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), control);
    return label;
}

GtkWidget* Note(const char* cssClass)
{
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    if (cssClass != nullptr) gtk_widget_add_css_class(label, cssClass);
    gtk_widget_set_visible(label, FALSE);
    return label;
}

Field NumberField(SettingsWindow& w, void (*typed)(GtkEditable*, gpointer))
{
    Field field = {gtk_entry_new(), Note("error")};
    gtk_entry_set_input_purpose(GTK_ENTRY(field.entry), GTK_INPUT_PURPOSE_DIGITS);
    gtk_editable_set_width_chars(GTK_EDITABLE(field.entry), 10);
    gtk_widget_set_halign(field.entry, GTK_ALIGN_START);
    g_signal_connect(gtk_editable_get_delegate(GTK_EDITABLE(field.entry)), "insert-text", G_CALLBACK(OnlyDigits),
                     nullptr);
    g_signal_connect(field.entry, "changed", G_CALLBACK(typed), &w);
    return field;
}

// A row of the grid: the label and the control, and the field's message below the control.
void AddRow(GtkGrid* grid, int& row, GtkWidget* label, GtkWidget* control, GtkWidget* message = nullptr)
{
    gtk_grid_attach(grid, label, 0, row, 1, 1);
    gtk_grid_attach(grid, control, 1, row, 1, 1);
    ++row;
    if (message != nullptr) gtk_grid_attach(grid, message, 1, row++, 1, 1);
}

GtkWidget* Grid()
{
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    return grid;
}

GtkWidget* SettingsGrid(SettingsWindow& w)
{
    GtkWidget* grid = Grid();
    int row = 0;
    w.speed = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, kSpeedScrollMin, kSpeedScrollMax, kSpeedScrollLine);
    gtk_adjustment_set_page_increment(gtk_range_get_adjustment(GTK_RANGE(w.speed)), kSpeedScrollPage);
    gtk_scale_set_digits(GTK_SCALE(w.speed), 0);
    gtk_range_set_round_digits(GTK_RANGE(w.speed), 0);
    gtk_scale_set_draw_value(GTK_SCALE(w.speed), TRUE);
    gtk_scale_set_value_pos(GTK_SCALE(w.speed), GTK_POS_TOP);
    gtk_scale_set_format_value_func(GTK_SCALE(w.speed), SpeedValueText, &w, nullptr);
    gtk_scale_add_mark(GTK_SCALE(w.speed), kSpeedScrollMin, GTK_POS_BOTTOM, "Slower");
    gtk_scale_add_mark(GTK_SCALE(w.speed), kSpeedScrollMax, GTK_POS_BOTTOM, "Faster");
    gtk_widget_set_hexpand(w.speed, TRUE);
    gtk_widget_set_size_request(w.speed, 220, -1);
    gtk_widget_set_margin_end(w.speed, 16);  // room for "Faster", centred on the scale's end
    g_signal_connect(w.speed, "value-changed", G_CALLBACK(SpeedMoved), &w);
    AddRow(GTK_GRID(grid), row, Label("_Speed", w.speed), w.speed);

    for (int i = 0; i < kNumberFieldCount; ++i) {
        w.numbers[i] = NumberField(w, NumberTyped);
        AddRow(GTK_GRID(grid), row, Label(kNumberMnemonics[i], w.numbers[i].entry), w.numbers[i].entry,
               w.numbers[i].message);
    }
    w.clear = gtk_switch_new();
    gtk_widget_set_halign(w.clear, GTK_ALIGN_START);
    g_signal_connect(w.clear, "notify::active", G_CALLBACK(ClearSwitched), &w);
    AddRow(GTK_GRID(grid), row, Label("Clea_r screen", w.clear), w.clear);
    return grid;
}

GtkWidget* IdleGrid(SettingsWindow& w)
{
    GtkWidget* grid = Grid();
    int row = 0;
    w.idleSwitch = gtk_switch_new();
    gtk_widget_set_halign(w.idleSwitch, GTK_ALIGN_START);
    gtk_widget_set_sensitive(w.idleSwitch, FALSE);  // until the user manager has answered
    g_signal_connect(w.idleSwitch, "state-set", G_CALLBACK(IdleSwitched), &w);
    AddRow(GTK_GRID(grid), row, Label("Show when the session is _idle", w.idleSwitch), w.idleSwitch);
    w.idle = NumberField(w, IdleTimeTyped);
    AddRow(GTK_GRID(grid), row, Label("Idle time in _minutes", w.idle.entry), w.idle.entry, w.idle.message);
    w.lockSwitch = gtk_switch_new();
    gtk_widget_set_halign(w.lockSwitch, GTK_ALIGN_START);
    g_signal_connect(w.lockSwitch, "notify::active", G_CALLBACK(LockSwitched), &w);
    w.lockNote = Note("dim-label");
    AddRow(GTK_GRID(grid), row, Label("_Lock the session when the show ends", w.lockSwitch), w.lockSwitch, w.lockNote);
    w.idleNote = Note("dim-label");
    gtk_grid_attach(GTK_GRID(grid), w.idleNote, 0, row, 2, 1);
    return grid;
}

// A button named for assistive technologies by its label without the mnemonic's mark.
GtkWidget* Button(const char* mnemonic, const char* name)
{
    GtkWidget* button = gtk_button_new_with_mnemonic(mnemonic);
    // GTK 4.8 names it by the label with its mark, and by the label again.
    gtk_accessible_reset_relation(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
    return button;
}

GtkWidget* Buttons(SettingsWindow& w)
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* defaults = Button("Restore _defaults", "Restore defaults");
    g_signal_connect(defaults, "clicked", G_CALLBACK(RestoreDefaults), &w);
    gtk_box_append(GTK_BOX(box), defaults);
    GtkWidget* gap = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(gap, TRUE);
    gtk_box_append(GTK_BOX(box), gap);
    w.fullScreen = Button("_Preview full screen", "Preview full screen");
    g_signal_connect(w.fullScreen, "clicked", G_CALLBACK(ShowFullScreen), &w);
    gtk_box_append(GTK_BOX(box), w.fullScreen);
    return box;
}

// The values of the settings file, or the defaults where it cannot be read.
void LoadSettings(SettingsWindow& w)
{
    w.path = DefaultSettingsPath();
    std::vector<SettingsFileWarning> warnings;
    const SettingsFileReading file = w.path.empty() ? SettingsFileReading{false, "", ""} : ReadSettingsFile(w.path);
    if (file.found && !file.problem.empty()) warnings.push_back({0, file.problem});
    w.shown = SettingsOfText(file.found && file.problem.empty() ? file.text : "",
                             file.found && file.problem.empty() ? &warnings : nullptr);
    ShowFileWarnings(w, warnings);
}

}  // namespace

GtkWindow* OpenSettingsWindow(GtkApplication* application)
{
    SettingsWindow* w = new SettingsWindow{};
    w->window = GTK_WINDOW(gtk_application_window_new(application));
    gtk_window_set_title(w->window, "Brimblet");
    gtk_window_set_titlebar(w->window, gtk_header_bar_new());

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    for (auto margin : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom, gtk_widget_set_margin_start,
                        gtk_widget_set_margin_end})
        margin(content, 18);
    w->fileNote = Note("warning");
    w->saveNote = Note("error");
    gtk_box_append(GTK_BOX(content), w->fileNote);
    gtk_box_append(GTK_BOX(content), w->saveNote);

    LoadSettings(*w);
    GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 18);
    w->preview = MakePreview(w->shown.settings);
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_child(GTK_FRAME(frame), PreviewWidget(w->preview));
    gtk_box_append(GTK_BOX(top), frame);
    gtk_box_append(GTK_BOX(top), SettingsGrid(*w));
    gtk_box_append(GTK_BOX(content), top);
    gtk_box_append(GTK_BOX(content), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    gtk_box_append(GTK_BOX(content), IdleGrid(*w));
    gtk_box_append(GTK_BOX(content), Buttons(*w));
    gtk_window_set_child(w->window, content);
    FillControls(*w);

    w->unit = WatchIdleUnit(IdleUnitChanged, w);
    CheckLocking(*w);
    g_signal_connect(w->window, "close-request", G_CALLBACK(CloseRequested), w);
    g_object_weak_ref(G_OBJECT(w->window), Destroyed, w);
    return w->window;
}
