// The settings on Win32: the names from the module's string table, and the numbers in the
// private-profile (INI) file they name.
#pragma once

#include <windows.h>

#include <cstdint>

#include "settings/settings.h"

// Strings loaded from the module's string table; sizes include the terminating NUL. The
// seven key names are those of the table, so that a module whose table names them
// otherwise (edited or translated) keeps its settings under those names.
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

extern SaverStrings saverStrings;

// The module's settings: what the saver window loads at its creation and the configuration
// dialog shows and saves.
SaverSettings& ModuleSettings();

void LoadSaverStrings();
// The name a setting is stored under: its key as the string table names it, or the settings
// table's own when the string table has none.
const char* StoredKey(const SettingField& field);
// Loads the seven settings into ModuleSettings(), each its stored number or its default, and
// guards the values the flight model divides by. Needs the strings loaded.
void LoadSettings();
// Writes all seven settings; true only when the file then holds all seven as written. When
// it does not, or the disk has no room for the rewritten file, the file is left as it was.
// Needs the strings loaded.
bool SaveSettings();

// One number of the section in the file: the stored one, or `fallback` when the file, the
// section or the key is missing.
uint32_t ReadSettingInt(const char* section, const char* key, uint32_t fallback, const char* file);
// Writes the number as unsigned decimal text.
BOOL WriteSettingInt(const char* section, const char* key, uint32_t value, const char* file);
