// The settings store: the string table and the private-profile (INI) file.
#pragma once

#include <windows.h>

#include <cstdint>

void LoadSaverStrings();
// Loads the seven settings, each its stored number or its default, and guards the values
// the flight model divides by.
void LoadSettings();
// Writes all seven settings; true only when every write succeeded.
bool SaveSettings();
// Direction 1 writes value and returns it; any other direction returns the stored number,
// or value when the file, the section or the key is missing.
int32_t TransferSettingInt(int32_t direction, const char* section, const char* key, int32_t value, const char* file);
BOOL WriteSettingInt(const char* section, const char* key, int32_t value, const char* file);
