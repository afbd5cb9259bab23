// The settings store on Win32: strings from the module's string table, numbers through the
// private-profile functions as unsigned decimal text, in the section and file that the
// string table names.
#include "win32/settings_store.h"

#include "resource_ids.h"
#include "settings/settings.h"
#include "win32/module_instance.h"

SaverStrings saverStrings;

namespace {

SaverSettings moduleSettings;

// Values are stored as unsigned decimal text of this format, formatted into a buffer of
// this many characters.
const char kValueFormat[] = "%u";
constexpr int kValueBufferSize = 40;

uint32_t ReadFromProfile(void*, const char* key, uint32_t fallback)
{
    return ReadSettingInt(saverStrings.section, key, fallback, saverStrings.iniFile);
}

bool WriteToProfile(void*, const char* key, uint32_t value)
{
    return WriteSettingInt(saverStrings.section, key, value, saverStrings.iniFile) != FALSE;
}

const SettingsStore kProfileStore = {nullptr, ReadFromProfile, WriteToProfile};

}  // namespace

void LoadSaverStrings()
{
    struct Entry { UINT id; char* buffer; int size; };
    SaverStrings& s = saverStrings;
    const Entry entries[] = {
        {IDS_SECTION, s.section, sizeof s.section},
        {IDS_INI_FILE, s.iniFile, sizeof s.iniFile},
        {IDS_DESCRIPTION, s.description, sizeof s.description},
    };
    for (const Entry& e : entries) LoadStringA(ModuleInstance(), e.id, e.buffer, e.size);
}

SaverSettings& ModuleSettings() { return moduleSettings; }

void LoadSettings() { LoadSettingsFrom(kProfileStore, moduleSettings); }

bool SaveSettings() { return SaveSettingsTo(kProfileStore, moduleSettings); }

uint32_t ReadSettingInt(const char* section, const char* key, uint32_t fallback, const char* file)
{
    return GetPrivateProfileIntA(section, key, static_cast<INT>(fallback), file);
}

BOOL WriteSettingInt(const char* section, const char* key, uint32_t value, const char* file)
{
    char text[kValueBufferSize];
    wsprintfA(text, kValueFormat, value);
    return WritePrivateProfileStringA(section, key, text, file);
}
