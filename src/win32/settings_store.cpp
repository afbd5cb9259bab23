// The settings store on Win32: strings from the module's string table, numbers through the
// private-profile functions as unsigned decimal text, in the section and file that the
// string table names.
#include "win32/settings_store.h"

#include "resource_ids.h"
#include <cstdlib>
#include <cstring>

#include "settings/settings.h"
#include "win32/module_instance.h"

SaverStrings saverStrings;

namespace {

SaverSettings moduleSettings;

// Values are stored as unsigned decimal text of this format, formatted into a buffer of
// this many characters.
const char kValueFormat[] = "%u";
constexpr int kValueBufferSize = 40;

// The key buffers of the seven settings, by their rows in the settings table, and the
// strings they are loaded from.
struct KeyString {
    SettingId setting;
    UINT id;
    char (SaverStrings::*buffer)[20];
};
const KeyString kKeyStrings[] = {
    {kSpeedSetting, IDS_SPEED_KEY, &SaverStrings::speedKey},
    {kBeeAccelerationSetting, IDS_BEE_ACCELERATION_KEY, &SaverStrings::beeAccelerationKey},
    {kWaspAccelerationSetting, IDS_WASP_ACCELERATION_KEY, &SaverStrings::waspAccelerationKey},
    {kBeeVelocitySetting, IDS_BEE_VELOCITY_KEY, &SaverStrings::beeVelocityKey},
    {kWaspVelocitySetting, IDS_WASP_VELOCITY_KEY, &SaverStrings::waspVelocityKey},
    {kBeeCountSetting, IDS_BEE_COUNT_KEY, &SaverStrings::beeCountKey},
    {kClsSetting, IDS_CLS_KEY, &SaverStrings::clsKey},
};

// The store is handed the settings table's keys.
const char* StoredKeyOf(const char* tableKey)
{
    for (const KeyString& key : kKeyStrings)
        if (std::strcmp(kSettingFields[key.setting].key, tableKey) == 0) return StoredKey(kSettingFields[key.setting]);
    return tableKey;
}

uint32_t ReadFromProfile(void*, const char* key, uint32_t fallback)
{
    return ReadSettingInt(saverStrings.section, StoredKeyOf(key), fallback, saverStrings.iniFile);
}

bool WriteToProfile(void*, const char* key, uint32_t value)
{
    return WriteSettingInt(saverStrings.section, StoredKeyOf(key), value, saverStrings.iniFile) != FALSE;
}

const SettingsStore kProfileStore = {nullptr, ReadFromProfile, WriteToProfile};

// The INI file is shared with other programs' settings, and the profile functions rewrite
// all of it for each key: on a full disk the rewrite is cut short, and the functions may
// still report success. So a save first makes sure the disk holds the rewritten file, then
// reads the seven values back from the file itself, and puts the file back as it was when
// they did not stick.

// The file as it was before a save.
struct FileCopy {
    bool existed;
    char* bytes;
    DWORD size;
};

// Where the profile functions keep a file named without a folder: the Windows folder.
void IniPath(char (&path)[MAX_PATH])
{
    const UINT length = GetWindowsDirectoryA(path, MAX_PATH - sizeof saverStrings.iniFile - 1);
    if (length == 0 || length >= MAX_PATH - sizeof saverStrings.iniFile - 1) path[0] = '\0';
    lstrcatA(path, "\\");
    lstrcatA(path, saverStrings.iniFile);
}

// False when the file exists but cannot be read whole.
bool CopyFileBytes(const char* path, FileCopy& copy)
{
    copy = {};
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    copy.existed = true;
    copy.size = GetFileSize(file, nullptr);
    DWORD read = 0;
    copy.bytes = copy.size == INVALID_FILE_SIZE ? nullptr : static_cast<char*>(std::malloc(copy.size + 1));
    const bool whole =
        copy.bytes != nullptr && ReadFile(file, copy.bytes, copy.size, &read, nullptr) && read == copy.size;
    CloseHandle(file);
    return whole;
}

// The most the rewritten file can outgrow the old one: our section with the seven keys at
// their longest, and a CR before each line feed, which the profile functions may add.
DWORD RoomForRewrite(const FileCopy& copy)
{
    DWORD lines = 0;
    for (DWORD i = 0; i < copy.size; ++i) lines += copy.bytes[i] == '\n';
    return 512 + lines;
}

// Makes sure the disk holds `room` more bytes of the file by writing them after its end and
// cutting them off again. A free-space query would ask the volume of the folder, which
// need not be the file's (the file may be a link), and knows nothing of quotas or of how
// the volume allocates; a write meets all of them as the rewrite will.
bool ReserveRoom(const char* path, DWORD size, DWORD room)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char* zeros = static_cast<char*>(std::calloc(room, 1));
    DWORD written = 0;
    bool held = zeros != nullptr && SetFilePointer(file, 0, nullptr, FILE_END) == size &&
                WriteFile(file, zeros, room, &written, nullptr) && written == room && FlushFileBuffers(file);
    std::free(zeros);
    if (SetFilePointer(file, static_cast<LONG>(size), nullptr, FILE_BEGIN) != size || !SetEndOfFile(file)) held = false;
    CloseHandle(file);
    return held;
}

void PutBack(const char* path, const FileCopy& copy)
{
    if (!copy.existed) {
        DeleteFileA(path);
        return;
    }
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // In place: the old length fits where the old file and the cut rewrite were.
    DWORD written = 0;
    WriteFile(file, copy.bytes, copy.size, &written, nullptr);
    SetEndOfFile(file);
    CloseHandle(file);
}

// The seven values as the file now holds them, read past the profile functions' cache.
bool StoredAsSaved(const SaverSettings& settings)
{
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, saverStrings.iniFile);  // flushes the cache
    for (const SettingField& field : kSettingFields) {
        char want[kValueBufferSize], stored[kValueBufferSize];
        wsprintfA(want, kValueFormat, SettingValue(settings, field));
        GetPrivateProfileStringA(saverStrings.section, StoredKey(field), "", stored, sizeof stored,
                                 saverStrings.iniFile);
        if (std::strcmp(want, stored) != 0) return false;
    }
    return true;
}

}  // namespace

void LoadSaverStrings()
{
    struct Entry {
        UINT id;
        char* buffer;
        int size;
    };
    SaverStrings& s = saverStrings;
    const Entry entries[] = {
        {IDS_SECTION, s.section, sizeof s.section},
        {IDS_INI_FILE, s.iniFile, sizeof s.iniFile},
        {IDS_DESCRIPTION, s.description, sizeof s.description},
    };
    for (const Entry& e : entries) LoadStringA(ModuleInstance(), e.id, e.buffer, e.size);
    for (const KeyString& key : kKeyStrings)
        LoadStringA(ModuleInstance(), key.id, s.*key.buffer, sizeof(s.*key.buffer));
}

const char* StoredKey(const SettingField& field)
{
    for (const KeyString& key : kKeyStrings) {
        const char* loaded = saverStrings.*key.buffer;
        if (&kSettingFields[key.setting] == &field && loaded[0] != '\0') return loaded;
    }
    return field.key;
}

SaverSettings& ModuleSettings() { return moduleSettings; }

void LoadSettings() { LoadSettingsFrom(kProfileStore, moduleSettings); }

bool SaveSettings()
{
    char path[MAX_PATH];
    IniPath(path);
    FileCopy before;
    bool saved =
        CopyFileBytes(path, before) && (!before.existed || ReserveRoom(path, before.size, RoomForRewrite(before)));
    if (saved) {
        saved = SaveSettingsTo(kProfileStore, moduleSettings) && StoredAsSaved(moduleSettings);
        if (!saved) {
            PutBack(path, before);
            WritePrivateProfileStringA(nullptr, nullptr, nullptr, saverStrings.iniFile);
        }
    }
    std::free(before.bytes);
    return saved;
}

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
