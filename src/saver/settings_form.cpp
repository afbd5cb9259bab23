// The settings window's form.
#include "saver/settings_form.h"

namespace {

constexpr uint32_t kAnyValue = 0xFFFFFFFF;

std::string Refusal(const char* label, uint32_t minimum, uint32_t maximum)
{
    char text[96];
    FormatRangeRefusal(label, minimum, maximum, text, sizeof text);
    return text;
}

std::string Refusal(const SettingField& field)
{
    char text[96];
    FormatSettingRefusal(field, text, sizeof text);
    return text;
}

// Decimal digits alone, blanks around them left out, within 32 bits; "" reads as 0.
bool ReadNumber(const std::string& text, uint32_t& value)
{
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    uint64_t number = 0;
    for (size_t i = first; first != std::string::npos && i <= last; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        number = number * 10 + static_cast<uint64_t>(text[i] - '0');
        if (number > kAnyValue) return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

FormReading ReadSettingText(const SettingField& field, const std::string& text)
{
    uint32_t value;
    if (!ReadNumber(text, value))
        return {false, 0, field.maximum == kAnyValue ? Refusal(field.label, field.minimum, kAnyValue) : Refusal(field)};
    if (!SettingUsable(field, value)) return {false, 0, Refusal(field)};
    return {true, value, ""};
}

std::string IdleMinutesText(uint32_t seconds)
{
    const uint32_t minutes = seconds / 60 + (seconds % 60 >= 30 ? 1 : 0);
    return std::to_string(minutes < 1 ? 1 : minutes > kLongestIdleMinutes ? kLongestIdleMinutes : minutes);
}

FormReading ReadIdleMinutesText(const std::string& text)
{
    uint32_t minutes;
    if (!ReadNumber(text, minutes) || minutes < 1 || minutes > kLongestIdleMinutes)
        return {false, 0, Refusal(kIdleMinutesLabel, 1, kLongestIdleMinutes)};
    return {true, minutes * 60, ""};
}

std::string SpeedText(uint16_t speed) { return std::to_string(speed) + " ms"; }

std::vector<std::string> FullScreenArguments(const SaverSettings& settings)
{
    std::vector<std::string> arguments = {"--fullscreen", "--no-config"};
    for (const SettingField& field : kSettingFields) {
        if (&field == &kSettingFields[kClsSetting]) continue;
        arguments.push_back(std::string("--") + field.option);
        arguments.push_back(std::to_string(SettingValue(settings, field)));
    }
    arguments.push_back(settings.Cls != 0 ? "--clear" : "--no-clear");
    return arguments;
}

std::vector<std::string> LockCheckArguments() { return {"--no-config", "--settings"}; }

std::string LockCheckNote(const std::string& printed)
{
    constexpr char kLine[] = "# lock: ";
    for (size_t start = 0; start < printed.size();) {
        size_t end = printed.find('\n', start);
        if (end == std::string::npos) end = printed.size();
        if (printed.compare(start, sizeof kLine - 1, kLine) == 0 && end > start + sizeof kLine - 1)
            return "Locking: " + printed.substr(start + sizeof kLine - 1, end - start - (sizeof kLine - 1)) + ".";
        start = end + 1;
    }
    return "";
}

std::string IdleUnitNote(IdleUnitProblem problem, const char* currentDesktop)
{
    // The desktops by their names in XDG_CURRENT_DESKTOP, whatever their case.
    auto named = [currentDesktop](const std::string& name) {
        std::string desktops = currentDesktop != nullptr ? currentDesktop : "";
        for (char& c : desktops) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        desktops = ":" + desktops + ":";
        return desktops.find(":" + name + ":") != std::string::npos;
    };
    std::string instead = "start brimblet --idle with the session, from its autostart";
    if (named("sway"))
        instead = "add the line exec brimblet --idle to ~/.config/sway/config";
    else if (named("hyprland"))
        instead = "add the line exec-once = brimblet --idle to ~/.config/hypr/hyprland.conf";
    switch (problem) {
    case IdleUnitProblem::NoUserManager:
        return "This session has no systemd user manager to start the idle saver: " + instead + ".";
    case IdleUnitProblem::NoGraphicalSession:
        return "This session starts no graphical-session.target, so brimblet-idle.service would not run with it: " +
               instead + ".";
    case IdleUnitProblem::NotInstalled: return "The user unit brimblet-idle.service is not installed: " + instead + ".";
    }
    return "";
}
