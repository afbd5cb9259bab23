// Writing the settings file atomically.
#include "linux/settings_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path leads to through symbolic links, so that a link (to a file kept with
// other settings, for one) stays a link; the path itself where it leads nowhere yet.
std::string FileBehind(const std::string& path)
{
    std::string file = path;
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t length = readlink(file.c_str(), target, sizeof target - 1);
        if (length < 0) break;
        target[length] = '\0';
        file = target[0] == '/' ? std::string(target) : FolderOf(file) + "/" + target;
    }
    return file;
}

// Makes the folder and those above it that are missing, private to the user as the
// desktop's configuration folders are.
bool MakeFolders(const std::string& folder)
{
    struct stat status;
    if (stat(folder.c_str(), &status) == 0) {
        errno = ENOTDIR;
        return S_ISDIR(status.st_mode);
    }
    if (errno != ENOENT) return false;
    const std::string above = FolderOf(folder);
    if (above != folder && !MakeFolders(above)) return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// The process's umask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask()
{
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int value;
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "Umask: %o", &value) == 1) mask = static_cast<mode_t>(value);
        std::fclose(status);
    }
    return mask;
}

bool WriteAll(int fd, const std::string& text)
{
    for (size_t written = 0; written < text.size();) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string WriteSettingsFile(const std::string& path, const std::string& text)
{
    const std::string file = FileBehind(path);
    const std::string folder = FolderOf(file);
    if (!MakeFolders(folder)) return Failed("cannot make the folder " + folder);
    std::string temporary = file + ".XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return Failed("cannot make a file in " + folder);

    struct stat old;
    const mode_t mode = stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    std::string problem;
    if (!WriteAll(fd, text) || fchmod(fd, mode) != 0 || fsync(fd) != 0) problem = Failed("cannot write in " + folder);
    if (close(fd) != 0 && problem.empty()) problem = Failed("cannot write in " + folder);
    if (problem.empty() && rename(temporary.c_str(), file.c_str()) != 0)
        problem = Failed("cannot put the new file in place of " + file);
    if (!problem.empty()) {
        unlink(temporary.c_str());
        return problem;
    }
    // The rename itself reaches the disk with the folder.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return "";
}
