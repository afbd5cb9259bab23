// The settings on Win32: the names from the module's string table, and the numbers in the
// private-profile (INI) file they name.
#pragma once

#include <windows.h>

#include <cstdint>

#include "settings/settings.h"

// Strings loaded from the module's string table; sizes include the terminating NUL. The
// keys are the settings table's own (the resources carry the same texts).
struct SaverStrings {
    char section[40];
    char iniFile[30];
    char description[30];
};

extern SaverStrings saverStrings;

// The module's settings: what the saver window loads at its creation and the configuration
// dialog shows and saves.
SaverSettings& ModuleSettings();

void LoadSaverStrings();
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
