// --idle's watch of the settings file on the host's own file system: a file written by the
// settings window's writer (renamed into place) or in place is read again, also in folders
// made after the start, and one changed before the watch began; other files of the folder are
// not; SIGHUP reads it while the watch lives (a file through a link into another folder) and
// ends the run otherwise; warnings are said once.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "linux/settings_file_watch.h"
#include "linux/settings_file_writer.h"
#include "linux/signal_pipe.h"

namespace {

ProgramOptions IdleOptions()
{
    const char* arguments[] = {"brimblet", "--idle"};
    return ParseProgramOptions(2, arguments).options;
}

class SettingsFileWatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CatchEndSignals());
        char pattern[] = "/tmp/brimblet-settings-watch.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        options = IdleOptions();
    }
    void TearDown() override
    {
        EndSettingsFileWatch(watch);
        ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    }

    void Watch(const std::string& path, const char* text = nullptr)
    {
        SettingsFileSource source = {path, false, options, {false, "", ""}, {}};
        if (text != nullptr) {
            ASSERT_EQ(WriteSettingsFile(path, text), "");
            source.last = {true, text, ""};
            source.said = ApplySettingsFileReading(source.last, false, options);
        }
        watch = WatchSettingsFile(source);
    }
    // What the watch takes once its fd or the signal pipe is readable, with what it said on
    // stderr.
    uint32_t Take(std::string* said = nullptr)
    {
        pollfd ready[2] = {{SettingsFileWatchFd(*watch), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
        poll(ready, 2, 10000);
        testing::internal::CaptureStderr();
        const uint32_t changes = TakeSettingsFileChanges(*watch, options);
        const std::string text = testing::internal::GetCapturedStderr();
        if (said != nullptr) *said = text;
        return changes;
    }
    static void WriteInPlace(const std::string& path, const char* text) { std::ofstream(path) << text; }

    std::string dir;
    ProgramOptions options;
    SettingsFileWatch* watch = nullptr;
};

TEST_F(SettingsFileWatchTest, AFileRenamedIntoFoldersMadeAfterTheStartIsRead)
{
    const std::string path = dir + "/config/brimblet/brimblet.conf";
    Watch(path);
    ASSERT_GE(SettingsFileWatchFd(*watch), 0);
    EXPECT_EQ(WriteSettingsFile(path, "idle = 2\n"), "");  // makes both folders, then renames
    EXPECT_EQ(Take(), kIdleTimeChanged);
    EXPECT_EQ(options.idleSeconds, 2u);
    EXPECT_EQ(WriteSettingsFile(path, "idle = 2\nlock = yes\n"), "");
    EXPECT_EQ(Take(), kLockChanged);
    EXPECT_TRUE(options.lockSession);
}

TEST_F(SettingsFileWatchTest, AFileWrittenInPlaceIsReadAndOtherFilesAreNot)
{
    const std::string path = dir + "/brimblet.conf";
    Watch(path, "idle = 600\n");
    WriteInPlace(dir + "/other.conf", "idle = 5\n");
    EXPECT_EQ(Take(), 0u);
    WriteInPlace(path, "idle = 600\nbee-count = 7\n");
    EXPECT_EQ(Take(), kFlightChanged);
    EXPECT_EQ(options.settings.BeeCount, 7u);
    EXPECT_EQ(options.idleSeconds, 600u);
}

// Between the start's reading and the watch the folder tells nothing: the first call looks.
TEST_F(SettingsFileWatchTest, AChangeBeforeTheWatchBeganIsReadAtTheFirstCall)
{
    const std::string path = dir + "/brimblet.conf";
    ASSERT_EQ(WriteSettingsFile(path, "idle = 2\n"), "");
    watch = WatchSettingsFile({path, false, options, {true, "idle = 600\n", ""}, {}});
    EXPECT_EQ(TakeSettingsFileChanges(*watch, options), kIdleTimeChanged);
    EXPECT_EQ(options.idleSeconds, 2u);
    EXPECT_EQ(TakeSettingsFileChanges(*watch, options), 0u);
}

TEST_F(SettingsFileWatchTest, EachWarningIsSaidOnceOnStderr)
{
    const std::string path = dir + "/brimblet.conf";
    Watch(path, "idle = 600\n");
    std::string said;
    EXPECT_EQ(WriteSettingsFile(path, "idle = 60\ncolour = blue\n"), "");
    EXPECT_EQ(Take(&said), kIdleTimeChanged);
    EXPECT_EQ(said, "brimblet: " + path + ":2: unknown setting 'colour'\n");
    EXPECT_EQ(WriteSettingsFile(path, "idle = 30\ncolour = blue\n"), "");
    EXPECT_EQ(Take(&said), kIdleTimeChanged);
    EXPECT_EQ(said, "");
}

// The folder of a link's target is not watched: SIGHUP reads the file. Once the watch ends,
// SIGHUP is an ending signal again.
TEST_F(SettingsFileWatchTest, SigHupReadsTheFileWhileTheWatchLivesAndEndsTheRunAfter)
{
    ASSERT_EQ(mkdir((dir + "/elsewhere").c_str(), 0700), 0);
    WriteInPlace(dir + "/elsewhere/brimblet.conf", "idle = 600\n");
    const std::string path = dir + "/brimblet.conf";
    ASSERT_EQ(symlink("elsewhere/brimblet.conf", path.c_str()), 0);
    SettingsFileSource source = {path, false, options, {true, "idle = 600\n", ""}, {}};
    watch = WatchSettingsFile(source);
    options.idleSeconds = 600;
    EXPECT_EQ(TakeSettingsFileChanges(*watch, options), 0u);  // the first look: as the start read it
    WriteInPlace(dir + "/elsewhere/brimblet.conf", "idle = 2\n");
    EXPECT_EQ(TakeSettingsFileChanges(*watch, options), 0u);
    kill(getpid(), SIGHUP);
    EXPECT_EQ(Take(), kIdleTimeChanged);
    EXPECT_EQ(options.idleSeconds, 2u);
    EXPECT_FALSE(TakeEndSignal());
    EndSettingsFileWatch(watch);
    watch = nullptr;
    kill(getpid(), SIGHUP);
    EXPECT_TRUE(TakeEndSignal());
    EXPECT_FALSE(TakeSignal(SignalRequest::Reload));
}

}  // namespace
