// The settings store against the real control.ini of the test prefix: the string table,
// defaults, partial sections, the 16-bit speed, key order and in-place updates.
#include "shell_test_support.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expect_settings.h"
#include "resource_ids.h"
#include "settings/settings.h"
#include "win32/module_instance.h"
#include "win32/saver_main.h"
#include "win32/settings_store.h"

namespace {

// Runs the store against the real file. Tests put values in with Store and look at the result with
// SectionLines, so neither side of a check depends on the code under test.
class SettingsStore : public ShellTest {
protected:
    void SetUp() override
    {
        // The base comes first: it sets the module instance that LoadSaverStrings then reads the
        // section, file and key names from, and it empties the saver's section.
        ShellTest::SetUp();
        LoadSaverStrings();
    }
    void Store(const char* key, const char* value)
    {
        WritePrivateProfileStringA(BRIMBLET_INI_SECTION, key, value, BRIMBLET_INI_FILE);
    }
    // The section's lines as they stand in the file, "key=value" each.
    std::vector<std::string> SectionLines()
    {
        // The profile functions may hold changes in memory. Without the flush, the stream below
        // could read an older state of the file.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, BRIMBLET_INI_FILE);  // flush
        std::ifstream file(ControlIniPath());
        std::vector<std::string> lines;
        std::string line;
        bool inSection = false;
        while (std::getline(file, line)) {
            // Drops a carriage return if the stream has left one, so lines compare equal whichever
            // way line ends are translated.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] == '[') {
                // Any header line switches the state, so lines count from the saver's own header
                // up to the next one. The comparison is exact, including case.
                inSection = line == "[Screen Saver.Brimblet]";
                continue;
            }
            if (inSection && !line.empty()) lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(SettingsStore, StringTableNamesTheFileSectionAndKeys)
{
    const SaverStrings& s = saverStrings;
    EXPECT_STREQ(s.section, "Screen Saver.Brimblet");
    EXPECT_STREQ(s.iniFile, BRIMBLET_INI_FILE);
    EXPECT_STREQ(s.description, "Brimblet");
    // The resources' key texts are the settings table's keys, read from the resources.
    const struct {
        UINT id;
        SettingId setting;
    } keys[] = {
        {IDS_SPEED_KEY, kSpeedSetting},
        {IDS_BEE_ACCELERATION_KEY, kBeeAccelerationSetting},
        {IDS_WASP_ACCELERATION_KEY, kWaspAccelerationSetting},
        {IDS_BEE_VELOCITY_KEY, kBeeVelocitySetting},
        {IDS_WASP_VELOCITY_KEY, kWaspVelocitySetting},
        {IDS_BEE_COUNT_KEY, kBeeCountSetting},
        {IDS_CLS_KEY, kClsSetting},
    };
    // Ties the two lists of key names together: a key changed in the resources but not in
    // kSettingFields, or the other way round, fails here.
    for (const auto& key : keys) {
        char text[20];
        ASSERT_GT(LoadStringA(ModuleInstance(), key.id, text, sizeof text), 0) << key.id;
        EXPECT_STREQ(text, kSettingFields[key.setting].key);
    }
    char unused[40];
    EXPECT_GT(LoadStringA(ModuleInstance(), 1002, unused, sizeof unused), 0);
    EXPECT_STREQ(unused, "Brimblet32");
}

TEST_F(SettingsStore, KeysAreTheNamesOfTheModulesStringTable)
{
    char path[MAX_PATH];
    // The call that fills path is an argument of the constructor, so it has finished before the
    // constructor copies from path.
    std::string module(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    module.replace(module.find_last_of('\\') + 1, std::string::npos, "brimblet-renamed-keys.dll");
    HMODULE renamed = LoadLibraryExA(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(renamed, nullptr) << module;
    // The instance has to change before the strings are loaded again, as the names are taken from
    // whichever module is kept at that moment.
    KeepModuleInstance(renamed);
    LoadSaverStrings();
    // The values follow the order of the struct's fields: speed, then acceleration, velocity and
    // count of the bees, acceleration and velocity of the wasps, and Cls. Distinct numbers show in
    // the file which field went to which key.
    ModuleSettings() = {0, 1, 2, 3, 4, 5, 0};
    EXPECT_TRUE(SaveSettings());
    // Its table names no key for Cls: that one keeps the settings table's name.
    EXPECT_EQ(SectionLines(), (std::vector<std::string>{"Tempo=0", "BienenAntrieb=1", "BienenTempo=2", "BienenZahl=3",
                                                        "WespenAntrieb=4", "WespenTempo=5", "Cls=0"}));
    Store("BienenZahl", "77");
    Store("BeeCount", "12");  // the shipped table's name is just another key now
    LoadSettings();
    EXPECT_EQ(ModuleSettings().BeeCount, 77);
    EXPECT_EQ(ModuleSettings().WaspVelocity, 5);

    // The program's own module and names are put back before the library is freed, so no later
    // load works with a dead handle.
    KeepModuleInstance(GetModuleHandleA(nullptr));
    LoadSaverStrings();
    FreeLibrary(renamed);
}

TEST_F(SettingsStore, MissingSectionOrKeysGiveTheDefaults)
{
    LoadSettings();
    // A reference to the live settings, so the checks after the second LoadSettings see the new
    // values through it.
    const SaverSettings& v = ModuleSettings();
    ExpectSettings(v, DefaultSettings());

    Store("BeeVelocity", "40");
    Store("Cls", "0");
    LoadSettings();
    EXPECT_EQ(v.BeeVelocity, 40);
    EXPECT_EQ(v.Cls, 0);
    // The section exists now, but these two keys do not: the default is chosen key by key, not for
    // the section as a whole.
    EXPECT_EQ(v.BeeCount, 30);
    EXPECT_EQ(v.speed, 15);
}

TEST_F(SettingsStore, SpeedKeepsItsLow16Bits)
{
    Store("speed", "65551");  // 2^16 + 15
    LoadSettings();
    EXPECT_EQ(ModuleSettings().speed, 15);
    EXPECT_TRUE(SaveSettings());
    // Store created the speed line first, so it stays at index 0, and the save writes back the
    // reduced value instead of 65551.
    EXPECT_EQ(SectionLines()[0], "speed=15");
}

TEST_F(SettingsStore, FirstSaveAppendsTheKeysInOrderAndTheSecondUpdatesThemInPlace)
{
    // A neighbour in the same file, to show that neither saving nor clearing the saver's section
    // disturbs other sections.
    WritePrivateProfileStringA("Other Section", "Kept", "yes", BRIMBLET_INI_FILE);
    Store("WaspVelocity", "99");  // present before the first save: keeps its place
    ModuleSettings() = {0, 1, 2, 3, 4, 5, 0};
    EXPECT_TRUE(SaveSettings());
    EXPECT_EQ(SectionLines(), (std::vector<std::string>{"WaspVelocity=5", "speed=0", "BeeAcceleration=1",
                                                        "BeeVelocity=2", "BeeCount=3", "WaspAcceleration=4", "Cls=0"}));
    // With the section gone, the next save creates every line itself, which shows the plain key
    // order. The save after that changes BeeCount from 30 to 31 without moving its line.
    ClearSaverSection();
    ModuleSettings() = DefaultSettings();
    EXPECT_TRUE(SaveSettings());
    ModuleSettings().BeeCount = 31;
    EXPECT_TRUE(SaveSettings());
    EXPECT_EQ(SectionLines(),
              (std::vector<std::string>{"speed=15", "BeeAcceleration=3", "BeeVelocity=12", "BeeCount=31",
                                        "WaspAcceleration=5", "WaspVelocity=12", "Cls=1"}));
    char kept[8];
    GetPrivateProfileStringA("Other Section", "Kept", "", kept, sizeof kept, BRIMBLET_INI_FILE);
    EXPECT_STREQ(kept, "yes");
    // The fixture clears the saver's section alone, so this test has to remove its extra one
    // itself.
    WritePrivateProfileStringA("Other Section", nullptr, nullptr, BRIMBLET_INI_FILE);
}

TEST_F(SettingsStore, ValuesAreWrittenAsUnsignedDecimalAndLoadBack)
{
    // Negative values are written as their 32-bit unsigned pattern: -1 becomes 2^32 - 1 =
    // 4294967295 and -7 becomes 2^32 - 7 = 4294967289. Reading them back into a signed field
    // restores the sign.
    ModuleSettings() = {99, -1, 0, 10000, -7, 2147483647, 1};
    EXPECT_TRUE(SaveSettings());
    const std::vector<std::string> lines = SectionLines();
    EXPECT_EQ(lines[1], "BeeAcceleration=4294967295");
    EXPECT_EQ(lines[2], "BeeVelocity=0");
    EXPECT_EQ(lines[4], "WaspAcceleration=4294967289");
    const SaverSettings saved = ModuleSettings();
    // Zeroed first, so that a match below can come only from what was loaded.
    ModuleSettings() = {};
    LoadSettings();
    ExpectSettings(ModuleSettings(), saved);
}

TEST_F(SettingsStore, NumbersAreReadWithTheirFallbackAndWrittenAsUnsignedText)
{
    // SetUp has emptied the section, so the fallback 77 comes back. After the write the same call
    // returns the stored number.
    EXPECT_EQ(ReadSettingInt(BRIMBLET_INI_SECTION, "speed", 77, BRIMBLET_INI_FILE), 77u);
    EXPECT_TRUE(WriteSettingInt(BRIMBLET_INI_SECTION, "speed", 4294967295u, BRIMBLET_INI_FILE));
    EXPECT_EQ(SectionLines(), std::vector<std::string>{"speed=4294967295"});
    EXPECT_EQ(ReadSettingInt(BRIMBLET_INI_SECTION, "speed", 77, BRIMBLET_INI_FILE), 4294967295u);
}

TEST_F(SettingsStore, AFailedWriteIsReported)
{
    ModuleSettings() = DefaultSettings();
    EXPECT_TRUE(SaveSettings());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, BRIMBLET_INI_FILE);
    // Another holder of the file that shares nothing: writes fail (a read-only attribute
    // would not stop a test run as root).
    HANDLE held = CreateFileA(ControlIniPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ModuleSettings().BeeCount = 12;
    EXPECT_FALSE(SaveSettings());
    // The handle shares nothing, reading included, so it must be closed before LoadSettings can
    // see the file.
    CloseHandle(held);
    LoadSettings();
    EXPECT_EQ(ModuleSettings().BeeCount, 30);  // the file kept what it had
}

}  // namespace
