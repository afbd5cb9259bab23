// Finding and reading the settings file.
#include "linux/settings_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "saver/settings_file.h"

// Builds the settings file's path from the environment and reads the file whole, keeping a missing
// file apart from one that cannot be read. An empty path means that no place is known.
std::string DefaultSettingsPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/brimblet/brimblet.conf";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return "";
    return std::string(home) + "/.config/brimblet/brimblet.conf";
}

SettingsFileReading ReadSettingsFile(const std::string& path)
{
    SettingsFileReading file = {true, "", ""};
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A missing file is no problem to report, so the problem stays empty.
        if (errno == ENOENT) return {false, "", ""};
        file.problem = std::string("cannot be opened: ") + std::strerror(errno);
        return file;
    }
    struct stat status;
    // Asked of the open fd, not the path, so the file checked is the one read.
    if (fstat(fd, &status) != 0) {
        file.problem = std::string("cannot be read: ") + std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        file.problem = "a directory, not a settings file";
    } else if (!S_ISREG(status.st_mode)) {
        file.problem = "not a regular file";
    } else {
        // One byte past the largest file taken tells a larger one, whatever its size said.
        char buffer[4096];
        while (file.text.size() <= kLargestSettingsFile) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                file.problem = std::string("cannot be read: ") + std::strerror(errno);
                break;
            }
            if (got == 0) break;
            file.text.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return file;
}
