// Writing the Linux program's settings file (POSIX), so that it is whole at every moment:
// the new text goes into a temporary file in the same folder, reaches the disk, and is
// renamed over the old one. A failure leaves the old file as it was and says why.
#pragma once

#include <string>

// Writes `text` as the file at `path` (through a symbolic link, into the file it leads
// to), making the folder where it is missing. The file keeps its permissions; a new one
// gets the umask's. "" once it is in place, else why it is not: "cannot make a file in
// /home/b/.config/brimblet: Read-only file system".
std::string WriteSettingsFile(const std::string& path, const std::string& text);
