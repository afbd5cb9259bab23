// The in-memory settings store.
#include "memory_store.h"

namespace {

// Looks the key up by its text, entry by entry; a key that was not written gives `fallback`.
uint32_t ReadNumber(void* context, const char* key, uint32_t fallback)
{
    for (const auto& entry : static_cast<MemoryStore*>(context)->entries)
        if (entry.first == key) return entry.second;
    return fallback;
}

bool WriteNumber(void* context, const char* key, uint32_t value)
{
    MemoryStore& memory = *static_cast<MemoryStore*>(context);
    // Refuses before touching anything, so a failed write leaves the entries as they were.
    if (memory.writesFail) return false;
    for (auto& entry : memory.entries)
        if (entry.first == key) {
            entry.second = value;
            return true;
        }
    // New keys go last; known ones keep their place.
    memory.entries.emplace_back(key, value);
    return true;
}

}  // namespace

SettingsStore MemorySettingsStore(MemoryStore& memory) { return {&memory, ReadNumber, WriteNumber}; }
