// The settings window's form without its toolkit: typed texts read by the configuration
// dialog's rules, the idle time in minutes, and the full-screen run of the form's settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saver/settings_form.h"

namespace {

// Checks plain functions that turn a settings form's texts into values, and values back into texts
// or command-line arguments, with no window made. Apart from the full-screen test, the tests are
// tables of inputs and exact expected results, so a reworded refusal or note fails here just as a
// wrong value does. The full-screen test makes a round trip instead: settings become arguments,
// ParseProgramOptions reads them, and the settings that come out must equal those that went in.
// The tests share no state.
TEST(SettingsForm, TypedTextsReadAsTheDialogReadsThem)
{
    const char* const beeRange = "Number of bees must be from 1 to 10000.";
    const char* const waspRange = "Wasp acceleration must be 1 or more.";
    // The upper end is the largest uint32_t. 4294967296 is one past it and would wrap to 0 in 32
    // bits, which this field accepts, so the reader has to notice the overflow itself.
    const char* const velocityRange = "Bee velocity must be from 0 to 4294967295.";
    const struct {
        SettingId setting;
        const char* text;
        bool usable;
        // Compared for refused texts too: a refusal must leave 0 here, not the number typed, so
        // "10001" gives 0.
        uint32_t value;
        const char* refusal;
    } cases[] = {
        {kBeeCountSetting, "30", true, 30, ""},
        {kBeeCountSetting, " 10000\t", true, 10000, ""},
        {kBeeCountSetting, "0", false, 0, beeRange},
        {kBeeCountSetting, "", false, 0, beeRange},  // empty reads as 0
        {kBeeCountSetting, "10001", false, 0, beeRange},
        {kBeeCountSetting, "4294967296", false, 0, beeRange},
        {kBeeCountSetting, "1e3", false, 0, beeRange},
        {kBeeCountSetting, "-5", false, 0, beeRange},
        {kWaspAccelerationSetting, "0", false, 0, waspRange},
        {kWaspAccelerationSetting, "4294967295", true, 4294967295u, ""},
        {kBeeVelocitySetting, "", true, 0, ""},  // an emptied field saves 0
        {kBeeVelocitySetting, "007", true, 7, ""},
        {kBeeVelocitySetting, "4294967296", false, 0, velocityRange},
        {kBeeVelocitySetting, "twelve", false, 0, velocityRange},
        {kBeeVelocitySetting, "1 2", false, 0, velocityRange},
    };
    for (const auto& c : cases) {
        // The SettingId is the index into kSettingFields, so that table must keep the enum's
        // order, or a text would be read by another field's limits.
        const FormReading r = ReadSettingText(kSettingFields[c.setting], c.text);
        EXPECT_EQ(r.usable, c.usable) << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
        EXPECT_EQ(r.refusal, c.refusal) << c.text;
    }
}

TEST(SettingsForm, IdleTimeInMinutes)
{
    // Rounded to the nearest minute but never below 1: 90 s is 1.5 and shows 2, 89 s shows 1, and
    // 29 s would round to 0 but shows 1. The longest time must show as 71582, the most that the
    // form reads back.
    const struct {
        uint32_t seconds;
        const char* minutes;
    } shown[] = {{300, "5"}, {600, "10"}, {90, "2"}, {89, "1"}, {29, "1"}, {1, "1"}, {kLongestIdleSeconds, "71582"}};
    for (const auto& c : shown) EXPECT_EQ(IdleMinutesText(c.seconds), c.minutes) << c.seconds;

    // The limit comes from the seconds: 71582 * 60 = 4294920 fits a uint32_t, while 71583 * 60 =
    // 4294980 does not.
    const char* const range = "Idle time in minutes must be from 1 to 71582.";
    const struct {
        const char* text;
        bool usable;
        uint32_t seconds;
    } typed[] = {{"10", true, 600}, {" 1 ", true, 60}, {"71582", true, 4294920}, {"71583", false, 0},
                 {"0", false, 0},   {"", false, 0},    {"1.5", false, 0},        {"x", false, 0}};
    for (const auto& c : typed) {
        const FormReading r = ReadIdleMinutesText(c.text);
        EXPECT_EQ(r.usable, c.usable) << c.text;
        EXPECT_EQ(r.value, c.seconds) << c.text;
        EXPECT_EQ(r.refusal, c.usable ? "" : range) << c.text;
    }
}

// The full-screen run takes the form's settings, and the settings file's none.
TEST(SettingsForm, FullScreenRunOfTheFormsSettings)
{
    for (const SaverSettings& settings : {DefaultSettings(), SaverSettings{0, 40000, 7, 10000, 1, -1, 0}}) {
        const std::vector<std::string> arguments = FullScreenArguments(settings);
        std::vector<const char*> argv = {"brimblet"};
        // These pointers lead into the strings of arguments, which must stay alive and unchanged
        // until the parse; looping over copies would leave them dangling.
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        const OptionsResult r = ParseProgramOptions(static_cast<int>(argv.size()), argv.data());
        ASSERT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
        EXPECT_EQ(r.options.mode, ProgramMode::FullScreen);
        EXPECT_TRUE(r.options.noConfig);
        for (const SettingField& field : kSettingFields)
            EXPECT_EQ(SettingValue(r.options.settings, field), SettingValue(settings, field)) << field.key;
    }
}

// Where the idle saver's unit cannot be turned on, the note says what to do instead on the
// desktop the session names.
// What --settings ends with, as the note under the lock switch; nothing where it has no such line.
TEST(SettingsForm, TheLockCheckNoteIsTheSettingsReportsLockLine)
{
    EXPECT_EQ(LockCheckArguments(), (std::vector<std::string>{"--no-config", "--settings"}));
    // The note is the rest of a line that begins with "# lock: ", put after "Locking: " and closed
    // with a full stop. A last line without a newline counts; the same words after a setting on
    // its line do not, and an empty rest gives no note.
    const struct {
        const char* printed;
        const char* note;
    } cases[] = {
        {"# settings file: none (--no-config)\nspeed = 15  # default\nlock = no  # default\n# lock: the logind "
         "session 3; a locker answers there: org.gnome.ScreenSaver\n",
         "Locking: the logind session 3; a locker answers there: org.gnome.ScreenSaver."},
        {"lock = no\n# lock: no logind session for this program (no system bus): lock = yes cannot lock",
         "Locking: no logind session for this program (no system bus): lock = yes cannot lock."},
        {"lock = no  # lock: in a comment\n", ""},
        {"# lock: \n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LockCheckNote(c.printed), c.note) << c.printed;
}

TEST(SettingsForm, IdleUnitNotes)
{
    const std::string sway = "add the line exec brimblet --idle to ~/.config/sway/config.";
    const std::string autostart = "start brimblet --idle with the session, from its autostart.";
    const struct {
        IdleUnitProblem problem;
        // Matched as a whole name without regard to case: "SWAY" gets sway's advice, but "swaywm"
        // does not. Names without advice of their own, and a null, fall back to the autostart
        // text.
        const char* desktop;
        std::string note;
    } cases[] = {
        {IdleUnitProblem::NoGraphicalSession, "sway",
         "This session starts no graphical-session.target, so brimblet-idle.service would not run with it: " + sway},
        {IdleUnitProblem::NoUserManager, "SWAY",
         "This session has no systemd user manager to start the idle saver: " + sway},
        {IdleUnitProblem::NoUserManager, "Hyprland",
         "This session has no systemd user manager to start the idle saver: add the line exec-once = brimblet --idle "
         "to ~/.config/hypr/hyprland.conf."},
        {IdleUnitProblem::NotInstalled, "ubuntu:GNOME",
         "The user unit brimblet-idle.service is not installed: " + autostart},
        {IdleUnitProblem::NoUserManager, "swaywm",
         "This session has no systemd user manager to start the idle saver: " + autostart},
        {IdleUnitProblem::NoUserManager, nullptr,
         "This session has no systemd user manager to start the idle saver: " + autostart},
    };
    // Streaming a null const char* is undefined, so the row without a desktop prints an empty
    // string.
    for (const auto& c : cases) EXPECT_EQ(IdleUnitNote(c.problem, c.desktop), c.note) << (c.desktop ? c.desktop : "");
}

}  // namespace
