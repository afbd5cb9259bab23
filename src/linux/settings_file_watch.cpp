// The settings file's folder watched through inotify, and the file read again.
#include "linux/settings_file_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "linux/settings_file_reader.h"
#include "linux/signal_pipe.h"

struct SettingsFileWatch {
    SettingsFileSource source;
    int inotify;
    int watch;         // -1: none
    std::string next;  // the name in the watched folder that leads to the file, or the file's own
    bool ownFolder;    // the folder watched is the file's
    bool failureSaid;
    bool firstLook;  // a change between the start's reading and the watch is read at the first call
};

namespace {

// What the watched folder tells: a file written and closed, renamed in, made (a link) or
// given other permissions; the folder itself gone.
constexpr uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The folder of `path` and the name in it ("." for a bare name).
void Split(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Watches the file's folder, or the nearest of its parents that is there. True when the
// watch came to the file's own folder just now, where the file may be already.
bool Arm(SettingsFileWatch& w)
{
    const bool wasOwn = w.ownFolder && w.watch >= 0;
    std::string folder, name;
    Split(w.source.path, folder, name);
    for (bool own = true;; own = false) {
        const int added = inotify_add_watch(w.inotify, folder.c_str(), kFolderEvents);
        if (added >= 0) {
            if (w.watch >= 0 && w.watch != added) inotify_rm_watch(w.inotify, w.watch);
            w.watch = added;
            w.next = name;
            w.ownFolder = own;
            return own && !wasOwn;
        }
        const bool further = (errno == ENOENT || errno == ENOTDIR) && folder != "/" && folder != ".";
        if (!further) {
            if (!w.failureSaid)
                std::fprintf(stderr,
                             "brimblet: cannot watch %s for changes of the settings file (%s): it is read again "
                             "on SIGHUP\n",
                             EchoedPath(folder).c_str(), std::strerror(errno));
            w.failureSaid = true;
            if (w.watch >= 0) inotify_rm_watch(w.inotify, w.watch);
            w.watch = -1;
            return false;
        }
        const std::string below = folder;
        Split(below, folder, name);
    }
}

// Reads what the folder told since the last call: whether the file may have changed.
bool TakeFolderEvents(SettingsFileWatch& w)
{
    bool changed = false, rearm = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(w.inotify, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const inotify_event& e = *reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e.len);
            if (e.mask & IN_Q_OVERFLOW) changed = rearm = true;
            if (e.wd != w.watch) continue;  // a watch given up before
            if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                rearm = true;
            } else if (e.len > 0 && w.next == e.name) {
                if (!w.ownFolder) {
                    rearm = true;  // a folder on the way to the file
                } else if (e.mask & IN_CREATE) {
                    // A new file is read once written; a link made is there at once.
                    struct stat made;
                    changed = changed || (lstat(w.source.path.c_str(), &made) == 0 && S_ISLNK(made.st_mode));
                } else {
                    changed = true;
                }
            }
        }
    }
    if (rearm && Arm(w)) changed = true;
    return changed;
}

}  // namespace

SettingsFileWatch* WatchSettingsFile(const SettingsFileSource& source)
{
    SettingsFileWatch* w = new SettingsFileWatch{source, -1, -1, "", false, false, true};
    TakeHangUpAsReload(true);
    if (source.path.empty()) return w;
    w->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w->inotify < 0) {
        std::fprintf(stderr, "brimblet: cannot watch the settings file for changes (%s): it is read again on SIGHUP\n",
                     std::strerror(errno));
        w->failureSaid = true;
        return w;
    }
    Arm(*w);
    return w;
}

void EndSettingsFileWatch(SettingsFileWatch* w)
{
    if (w == nullptr) return;
    TakeHangUpAsReload(false);
    if (w->inotify >= 0) close(w->inotify);
    delete w;
}

int SettingsFileWatchFd(const SettingsFileWatch& w) { return w.watch >= 0 ? w.inotify : -1; }

uint32_t TakeSettingsFileChanges(SettingsFileWatch& w, ProgramOptions& inEffect)
{
    bool due = (w.inotify >= 0 && TakeFolderEvents(w)) || w.firstLook;
    w.firstLook = false;
    if (TakeSignal(SignalRequest::Reload)) {
        if (w.inotify >= 0 && w.watch < 0) Arm(w);  // one more try where the folder could not be watched
        due = true;
    }
    if (!due || w.source.path.empty()) return 0;
    const SettingsReread reread = RereadSettingsFile(w.source, ReadSettingsFile(w.source.path), inEffect);
    for (const SettingsFileWarning& warning : reread.warnings)
        std::fprintf(stderr, "brimblet: %s\n", SettingsWarningText(w.source.path, warning).c_str());
    return reread.changes;
}
