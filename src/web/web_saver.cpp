// The web backend's saver: one session on the page's canvas. The script calls in at every
// animation frame, input event, size change and settings change; the session decides, and
// its frames are drawn by the core's canvas into pixels that the script copies to the page,
// only their damaged box.
#include "web/web_saver.h"

#include <emscripten.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "saver/linux_command_line.h"

namespace {

// An unpaced page steps for this long in each of its tasks, so that the page's animation
// frames, which show the last step, come in between.
constexpr double kUnpacedMillisecondsPerTask = 8;

int64_t PageNow() { return static_cast<int64_t>(emscripten_get_now() * 1e6); }

// ImageData holds R, G, B, A in memory order: the canvas's 0xAARRGGBB words with R and B swapped.
uint32_t RgbaOf(uint32_t xrgb) { return (xrgb & 0xFF00FF00u) | (xrgb >> 16 & 0xFFu) | (xrgb & 0xFFu) << 16; }

void FillRgbaColours(CanvasColours& colours)
{
    FillXrgbColours(colours);
    colours.black = RgbaOf(colours.black);
    colours.white = RgbaOf(colours.white);
    for (uint32_t& pixel : colours.wheel) pixel = RgbaOf(pixel);
}

WebSaver& Of(void* context) { return *static_cast<WebSaver*>(context); }

Canvas CanvasOf(const WebSaver& w) { return {w.pixels, w.width, w.width, w.height}; }

// A new picture for the area, black: what was drawn before is gone with the old size.
bool SetUpPixels(void* context, int32_t width, int32_t height)
{
    WebSaver& w = Of(context);
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t);
    if (width != w.width || height != w.height || w.pixels == nullptr) {
        std::free(w.pixels);
        w.pixels = static_cast<uint32_t*>(std::malloc(bytes));
        w.width = w.pixels != nullptr ? width : 0;
        w.height = w.pixels != nullptr ? height : 0;
        if (w.pixels == nullptr) return false;
        FillCanvas(CanvasOf(w), w.colours.black);
    } else if (w.settings.Cls != 0) {
        FillCanvas(CanvasOf(w), w.colours.black);
    }
    w.damage = {0, 0, width, height};
    return true;
}

void DrawPlan(void* context, const FramePlan& plan)
{
    WebSaver& w = Of(context);
    AddToBox(w.damage, DrawFramePlan(CanvasOf(w), plan, w.colours));
}

void CloseApproved(void* context) { Of(context).leaveFullScreen = true; }

// What the Linux program says when its session cannot start.
void NoteFailedSetUp(WebSaver& w)
{
    w.message = "brimblet: cannot make a flock of " + std::to_string(w.settings.BeeCount) + " bees";
}

// A fresh session with the current settings, started on an area of this size.
bool StartSession(WebSaver& w, int32_t width, int32_t height)
{
    SessionSetup setup = {};
    setup.isPreview = true;  // the page ignores input until it goes full screen
    setup.settings = w.settings;
    setup.seeded = w.seeded;
    setup.seed = w.seed;
    SessionCalls calls = {};
    calls.context = &w;
    calls.closeWindow = CloseApproved;
    const DrawingCalls drawing = {&w, SetUpPixels, DrawPlan, nullptr};
    InitSession(w.session, setup, calls, drawing);
    w.clock = w.unpaced ? StartUnpacedFrameClock(PageNow()) : StartFrameClock(w.settings.speed, PageNow());
    SessionEvent start = MakeSessionEvent(SessionEventKind::Start);
    start.cursorUnknown = true;
    start.width = width;
    start.height = height;
    Dispatch(w.session, start);
    if (SessionStarted(w.session)) return true;
    NoteFailedSetUp(w);
    return false;
}

bool AllFramesDrawn(const WebSaver& w) { return w.frameLimited && w.session.framesDrawn >= w.frameLimit; }

// The refusal of the settings panel's OK, as the configuration dialog words it.
std::string RefusalOf(const SettingField& field)
{
    char text[80];
    FormatSettingRefusal(field, text, sizeof text);
    return text;
}

const SettingField* SettingOptionNamed(const std::string& name)
{
    for (const SettingField& field : kSettingFields)
        if (name == field.option) return &field;
    return nullptr;
}

// The page's parameters: the settings' options and these.
constexpr const char* kRunParameters[] = {"no-clear", "seed", "frames", "unpaced"};

bool IsRunParameter(const std::string& name)
{
    for (const char* parameter : kRunParameters)
        if (name == parameter) return true;
    return false;
}

// A name or value as the address gave it: a NUL byte, which a C string would end at, as the
// address spells it, so that it is refused and shown rather than cutting the text short.
std::string Spelt(const char* text, size_t length)
{
    std::string spelt;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\0')
            spelt += "%00";
        else
            spelt += text[i];
    }
    return spelt;
}

// Whether `label` has `word` as one of its words, in either case.
bool HasWord(const std::string& label, const std::string& word)
{
    const auto sameLetter = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    for (size_t at = 0;;) {
        const size_t end = std::min(label.find(' ', at), label.size());
        if (end - at == word.size() &&
            std::equal(word.begin(), word.end(), label.begin() + static_cast<std::ptrdiff_t>(at), sameLetter))
            return true;
        if (end == label.size()) return false;
        at = end + 1;
    }
}

// The parameter meant by an unknown one: the nearest by the Linux program's rule for a
// misspelt option, else the setting that a person names with it ("bees": Number of bees).
std::string MeantParameter(const std::string& name)
{
    std::vector<std::string> names;
    for (const SettingField& field : kSettingFields) names.push_back(field.option);
    names.insert(names.end(), std::begin(kRunParameters), std::end(kRunParameters));
    const std::string nearest = NearestName(name, names);
    if (!nearest.empty()) return nearest;
    for (const SettingField& field : kSettingFields)
        if (HasWord(field.label, name)) return field.option;
    return "";
}

}  // namespace

extern "C" {

// The page's saver with the stored settings; nothing flies before brimblet_start.
EMSCRIPTEN_KEEPALIVE WebSaver* brimblet_new()
{
    WebSaver* w = new WebSaver{};
    LoadLocalStorageSettings(w->settings);
    FillRgbaColours(w->colours);
    return w;
}

// One of the page's URL parameters, by the Linux program's option names and value rules:
// 0 taken, 1 refused (brimblet_message says why, in the address's spelling, and the
// setting keeps its value). `clear` also takes yes or no, as in the settings file.
EMSCRIPTEN_KEEPALIVE int brimblet_parameter(WebSaver* w, const char* name, size_t nameLength, const char* value,
                                            size_t valueLength, int hasValue)
{
    const std::string n = Spelt(name, nameLength), v = Spelt(value, valueLength);
    const SettingField* setting = SettingOptionNamed(n);
    if (setting == nullptr && !IsRunParameter(n)) {
        const std::string meant = MeantParameter(n);
        w->message =
            "unknown parameter " + EchoedArgument(n.c_str()) + (meant.empty() ? "" : " (did you mean " + meant + "?)");
        return 1;
    }
    if (setting == &kSettingFields[kClsSetting] && hasValue) {
        ProgramOptions file = {};
        file.settings = w->settings;
        if (!ApplyFileSetting(file, n, v.c_str(), 0, w->message)) return 1;
        w->settings = file.settings;
        return 0;
    }
    const std::string option = "--" + n;
    const std::string argument = option + (hasValue ? "=" + v : "");
    const char* argv[] = {"brimblet", argument.c_str()};
    const OptionsResult result = ParseProgramOptions(2, argv);
    if (result.verdict != OptionsVerdict::Run) {
        // The option's own refusal, naming it as the address does (bee-count=0, not --bee-count).
        w->message = result.message;
        if (w->message.compare(0, option.size(), option) == 0) w->message.erase(0, 2);
        return 1;
    }
    const ProgramOptions& o = result.options;
    if (n == "no-clear") setting = &kSettingFields[kClsSetting];
    if (setting != nullptr) SetSettingValue(w->settings, *setting, SettingValue(o.settings, *setting));
    if (n == "seed") {
        w->seeded = true;
        w->seed = o.seed;
    }
    if (n == "frames") {
        w->frameLimited = true;
        w->frameLimit = o.frameLimit;
    }
    if (n == "unpaced") w->unpaced = true;
    return 0;
}

EMSCRIPTEN_KEEPALIVE const char* brimblet_message(WebSaver* w) { return w->message.c_str(); }

// 1 when the flight flies on a width x height area, 0 after a failure (brimblet_message).
EMSCRIPTEN_KEEPALIVE int brimblet_start(WebSaver* w, int32_t width, int32_t height)
{
    return StartSession(*w, width, height) ? 1 : 0;
}

// The canvas has a new size in device pixels: set up again under the session's rule; 0
// when the set-up failed and nothing is drawn.
EMSCRIPTEN_KEEPALIVE int brimblet_resize(WebSaver* w, int32_t width, int32_t height)
{
    if (!SessionStarted(w->session)) return StartSession(*w, width, height) ? 1 : 0;
    SessionEvent event = MakeSessionEvent(SessionEventKind::Resized);
    event.width = width;
    event.height = height;
    Dispatch(w->session, event);
    // A canvas that changed size has lost its picture, also where the flight stays.
    w->damage = {0, 0, w->width, w->height};
    if (w->session.drawable || width <= 0 || height <= 0) return 1;
    NoteFailedSetUp(*w);
    return 0;
}

// Paced, at an animation frame: the frame that is due, if one is. Unpaced, in a task of
// its own: as many as fit in a short while. 1 when something is to be copied, 2 once
// frames= is reached and nothing more will be.
EMSCRIPTEN_KEEPALIVE int brimblet_tick(WebSaver* w)
{
    const int64_t now = PageNow();
    if (!FrameDue(w->clock, now)) return !BoxIsEmpty(w->damage);
    const double until = emscripten_get_now() + kUnpacedMillisecondsPerTask;
    do {
        if (AllFramesDrawn(*w)) break;
        Dispatch(w->session, MakeSessionEvent(SessionEventKind::FrameDue));
    } while (w->unpaced && emscripten_get_now() < until);
    AdvanceFrameClock(w->clock, now);
    if (!BoxIsEmpty(w->damage)) return 1;
    return AllFramesDrawn(*w) ? 2 : 0;
}

// The box to copy since the last call (x, y, right, bottom), then forgotten.
EMSCRIPTEN_KEEPALIVE const CanvasBox* brimblet_take_damage(WebSaver* w)
{
    static_assert(sizeof(CanvasBox) == 4 * sizeof(int32_t), "the script reads four words");
    w->taken = w->damage;
    w->damage = kEmptyBox;
    return &w->taken;
}

EMSCRIPTEN_KEEPALIVE const uint32_t* brimblet_pixels(WebSaver* w) { return w->pixels; }
EMSCRIPTEN_KEEPALIVE int32_t brimblet_width(WebSaver* w) { return w->width; }
EMSCRIPTEN_KEEPALIVE int32_t brimblet_height(WebSaver* w) { return w->height; }
EMSCRIPTEN_KEEPALIVE uint32_t brimblet_frames(WebSaver* w) { return w->session.framesDrawn; }
EMSCRIPTEN_KEEPALIVE int brimblet_unpaced(WebSaver* w) { return w->unpaced ? 1 : 0; }

// The page went full screen (1) or left it (0): input counts there as in the full-screen
// saver, from where the pointer is first seen.
EMSCRIPTEN_KEEPALIVE void brimblet_full_screen(WebSaver* w, int on)
{
    WatchInputAfresh(w->session, on != 0);
    w->leaveFullScreen = false;
}

// A key (0), a button (1) or the pointer at (x, y) (2): 1 when the page is to leave full screen.
EMSCRIPTEN_KEEPALIVE int brimblet_input(WebSaver* w, int kind, int32_t x, int32_t y)
{
    const SessionEventKind kinds[] = {SessionEventKind::Key, SessionEventKind::Button, SessionEventKind::Pointer};
    if (kind < 0 || kind > 2) return 0;
    SessionEvent event = MakeSessionEvent(kinds[kind]);
    event.cursor = {x, y};
    Dispatch(w->session, event);
    const bool leave = w->leaveFullScreen;
    w->leaveFullScreen = false;
    return leave ? 1 : 0;
}

// --- the settings panel: the configuration dialog's fields and rules -----------------------

// The panel opens on what flies.
EMSCRIPTEN_KEEPALIVE void brimblet_panel_open(WebSaver* w) { w->shown = w->settings; }
EMSCRIPTEN_KEEPALIVE void brimblet_panel_defaults(WebSaver* w) { w->shown = DefaultSettings(); }
EMSCRIPTEN_KEEPALIVE const char* brimblet_field_key(int id) { return kSettingFields[id].key; }

EMSCRIPTEN_KEEPALIVE uint32_t brimblet_panel_value(WebSaver* w, int id)
{
    return SettingValue(w->shown, kSettingFields[id]);
}

// A field as typed (an empty or unreadable one as 0, as the dialog reads it).
EMSCRIPTEN_KEEPALIVE void brimblet_panel_set(WebSaver* w, int id, uint32_t value)
{
    SetSettingValue(w->shown, kSettingFields[id], value);
}

// Where the slider stands for the speed shown (below 1 for a speed above 99, as the dialog's bar).
EMSCRIPTEN_KEEPALIVE int32_t brimblet_panel_speed_position(WebSaver* w) { return SpeedScrollPosition(w->shown.speed); }

// The slider let go at `thumb`: the speed as the dialog's scroll bar maps it; returns the
// slider's position.
EMSCRIPTEN_KEEPALIVE int32_t brimblet_panel_speed(WebSaver* w, int32_t thumb)
{
    const SpeedScroll moved =
        ScrollSpeed(w->shown.speed, SpeedScrollAction::ThumbPosition, static_cast<int16_t>(thumb));
    if (moved.changed) w->shown.speed = moved.speed;
    return SpeedScrollPosition(w->shown.speed);
}

// OK: -1 when all is saved and flies; else, with brimblet_message saying why, the id of
// the field refused, kSettingCount when the store failed, kSettingCount + 1 when the new
// flock cannot be made.
EMSCRIPTEN_KEEPALIVE int brimblet_panel_confirm(WebSaver* w)
{
    static const SettingId kDialogOrder[] = {kWaspVelocitySetting, kWaspAccelerationSetting, kBeeVelocitySetting,
                                             kBeeAccelerationSetting, kBeeCountSetting};
    if (const SettingField* unusable = FirstUnusableSetting(w->shown, kDialogOrder, 5)) {
        w->message = RefusalOf(*unusable);
        return static_cast<int>(unusable - kSettingFields);
    }
    if (!SaveLocalStorageSettings(w->shown)) {
        w->message = "The settings could not be saved in this browser's localStorage.";
        return kSettingCount;
    }
    w->settings = w->shown;
    if (SessionStarted(w->session) && !StartSession(*w, w->width, w->height)) return kSettingCount + 1;
    return -1;
}

}  // extern "C"
