// --idle's settings file, read again while the run goes on: when its folder tells (inotify)
// that the file was written, renamed into place or had its permissions changed, or on SIGHUP.
// The folder is watched rather than the file, so that a new file renamed over the old one is
// seen; where the folder is not there yet, the nearest of its parents is, until it comes. A
// file reached through a symbolic link into another folder is read again on SIGHUP. What a
// reading changes is src/saver/settings_reload's; this reads, and says the new warnings on
// stderr. POSIX (Linux's inotify).
#pragma once

#include <cstdint>

#include "saver/settings_reload.h"

struct SettingsFileWatch;

// Watches `source`'s file (none for a source without a path) and takes SIGHUP as a reload
// until the watch ends; where the folder cannot be watched (no inotify left), says so once.
SettingsFileWatch* WatchSettingsFile(const SettingsFileSource& source);
void EndSettingsFileWatch(SettingsFileWatch* watch);

// For poll(): readable when the folder tells of a change; -1 where nothing is watched.
int SettingsFileWatchFd(const SettingsFileWatch& watch);

// After a wake-up: where the folder told of a change to the file, or SIGHUP asked, reads the
// file again into `inEffect` and says its new warnings. What changed (SettingsChange flags);
// 0 when nothing did, or nothing asked.
uint32_t TakeSettingsFileChanges(SettingsFileWatch& watch, ProgramOptions& inEffect);
