// A shared library loaded at run time (dlopen), for what only some runs need: its entry
// points are looked up one by one, and the first one missing is named.
#pragma once

#include <dlfcn.h>

#include <string>
#include <type_traits>

struct LoadedLibrary {
    void* handle;
    const char* file;
    const char* missing;  // the first entry point not found
};

// False, with dlerror()'s reason, when the file cannot be loaded.
inline bool OpenLibrary(LoadedLibrary& lib, const char* file, std::string& failure)
{
    lib = {dlopen(file, RTLD_NOW | RTLD_LOCAL), file, nullptr};
    if (lib.handle != nullptr) return true;
    const char* why = dlerror();
    failure = why != nullptr ? why : file;
    return false;
}

template <typename EntryPoint>
void LookUp(LoadedLibrary& lib, EntryPoint& entry, const char* name)
{
    entry = reinterpret_cast<EntryPoint>(dlsym(lib.handle, name));
    if (entry == nullptr && lib.missing == nullptr) lib.missing = name;
}

// After the look-ups: true when every one was found; otherwise the library is closed again,
// and `failure` says which was missing.
inline bool FoundAll(LoadedLibrary& lib, std::string& failure)
{
    if (lib.missing == nullptr) return true;
    failure = std::string(lib.file) + " lacks " + lib.missing;
    dlclose(lib.handle);
    lib.handle = nullptr;
    return false;
}
