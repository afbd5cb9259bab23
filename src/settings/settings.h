// The saver's seven user settings: the record, the one table that describes each field
// (its key, default, width, where it lives, the values the flight model can use), loading
// and saving through a store of numbers, the guard on loaded values, and the speed scroll
// bar's rule. Portable: each platform supplies only the store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flight/flight_model.h"

// Fields are named by their keys, in the order they are loaded and saved.
struct SaverSettings {
    uint16_t speed;  // frame interval in milliseconds
    int32_t BeeAcceleration;
    int32_t BeeVelocity;
    int32_t BeeCount;
    int32_t WaspAcceleration;
    int32_t WaspVelocity;
    int32_t Cls;  // nonzero: erase the background to black
};

// What the flight takes of the settings.
FlightParameters FlightParametersOf(const SaverSettings& settings);

// The rows of the settings table, in load and save order.
enum SettingId : int {
    kSpeedSetting,
    kBeeAccelerationSetting,
    kBeeVelocitySetting,
    kBeeCountSetting,
    kWaspAccelerationSetting,
    kWaspVelocitySetting,
    kClsSetting,
    kSettingCount,
};

// One field. Values are taken as unsigned, the way they are stored and shown; the flight
// model computes with the 32-bit ones as signed numbers.
// The texts are held in the row itself, so that the table is plain constant data.
struct SettingField {
    char key[20];     // the stored key, and the field's name in SaverSettings
    char label[20];   // how a person names it
    char option[20];  // the native program's command-line option, without its dashes
    uint32_t defaultValue;
    uint8_t width;     // bits the field keeps: a wider stored number keeps its low bits
    size_t offset;     // where the field lives in SaverSettings
    uint32_t minimum;  // the usable values; the guard clamps a loaded value into them
    uint32_t maximum;
};

extern const SettingField kSettingFields[kSettingCount];

// Usable bee counts. The upper bound keeps the per-bee arrays small (48 bytes a bee) and a
// frame's 2 + 2n lines drawable within a frame interval.
constexpr uint32_t kMinBeeCount = 1;
constexpr uint32_t kMaxBeeCount = 10000;

// A field's value, widened without sign.
uint32_t SettingValue(const SaverSettings& settings, const SettingField& field);
// Sets a field, keeping the low bits that its width holds.
void SetSettingValue(SaverSettings& settings, const SettingField& field, uint32_t value);

// Every field at its default.
SaverSettings DefaultSettings();

// A value as the field keeps it, clamped into the usable range: BeeCount 0 becomes 1 and one
// above kMaxBeeCount becomes kMaxBeeCount, WaspAcceleration 0 becomes 1 (no random change);
// every other value passes unchanged.
uint32_t GuardSettingValue(const SettingField& field, uint32_t value);
void GuardSettings(SaverSettings& settings);
bool SettingUsable(const SettingField& field, uint32_t value);

// The first of the fields, taken in the given order, whose value is not usable; null when
// all are. The configuration dialog refuses to save exactly those, so whatever it saves
// loads back as it was shown.
const SettingField* FirstUnusableSetting(const SaverSettings& settings, const SettingId* order, int count);

// The configuration dialog's refusal of a field it does not save, as every settings form
// words it: "Number of bees must be from 1 to 10000.", "Wasp acceleration must be 1 or
// more." (a field without an upper bound). Written into `text`, cut to `size` bytes with
// its terminating zero; returns the length of the whole message.
size_t FormatSettingRefusal(const SettingField& field, char* text, size_t size);
// The same words for a range of the caller's: "LABEL must be from MINIMUM to MAXIMUM."
size_t FormatRangeRefusal(const char* label, uint32_t minimum, uint32_t maximum, char* text, size_t size);

// Where settings are kept: numbers by key. Each platform has its own; the table above
// decides what is read and written.
struct SettingsStore {
    void* context;
    // The number stored under `key`, or `fallback` when there is none.
    uint32_t (*readNumber)(void* context, const char* key, uint32_t fallback);
    // Stores `value` under `key`: false when it could not be written.
    bool (*writeNumber)(void* context, const char* key, uint32_t value);
};

// Reads every field, in table order: its stored number, or its default when none is stored,
// in the field's width; then guards the values the flight model divides by.
void LoadSettingsFrom(const SettingsStore& store, SaverSettings& settings);
// Writes every field in table order, also after a failed write; true only when all succeeded.
bool SaveSettingsTo(const SettingsStore& store, const SaverSettings& settings);

// The configuration dialog's speed scroll bar. Its position p stands for the speed as
// p = 100 - speed over the range 1..100: 1 is the "Slower" end, 100 the "Faster" end.
constexpr int32_t kSpeedScrollMin = 1;
constexpr int32_t kSpeedScrollMax = 100;
constexpr int32_t kSpeedScrollLine = 1;   // an arrow click
constexpr int32_t kSpeedScrollPage = 10;  // a click into the page area
// Signed: a loaded speed above 99 gives a position below 1.
constexpr int32_t SpeedScrollPosition(uint16_t speed) { return kSpeedScrollMax - speed; }

// What a scroll event asks; Other leaves the position alone.
enum class SpeedScrollAction {
    LineLeft,   // the "Slower" arrow
    LineRight,  // the "Faster" arrow
    PageLeft,   // a click into the page area toward "Slower"
    PageRight,
    ThumbPosition,  // the thumb was let go at a position
    Other,
};

struct SpeedScroll {
    bool changed;      // false: neither the speed nor the thumb is to be touched
    int32_t position;  // the new thumb position, 1..100
    uint16_t speed;    // the new speed, 100 - position
};

// One scroll event: moves p = 100 - speed by the action (a line, a page, or a thumb release
// to `thumb`), clamps it to 1..100 and reports whether it differs from where it started.
SpeedScroll ScrollSpeed(uint16_t speed, SpeedScrollAction action, int16_t thumb);
