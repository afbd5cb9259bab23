// The settings file written atomically and read back: the folder made where it is missing,
// the permissions kept, a symbolic link kept as one, no temporary file left behind, and a
// failure that says why and leaves what was there.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "linux/settings_file_reader.h"
#include "linux/settings_file_writer.h"

namespace {

class SettingsFileIo : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/brimblet-settings-io.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        umask(022);
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    static std::vector<std::string> Entries(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(d))
                if (entry->d_name[0] != '.') names.push_back(entry->d_name);
            closedir(d);
        }
        return names;
    }
    static mode_t Mode(const std::string& path)
    {
        struct stat status = {};
        lstat(path.c_str(), &status);
        return status.st_mode;
    }

    std::string dir;
};

TEST_F(SettingsFileIo, ANewFileInFoldersMadeForIt)
{
    const std::string path = dir + "/config/brimblet/brimblet.conf";
    EXPECT_EQ(WriteSettingsFile(path, "bee-count = 40\n"), "");
    EXPECT_EQ(ReadSettingsFile(path).text, "bee-count = 40\n");
    EXPECT_EQ(Mode(path) & 07777, 0644u);
    EXPECT_EQ(Mode(dir + "/config/brimblet") & 07777, 0700u);
    EXPECT_EQ(Entries(dir + "/config/brimblet"), std::vector<std::string>{"brimblet.conf"});
}

TEST_F(SettingsFileIo, AFileReplacedKeepsItsPermissions)
{
    const std::string path = dir + "/brimblet.conf";
    std::ofstream(path) << "speed = 4\n";
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(WriteSettingsFile(path, "speed = 5\n"), "");
    EXPECT_EQ(ReadSettingsFile(path).text, "speed = 5\n");
    EXPECT_EQ(Mode(path) & 07777, 0600u);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"brimblet.conf"});
}

TEST_F(SettingsFileIo, ASymbolicLinkStaysOne)
{
    ASSERT_EQ(mkdir((dir + "/dotfiles").c_str(), 0755), 0);
    std::ofstream(dir + "/dotfiles/brimblet.conf") << "speed = 4\n";
    ASSERT_EQ(symlink("dotfiles/brimblet.conf", (dir + "/brimblet.conf").c_str()), 0);
    EXPECT_EQ(WriteSettingsFile(dir + "/brimblet.conf", "speed = 6\n"), "");
    EXPECT_TRUE(S_ISLNK(Mode(dir + "/brimblet.conf")));
    EXPECT_EQ(ReadSettingsFile(dir + "/dotfiles/brimblet.conf").text, "speed = 6\n");
    EXPECT_EQ(Entries(dir + "/dotfiles"), std::vector<std::string>{"brimblet.conf"});
}

// What cannot be written says why, and leaves the place as it was, without a stray file.
TEST_F(SettingsFileIo, FailuresSayWhyAndLeaveWhatWasThere)
{
    std::ofstream(dir + "/plain") << "not a folder\n";
    EXPECT_EQ(WriteSettingsFile(dir + "/plain/brimblet.conf", "speed = 5\n"),
              "cannot make the folder " + dir + "/plain: Not a directory");
    EXPECT_EQ(ReadSettingsFile(dir + "/plain").text, "not a folder\n");

    ASSERT_EQ(mkdir((dir + "/brimblet.conf").c_str(), 0755), 0);
    EXPECT_EQ(WriteSettingsFile(dir + "/brimblet.conf", "speed = 5\n"),
              "cannot put the new file in place of " + dir + "/brimblet.conf: Is a directory");
    EXPECT_TRUE(S_ISDIR(Mode(dir + "/brimblet.conf")));
    EXPECT_EQ(Entries(dir).size(), 2u);  // plain and the folder, nothing more

    if (geteuid() != 0) {  // the superuser writes in a read-only folder all the same
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        EXPECT_EQ(WriteSettingsFile(dir + "/other.conf", "speed = 5\n"),
                  "cannot make a file in " + dir + ": Permission denied");
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    }
}

}  // namespace
