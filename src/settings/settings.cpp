// The settings table, loading and saving through a store, the guard and the scroll rule.
#include "settings/settings.h"

#include <cstring>

namespace {

// Treats the settings as rows of one table: loading, saving, defaults, guarding and refusing go
// through kSettingFields and reach a field by its offset and width. A load takes each row's number
// from the store and then clamps the whole record, while a save writes the values as they stand.
// Refusal messages are built in the caller's buffer, and the scroll rule is plain arithmetic on
// the speed. No state is kept here between calls.
constexpr uint32_t kAnyValue = 0xFFFFFFFF;

}  // namespace

// The rows must stand in the order of SettingId, because FirstUnusableSetting uses those ids as
// indexes into this table. Width and offset must match the member's type, since values are copied
// as raw bytes.
const SettingField kSettingFields[kSettingCount] = {
    {"speed", "Frame interval", "speed", 15, 16, offsetof(SaverSettings, speed), 0, 0xFFFF},
    {"BeeAcceleration", "Bee acceleration", "bee-acceleration", 3, 32, offsetof(SaverSettings, BeeAcceleration), 0,
     kAnyValue},
    {"BeeVelocity", "Bee velocity", "bee-velocity", 12, 32, offsetof(SaverSettings, BeeVelocity), 0, kAnyValue},
    {"BeeCount", "Number of bees", "bee-count", 30, 32, offsetof(SaverSettings, BeeCount), kMinBeeCount, kMaxBeeCount},
    {"WaspAcceleration", "Wasp acceleration", "wasp-acceleration", 5, 32, offsetof(SaverSettings, WaspAcceleration), 1,
     kAnyValue},
    {"WaspVelocity", "Wasp velocity", "wasp-velocity", 12, 32, offsetof(SaverSettings, WaspVelocity), 0, kAnyValue},
    {"Cls", "Clear screen", "clear", 1, 32, offsetof(SaverSettings, Cls), 0, kAnyValue},
};

uint32_t SettingValue(const SaverSettings& settings, const SettingField& field)
{
    // The member's bytes are copied out as an unsigned number, so a BeeVelocity of -1 reads as
    // 4294967295.
    const unsigned char* at = reinterpret_cast<const unsigned char*>(&settings) + field.offset;
    if (field.width == 16) {
        uint16_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void SetSettingValue(SaverSettings& settings, const SettingField& field, uint32_t value)
{
    unsigned char* at = reinterpret_cast<unsigned char*>(&settings) + field.offset;
    if (field.width == 16) {
        const uint16_t low = static_cast<uint16_t>(value);
        std::memcpy(at, &low, sizeof low);
        return;
    }
    std::memcpy(at, &value, sizeof value);
}

FlightParameters FlightParametersOf(const SaverSettings& settings)
{
    return {settings.BeeCount, settings.BeeAcceleration, settings.BeeVelocity, settings.WaspAcceleration,
            settings.WaspVelocity};
}

SaverSettings DefaultSettings()
{
    SaverSettings settings = {};
    for (const SettingField& field : kSettingFields) SetSettingValue(settings, field, field.defaultValue);
    return settings;
}

uint32_t GuardSettingValue(const SettingField& field, uint32_t value)
{
    // Cutting to the width comes first, so the range is tested on what the field would hold: 65551
    // for speed becomes 15 and passes, where it would otherwise be clamped to 65535.
    if (field.width == 16) value = static_cast<uint16_t>(value);
    if (value < field.minimum) return field.minimum;
    if (value > field.maximum) return field.maximum;
    return value;
}

bool SettingUsable(const SettingField& field, uint32_t value) { return GuardSettingValue(field, value) == value; }

void GuardSettings(SaverSettings& settings)
{
    for (const SettingField& field : kSettingFields)
        SetSettingValue(settings, field, GuardSettingValue(field, SettingValue(settings, field)));
}

const SettingField* FirstUnusableSetting(const SaverSettings& settings, const SettingId* order, int count)
{
    for (int i = 0; i < count; ++i) {
        const SettingField& field = kSettingFields[order[i]];
        // The pointer returned is into the constant table, so the caller has nothing to free.
        if (!SettingUsable(field, SettingValue(settings, field))) return &field;
    }
    return nullptr;
}

namespace {

// Appends to a message cut at `size`: the whole message's length grows all the same.
struct MessageText {
    char* text;
    size_t size;
    size_t length;
    void Add(const char* part)
    {
        // One byte is held back for the terminating zero. With size 5, "Number" stores "Numb", End
        // puts the zero at index 4, and the length returned is still 6.
        for (; *part != '\0'; ++part, ++length)
            if (length + 1 < size) text[length] = *part;
    }
    void Add(uint32_t number)
    {
        // Ten digits for 4294967295 and the terminating zero. The digits are filled in from the
        // end, lowest first.
        char digits[11];
        char* first = digits + sizeof digits;
        *--first = '\0';
        // The body runs once even for 0, which gives "0" instead of an empty text.
        do {
            *--first = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        Add(first);
    }
    size_t End()
    {
        if (size > 0) text[length < size ? length : size - 1] = '\0';
        return length;
    }
};

}  // namespace

size_t FormatRangeRefusal(const char* label, uint32_t minimum, uint32_t maximum, char* text, size_t size)
{
    MessageText message = {text, size, 0};
    message.Add(label);
    message.Add(" must be from ");
    message.Add(minimum);
    message.Add(" to ");
    message.Add(maximum);
    message.Add(".");
    return message.End();
}

size_t FormatSettingRefusal(const SettingField& field, char* text, size_t size)
{
    // A maximum of kAnyValue stands for no upper bound, so the message names the minimum alone.
    if (field.maximum != kAnyValue) return FormatRangeRefusal(field.label, field.minimum, field.maximum, text, size);
    MessageText message = {text, size, 0};
    message.Add(field.label);
    message.Add(" must be ");
    message.Add(field.minimum);
    message.Add(" or more.");
    return message.End();
}

void LoadSettingsFrom(const SettingsStore& store, SaverSettings& settings)
{
    for (const SettingField& field : kSettingFields)
        SetSettingValue(settings, field, store.readNumber(store.context, field.key, field.defaultValue));
    GuardSettings(settings);
}

bool SaveSettingsTo(const SettingsStore& store, const SaverSettings& settings)
{
    bool allWritten = true;
    for (const SettingField& field : kSettingFields)
        if (!store.writeNumber(store.context, field.key, SettingValue(settings, field))) allWritten = false;
    return allWritten;
}

SpeedScroll ScrollSpeed(uint16_t speed, SpeedScrollAction action, int16_t thumb)
{
    const int32_t start = SpeedScrollPosition(speed);
    int32_t p = start;
    switch (action) {
    case SpeedScrollAction::LineLeft: p -= kSpeedScrollLine; break;
    case SpeedScrollAction::LineRight: p += kSpeedScrollLine; break;
    case SpeedScrollAction::PageLeft: p -= kSpeedScrollPage; break;
    case SpeedScrollAction::PageRight: p += kSpeedScrollPage; break;
    case SpeedScrollAction::ThumbPosition: p = thumb; break;
    case SpeedScrollAction::Other: break;
    }
    // Speed 15 starts at 85; a page right gives 95 and so speed 5. The start itself is not
    // clamped: speed 150 starts at -50, and a line right lands on 1, which is speed 99.
    if (p <= kSpeedScrollMin) p = kSpeedScrollMin;
    if (p >= kSpeedScrollMax) p = kSpeedScrollMax;
    if (p == start) return {false, start, speed};
    return {true, p, static_cast<uint16_t>(kSpeedScrollMax - p)};
}
