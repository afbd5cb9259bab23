// The web backend's settings store: the browser's localStorage, a decimal number under each
// setting's key. Storage that the browser refuses (turned off, full) reads as nothing
// stored and fails the write.
#include <emscripten.h>

#include "web/web_saver.h"

namespace {

// clang-format off
EM_JS(uint32_t, StoredNumber, (const char* key, uint32_t fallback), {
    let text = null;
    try { text = window.localStorage.getItem(UTF8ToString(key)); } catch (e) {}
    return text !== null && /^[0-9]{1,10}$/.test(text) && Number(text) <= 0xFFFFFFFF ? Number(text) : fallback;
});

EM_JS(int, StoreNumber, (const char* key, uint32_t value), {
    try {
        window.localStorage.setItem(UTF8ToString(key), String(value >>> 0));
        return 1;
    } catch (e) {
        return 0;
    }
});
// clang-format on

uint32_t ReadNumber(void*, const char* key, uint32_t fallback) { return StoredNumber(key, fallback); }
bool WriteNumber(void*, const char* key, uint32_t value) { return StoreNumber(key, value) != 0; }

}  // namespace

SettingsStore LocalStorageSettings() { return {nullptr, ReadNumber, WriteNumber}; }
