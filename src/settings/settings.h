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
