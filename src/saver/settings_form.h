// The settings window's form without its toolkit: its number fields in the configuration
// dialog's order, a typed text read by the dialog's rules with its messages, the idle time
// in whole minutes, the command line that runs the form's settings full screen, what the
// window says where it cannot turn the idle saver's user unit on, and whether locking will
// work as brimblet tells it.
// Portable: the window (src/settings_window) shows what this decides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "saver/linux_command_line.h"
#include "settings/settings.h"

// The number fields as the dialog lists them (its tab order): the wasp's, then the bees'.
constexpr SettingId kFormNumberFields[] = {kWaspVelocitySetting, kWaspAccelerationSetting, kBeeVelocitySetting,
                                           kBeeAccelerationSetting, kBeeCountSetting};

// What a field's text says.
struct FormReading {
    bool usable;
    uint32_t value;       // usable: the value to take
    std::string refusal;  // not usable: the dialog's message ("Number of bees must be from 1 to 10000.")
};

// A number field's text, blanks around it left out. Empty reads as 0, as the dialog reads an
// emptied field; a value the field cannot use gets the dialog's message, and so does what is
// not a decimal number or goes past 32 bits (for a field without an upper bound: "Bee
// velocity must be from 0 to 4294967295.").
FormReading ReadSettingText(const SettingField& field, const std::string& text);

// The idle time as the form shows it: whole minutes, the settings file's seconds rounded to
// the nearest minute, from 1 to kLongestIdleMinutes.
constexpr uint32_t kLongestIdleMinutes = kLongestIdleSeconds / 60;
constexpr const char* kIdleMinutesLabel = "Idle time in minutes";
std::string IdleMinutesText(uint32_t seconds);
// A typed idle time: its value in seconds, or "Idle time in minutes must be from 1 to 71582.".
FormReading ReadIdleMinutesText(const std::string& text);

// The speed as the scale beside "Slower" and "Faster" shows it, the dialog's scroll bar:
// "15 ms".
std::string SpeedText(uint16_t speed);

// The arguments after the program's name that show these settings full screen, whatever
// the settings file says: --fullscreen, --no-config and each setting as its option.
std::vector<std::string> FullScreenArguments(const SaverSettings& settings);

// The arguments after the program's name that tell whether the lock setting can lock here,
// without a settings file: --settings ends with its line "# lock: ...".
std::vector<std::string> LockCheckArguments();
// The note under the lock switch from what those arguments printed: "Locking: " and the line
// after "# lock: ", with a full stop; "" where there is no such line.
std::string LockCheckNote(const std::string& printed);

// Why the window cannot turn brimblet-idle.service on.
enum class IdleUnitProblem {
    NoUserManager,       // no systemd user manager on the session bus
    NoGraphicalSession,  // the session starts no graphical-session.target, which the unit runs with
    NotInstalled,        // the manager knows no such unit
};

// The note that says so, with what to do instead on the desktop that XDG_CURRENT_DESKTOP
// names (a list separated by colons; null or "" for none): sway's and Hyprland's
// configuration lines, else the session's autostart.
std::string IdleUnitNote(IdleUnitProblem problem, const char* currentDesktop);
