// The settings table through a store held in memory: defaults, the 16-bit speed, key order,
// round trips, failed writes, and the guard for stored values.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "expect_settings.h"
#include "memory_store.h"
#include "settings/settings.h"

namespace {

using Entries = std::vector<std::pair<std::string, uint32_t>>;

SaverSettings LoadedFrom(MemoryStore& memory)
{
    // Starting from zeros means a non-zero default in the result can only have come from the load.
    SaverSettings settings = {};
    LoadSettingsFrom(MemorySettingsStore(memory), settings);
    return settings;
}

TEST(SettingsTable, NamesTheSevenFieldsInTheirStoredOrderWithTheirDefaults)
{
    const SaverSettings d = DefaultSettings();
    EXPECT_EQ(d.speed, 15);
    EXPECT_EQ(d.BeeAcceleration, 3);
    EXPECT_EQ(d.BeeVelocity, 12);
    EXPECT_EQ(d.BeeCount, 30);
    EXPECT_EQ(d.WaspAcceleration, 5);
    EXPECT_EQ(d.WaspVelocity, 12);
    EXPECT_EQ(d.Cls, 1);
    std::vector<std::string> keys;
    // The order matters beyond this test: a first save appends missing keys in the order of this
    // table.
    for (const SettingField& field : kSettingFields) keys.push_back(field.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"speed", "BeeAcceleration", "BeeVelocity", "BeeCount", "WaspAcceleration",
                                              "WaspVelocity", "Cls"}));
}

TEST(SettingsTable, FieldsReadAndWriteTheirOwnMembersInTheirWidth)
{
    SaverSettings s = {};
    // 65551 is 0x1000F; the 16-bit speed member keeps 0x000F, which is 15.
    SetSettingValue(s, kSettingFields[kSpeedSetting], 65536 + 15);
    SetSettingValue(s, kSettingFields[kBeeAccelerationSetting], 4294967295u);
    SetSettingValue(s, kSettingFields[kClsSetting], 7);
    EXPECT_EQ(s.speed, 15);
    EXPECT_EQ(s.BeeAcceleration, -1);
    EXPECT_EQ(s.Cls, 7);
    // Still zero, though the members on either side of the table were written: a setter must not
    // spill into a neighbour.
    EXPECT_EQ(s.BeeVelocity, 0);
    EXPECT_EQ(SettingValue(s, kSettingFields[kBeeAccelerationSetting]), 4294967295u);  // widened without sign
    s.speed = 65535;
    // Speed is unsigned, so its top bit widens to 65535 and not to 4294967295.
    EXPECT_EQ(SettingValue(s, kSettingFields[kSpeedSetting]), 65535u);
}

TEST(SettingsStore, MissingKeysGiveTheirDefaultsAndStoredOnesTheirNumbers)
{
    MemoryStore empty;
    ExpectSettings(LoadedFrom(empty), DefaultSettings());

    MemoryStore partial;
    partial.entries = {{"BeeVelocity", 40}, {"Cls", 0}, {"Unrelated", 9}};
    const SaverSettings loaded = LoadedFrom(partial);
    EXPECT_EQ(loaded.BeeVelocity, 40);
    // A stored 0 counts as present and must not be taken for a missing key, whose default here
    // would be 1.
    EXPECT_EQ(loaded.Cls, 0);
    EXPECT_EQ(loaded.BeeCount, 30);
    EXPECT_EQ(loaded.speed, 15);
}

TEST(SettingsStore, AStoredSpeedKeepsItsLow16BitsAndSavesThem)
{
    MemoryStore memory;
    memory.entries = {{"speed", 65536 + 15}};
    const SaverSettings loaded = LoadedFrom(memory);
    EXPECT_EQ(loaded.speed, 15);
    EXPECT_TRUE(SaveSettingsTo(MemorySettingsStore(memory), loaded));
    // Saving replaces the stored 65551 with 15, so the upper bits are lost from the store as well.
    EXPECT_EQ(memory.entries[0], (std::pair<std::string, uint32_t>{"speed", 15}));
}

TEST(SettingsStore, FirstSaveAppendsTheKeysInOrderAndTheNextUpdatesThemInPlace)
{
    MemoryStore memory;
    memory.entries = {{"WaspVelocity", 99}};  // present before the first save: keeps its place
    // Values follow the member order, so BeeCount is 3, WaspAcceleration 4 and WaspVelocity 5.
    const SaverSettings first = {0, 1, 2, 3, 4, 5, 0};
    EXPECT_TRUE(SaveSettingsTo(MemorySettingsStore(memory), first));
    EXPECT_EQ(memory.entries, (Entries{{"WaspVelocity", 5},
                                       {"speed", 0},
                                       {"BeeAcceleration", 1},
                                       {"BeeVelocity", 2},
                                       {"BeeCount", 3},
                                       {"WaspAcceleration", 4},
                                       {"Cls", 0}}));
    SaverSettings next = first;
    next.BeeCount = 31;
    EXPECT_TRUE(SaveSettingsTo(MemorySettingsStore(memory), next));
    EXPECT_EQ(memory.entries.size(), 7u);
    // BeeCount is fourth in the table but sits at index 4 here, because WaspVelocity was already
    // in front.
    EXPECT_EQ(memory.entries[4], (std::pair<std::string, uint32_t>{"BeeCount", 31}));
}

TEST(SettingsStore, EveryUsableSetOfValuesLoadsBackAsItWasSaved)
{
    // Each set must already satisfy the load guard or it would come back changed: BeeCount from 1
    // to kMaxBeeCount, WaspAcceleration anything but 0. That is why the smallest set uses 1 for
    // both, while -7 passes untouched.
    const SaverSettings cases[] = {
        DefaultSettings(),
        {0, 0, 0, 1, 1, 0, 0},
        {65535, -1, 2147483647, 10000, -7, INT32_MIN, 5},  // stored as unsigned, read back to the same bits
    };
    for (const SaverSettings& saved : cases) {
        MemoryStore memory;
        EXPECT_TRUE(SaveSettingsTo(MemorySettingsStore(memory), saved));
        ExpectSettings(LoadedFrom(memory), saved);
    }
}

TEST(SettingsStore, AFailedWriteIsReportedAfterEveryKeyWasTried)
{
    struct CountingStore {
        int writes = 0;
        int failAt = 2;
    } counting;
    // A store is a context pointer with a read and a write function. This read returns the
    // fallback, and the write returns false on failure.
    const SettingsStore store = {
        &counting,
        [](void*, const char*, uint32_t fallback) { return fallback; },
        [](void* context, const char*, uint32_t) {
            CountingStore& c = *static_cast<CountingStore*>(context);
            // Compares the count before this write, so with failAt at 2 only the third write
            // fails. The later ones succeed, and the save must still remember the failure.
            return c.writes++ != c.failAt;
        },
    };
    EXPECT_FALSE(SaveSettingsTo(store, DefaultSettings()));
    // A save that stopped at the first failure would have counted 3 writes.
    EXPECT_EQ(counting.writes, kSettingCount);

    MemoryStore memory;
    memory.entries = {{"BeeCount", 44}};
    memory.writesFail = true;
    SaverSettings changed = DefaultSettings();
    changed.BeeCount = 12;
    EXPECT_FALSE(SaveSettingsTo(MemorySettingsStore(memory), changed));
    EXPECT_EQ(LoadedFrom(memory).BeeCount, 44);  // the store kept what it had
}

TEST(SettingsGuard, KeepsBeeCountAndWaspAccelerationUsableAndLeavesTheRestAlone)
{
    struct Case {
        uint32_t stored;
        uint32_t beeCount;
        uint32_t waspAcceleration;
    };
    // The same number is stored under both keys to set the two rules apart. BeeCount is held
    // between 1 and kMaxBeeCount, while WaspAcceleration only has 0 raised to 1. 2147483648 must
    // be limited as an unsigned number: read as signed it would be negative and miss the upper
    // limit.
    const Case cases[] = {
        {0, 1, 1},
        {1, 1, 1},
        {30, 30, 30},
        {kMaxBeeCount, kMaxBeeCount, kMaxBeeCount},
        {kMaxBeeCount + 1, kMaxBeeCount, kMaxBeeCount + 1},
        // Stored text is unsigned: 4294967295 is a huge count, and a wasp acceleration of -1.
        {4294967295u, kMaxBeeCount, 4294967295u},
        {2147483648u, kMaxBeeCount, 2147483648u},
    };
    for (const Case& c : cases) {
        MemoryStore memory;
        memory.entries = {{"BeeCount", c.stored}, {"WaspAcceleration", c.stored}};
        const SaverSettings loaded = LoadedFrom(memory);
        // The cast lets a negative member compare with the unsigned number stored for it.
        EXPECT_EQ(static_cast<uint32_t>(loaded.BeeCount), c.beeCount) << c.stored;
        EXPECT_EQ(static_cast<uint32_t>(loaded.WaspAcceleration), c.waspAcceleration) << c.stored;
    }
    // Calls the guard without a store: the zeros in BeeCount and WaspAcceleration become 1, while
    // zeros and negatives in other members stay.
    SaverSettings s = {0, -7, 0, 0, 0, -1, 0};
    GuardSettings(s);
    ExpectSettings(s, SaverSettings{0, -7, 0, 1, 1, -1, 0});
}

}  // namespace
