// The module's own resources as the system reads them from Brimblet.scr, which the build
// puts beside this program: the application manifest and the version.
#include "shell_test_support.h"

#include <string>

#include "brimblet_version.h"
#include "resource_ids.h"

namespace {

// Opens Brimblet.scr afresh for each test as plain data. The path is kept beside the handle
// because the version functions take a file name, while the resource functions take the handle.
class ModuleResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        modulePath.assign(path, length);
        // The +1 keeps the backslash, so C:\out\tests.exe becomes C:\out\Brimblet.scr.
        modulePath.replace(modulePath.find_last_of('\\') + 1, std::string::npos, "Brimblet.scr");
        // Mapped as a data file, the saver's code does not run and its imports are not resolved.
        // The handle serves for reading resources, not for looking up functions.
        module = LoadLibraryExA(modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << modulePath;
    }
    void TearDown() override
    {
        // TearDown runs even when the assertion in SetUp has failed, and then there is no handle
        // to free.
        if (module != nullptr) FreeLibrary(module);
    }

    // Returns a copy of the resource's bytes, or an empty string when the module has no such
    // resource. The length comes from SizeofResource because resource data need not end in a zero.
    std::string Resource(LPCSTR type, LPCSTR name)
    {
        HRSRC found = FindResourceA(module, name, type);
        if (found == nullptr) return std::string();
        const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        return std::string(data, SizeofResource(module, found));
    }

    std::string modulePath;
    HMODULE module = nullptr;
};

TEST_F(ModuleResources, ManifestDeclaresDpiAwarenessAndNoExecutionLevel)
{
    const std::string manifest = Resource(MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1));  // RT_MANIFEST 1
    // Stops here on a missing manifest, since the two "not found" checks at the end would pass on
    // an empty string.
    ASSERT_FALSE(manifest.empty());
    // Each setting counts only in its own namespace.
    EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">"
                            "true/pm</dpiAware>"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                            "PerMonitorV2, PerMonitor</dpiAwareness>"),
              std::string::npos)
        << manifest;
    // An execution level would turn off the virtualisation of a standard user's control.ini.
    EXPECT_EQ(manifest.find("trustInfo"), std::string::npos);
    EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string::npos);
}

TEST_F(ModuleResources, VersionNamesTheProductAndTheProjectVersion)
{
    DWORD ignored;
    const DWORD size = GetFileVersionInfoSizeA(modulePath.c_str(), &ignored);
    ASSERT_NE(size, 0u);
    // VerQueryValueA hands out pointers into this block, so it has to outlive fixed and the
    // lookups made by text.
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(modulePath.c_str(), 0, size, &block[0]));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first, so version 1.2 gives 0x00010002. In the second number the
    // patch is the high word and the low word is 0.
    const DWORD high = MAKELONG(BRIMBLET_VERSION_MINOR, BRIMBLET_VERSION_MAJOR);
    const DWORD low = MAKELONG(0, BRIMBLET_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);

    // The path names a string table by language and code page in hex: 0409 is US English and 04E4
    // is 1252. A key that is not there gives an empty string, so the comparison fails instead of
    // reading through a null pointer.
    auto text = [&](const char* key) {
        char* value = nullptr;
        UINT chars = 0;
        const std::string path = std::string("\\StringFileInfo\\040904E4\\") + key;
        if (!VerQueryValueA(&block[0], path.c_str(), reinterpret_cast<void**>(&value), &chars)) return std::string();
        return std::string(value);
    };
    EXPECT_EQ(text("ProductName"), "Brimblet");
    EXPECT_EQ(text("FileVersion"), BRIMBLET_VERSION_TEXT);
    EXPECT_EQ(text("ProductVersion"), BRIMBLET_VERSION_TEXT);
    EXPECT_FALSE(text("FileDescription").empty());
    EXPECT_NE(text("LegalCopyright").find(BRIMBLET_PUBLISHER), std::string::npos);
}

}  // namespace
