// A settings store held in memory: keys in the order they were first written, as a file
// store appends them, and a switch that makes every write fail.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings.h"

struct MemoryStore {
    std::vector<std::pair<std::string, uint32_t>> entries;
    bool writesFail = false;
};

// The store interface over `memory`, which must outlive it.
SettingsStore MemorySettingsStore(MemoryStore& memory);
