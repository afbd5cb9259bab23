// The settings store on Win32: strings from the module's string table, values through the
// private-profile functions as unsigned decimal text.
#include "settings/settings_store_win32.h"

#include "resource_ids.h"
#include "settings/settings.h"
#include "shell/shell_state_win32.h"

// Keeps the settings in a private-profile file whose section, keys and file name come from the
// module's string table. LoadSaverStrings copies those names into saverStrings, and it must run
// before LoadSettings or SaveSettings, which take their names from there. Both work on the global
// saverSettings: loading passes through TransferSettingInt and ends with the guard, while saving
// calls WriteSettingInt for each key.
void LoadSaverStrings()
{
    struct Entry { UINT id; char* buffer; int size; };
    SaverStrings& s = saverStrings;
    const Entry entries[] = {
        {IDS_SECTION, s.section, sizeof s.section},
        {IDS_INI_FILE, s.iniFile, sizeof s.iniFile},
        {IDS_DESCRIPTION, s.description, sizeof s.description},
        {IDS_SPEED_KEY, s.speedKey, sizeof s.speedKey},
        {IDS_BEE_ACCELERATION_KEY, s.beeAccelerationKey, sizeof s.beeAccelerationKey},
        {IDS_WASP_ACCELERATION_KEY, s.waspAccelerationKey, sizeof s.waspAccelerationKey},
        {IDS_BEE_VELOCITY_KEY, s.beeVelocityKey, sizeof s.beeVelocityKey},
        {IDS_WASP_VELOCITY_KEY, s.waspVelocityKey, sizeof s.waspVelocityKey},
        {IDS_BEE_COUNT_KEY, s.beeCountKey, sizeof s.beeCountKey},
        {IDS_CLS_KEY, s.clsKey, sizeof s.clsKey},
    };
    // The size passed includes the terminating null, so a longer resource string is cut to fit its
    // buffer. The instance must already be in shellState, since it selects the module whose
    // strings are read.
    for (const Entry& e : entries) LoadStringA(shellState.instance, e.id, e.buffer, e.size);
}

int32_t TransferSettingInt(int32_t direction, const char* section, const char* key, int32_t value, const char* file)
{
    if (direction == 1) {
        WriteSettingInt(section, key, value, file);
        return value;
    }
    // Here value serves as the fallback. The call returns an unsigned number, and the cast gives
    // its bits back as the signed type that the fields use.
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, value, file));
}

BOOL WriteSettingInt(const char* section, const char* key, int32_t value, const char* file)
{
    char text[kSettingValueBufferSize];
    // The cast keeps the bits, so -5 is passed for formatting as 4294967291.
    wsprintfA(text, kSettingValueFormat, static_cast<uint32_t>(value));
    return WritePrivateProfileStringA(section, key, text, file);
}

void LoadSettings()
{
    SaverSettings& v = saverSettings;
    const SaverStrings& s = saverStrings;
    const SaverSettings& d = kDefaultSettings;
    // The default is converted to its stored form first, because the conversion back is applied to
    // whatever returns, whether a stored number or the fallback.
    v.speed = SpeedFromStored(static_cast<uint32_t>(
        TransferSettingInt(0, s.section, s.speedKey, static_cast<int32_t>(SpeedToStored(d.speed)), s.iniFile)));
    v.BeeAcceleration = TransferSettingInt(0, s.section, s.beeAccelerationKey, d.BeeAcceleration, s.iniFile);
    v.BeeVelocity = TransferSettingInt(0, s.section, s.beeVelocityKey, d.BeeVelocity, s.iniFile);
    v.BeeCount = TransferSettingInt(0, s.section, s.beeCountKey, d.BeeCount, s.iniFile);
    v.WaspAcceleration = TransferSettingInt(0, s.section, s.waspAccelerationKey, d.WaspAcceleration, s.iniFile);
    v.WaspVelocity = TransferSettingInt(0, s.section, s.waspVelocityKey, d.WaspVelocity, s.iniFile);
    v.Cls = TransferSettingInt(0, s.section, s.clsKey, d.Cls, s.iniFile);
    // Must come last, once the fields are filled: a stored BeeCount of 0 becomes 1 here, in memory
    // only, and the file keeps its 0.
    GuardSettings(v);
}

bool SaveSettings()
{
    const SaverSettings& v = saverSettings;
    const SaverStrings& s = saverStrings;
    struct Entry { const char* key; int32_t value; };
    // Speed passes through SpeedToStored, the counterpart of the conversion in LoadSettings, so
    // the two must change together.
    const Entry entries[] = {
        {s.speedKey, static_cast<int32_t>(SpeedToStored(v.speed))},
        {s.beeAccelerationKey, v.BeeAcceleration},
        {s.beeVelocityKey, v.BeeVelocity},
        {s.beeCountKey, v.BeeCount},
        {s.waspAccelerationKey, v.WaspAcceleration},
        {s.waspVelocityKey, v.WaspVelocity},
        {s.clsKey, v.Cls},
    };
    // Every key is written even after a failure, as each write is a call of its own.
    bool allWritten = true;
    for (const Entry& e : entries) {
        if (!WriteSettingInt(s.section, e.key, e.value, s.iniFile)) allWritten = false;
    }
    return allWritten;
}
