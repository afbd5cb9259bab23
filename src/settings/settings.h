// The saver's seven user settings and the names they are stored under: the records, the
// defaults, the stored text format and the guard that keeps stored values usable by the
// flight model. Win32-free; the private-profile store lives in settings_store_win32.cpp.
#pragma once

#include <cstdint>

// Fields are named by their INI keys, in the order they are loaded and saved.
struct SaverSettings {
    uint16_t speed;           // frame interval in milliseconds
    int32_t BeeAcceleration;
    int32_t BeeVelocity;
    int32_t BeeCount;
    int32_t WaspAcceleration;
    int32_t WaspVelocity;
    int32_t Cls;              // nonzero: erase the background to black
};

// Strings loaded from the module's string table; sizes include the terminating NUL.
struct SaverStrings {
    char section[40];
    char iniFile[30];
    char description[30];
    char speedKey[20];
    char beeAccelerationKey[20];
    char waspAccelerationKey[20];
    char beeVelocityKey[20];
    char waspVelocityKey[20];
    char beeCountKey[20];
    char clsKey[20];
};

extern SaverSettings saverSettings;
extern SaverStrings saverStrings;

constexpr SaverSettings kDefaultSettings = {15, 3, 12, 30, 5, 12, 1};

// Values are stored as unsigned decimal text of this format, formatted into a buffer
// of this many characters.
constexpr const char kSettingValueFormat[] = "%u";
constexpr int kSettingValueBufferSize = 40;

// The speed field keeps the low 16 bits of the stored number; saving widens it without sign.
constexpr uint16_t SpeedFromStored(uint32_t stored) { return static_cast<uint16_t>(stored); }
constexpr uint32_t SpeedToStored(uint16_t speed) { return speed; }

// Usable bee counts. The upper bound keeps the per-bee arrays small (48 bytes a bee) and a
// frame's 2 + 2n lines drawable within a frame interval.
constexpr uint32_t kMinBeeCount = 1;
constexpr uint32_t kMaxBeeCount = 10000;

// The guard applied to every value on its way from the INI file or the dialog to the
// flight model. Values are taken as unsigned, the way they are stored and shown:
// BeeCount 0 becomes 1 and a BeeCount above kMaxBeeCount becomes kMaxBeeCount;
// WaspAcceleration 0 becomes 1 (no random acceleration). Every other value passes unchanged.
int32_t GuardBeeCount(uint32_t stored);
int32_t GuardWaspAcceleration(uint32_t stored);
void GuardSettings(SaverSettings& settings);

// The configuration dialog's speed scroll bar. Its position p stands for the speed as
// p = 100 - speed over the range 1..100: 1 is the "Slower" end, 100 the "Faster" end.
constexpr int32_t kSpeedScrollMin = 1;
constexpr int32_t kSpeedScrollMax = 100;
// Signed: a loaded speed above 99 gives a position below 1.
constexpr int32_t SpeedScrollPosition(uint16_t speed) { return kSpeedScrollMax - speed; }

// Scroll codes as the platform numbers them; every other code leaves the position alone.
enum SpeedScrollCode : int32_t {
    kScrollLineLeft = 0,
    kScrollLineRight = 1,
    kScrollPageLeft = 2,
    kScrollPageRight = 3,
    kScrollThumbPosition = 4,
};

struct SpeedScroll {
    bool changed;      // false: neither the speed nor the thumb is to be touched
    int32_t position;  // the new thumb position, 1..100
    uint16_t speed;    // the new speed, 100 - position
};

// One scroll event: moves p = 100 - speed by the code (a line is 1, a page 10, a thumb
// release takes `thumb`), clamps it to 1..100 and reports whether it differs from where
// it started.
SpeedScroll ScrollSpeed(uint16_t speed, int32_t code, int16_t thumb);

// A field the configuration dialog's OK refuses to save: exactly the values that the guard
// would change, so whatever OK saves loads back as it was shown. Listed in the dialog's
// tab order, in which they are checked.
enum class UnusableSetting { None, WaspAcceleration, BeeCount };
UnusableSetting FindUnusableSetting(const SaverSettings& settings);
