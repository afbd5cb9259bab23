// The web backend's settings store: the browser's localStorage, a decimal number under each
// setting's key. Storage that the browser refuses (turned off, full) reads as nothing
// stored; a save is all of the settings or none of them.
#include <emscripten.h>

#include "web/web_saver.h"

namespace {

// clang-format off
EM_JS(uint32_t, StoredNumber, (const char* key, uint32_t fallback), {
    let text = null;
    try { text = window.localStorage.getItem(UTF8ToString(key)); } catch (e) {}
    return text !== null && /^[0-9]{1,10}$/.test(text) && Number(text) <= 0xFFFFFFFF ? Number(text) : fallback;
});

// Each key's number, or, when the browser refuses one part way (storage nearly full), what
// was there before under every key: the written keys are removed first, which only frees
// room, so that putting the old texts back fits where they were.
EM_JS(int, StoreNumbers, (const char* const* keys, const uint32_t* values, int count), {
    const names = [];
    const before = [];
    try {
        for (let i = 0; i < count; ++i) {
            names.push(UTF8ToString(HEAPU32[(keys >> 2) + i]));
            before.push(window.localStorage.getItem(names[i]));
        }
        for (let i = 0; i < count; ++i) window.localStorage.setItem(names[i], String(HEAPU32[(values >> 2) + i]));
        return 1;
    } catch (e) {
        try {
            for (let i = 0; i < before.length; ++i) window.localStorage.removeItem(names[i]);
            for (let i = 0; i < before.length; ++i)
                if (before[i] !== null) window.localStorage.setItem(names[i], before[i]);
        } catch (e) {}
        return 0;
    }
});
// clang-format on

uint32_t ReadNumber(void*, const char* key, uint32_t fallback) { return StoredNumber(key, fallback); }

// The store's writes, gathered to be stored together.
struct Gathered {
    const char* keys[kSettingCount];
    uint32_t values[kSettingCount];
    int count;
};

bool GatherNumber(void* context, const char* key, uint32_t value)
{
    Gathered& gathered = *static_cast<Gathered*>(context);
    if (gathered.count == kSettingCount) return false;
    gathered.keys[gathered.count] = key;
    gathered.values[gathered.count] = value;
    ++gathered.count;
    return true;
}

}  // namespace

void LoadLocalStorageSettings(SaverSettings& settings) { LoadSettingsFrom({nullptr, ReadNumber, nullptr}, settings); }

bool SaveLocalStorageSettings(const SaverSettings& settings)
{
    Gathered gathered = {};
    if (!SaveSettingsTo({&gathered, nullptr, GatherNumber}, settings)) return false;
    return StoreNumbers(gathered.keys, gathered.values, gathered.count) != 0;
}
