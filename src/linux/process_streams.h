// The process's standard streams made safe to write before the display connection is
// opened (X11 or Wayland): a closed fd 0, 1 or 2 would otherwise be taken by the connection
// or the signal pipe, and the saver's messages would land in the protocol stream or read as
// a signal; and a message into a closed pipe fails instead of ending the saver with SIGPIPE.
#pragma once

// /dev/null onto each of fds 0 to 2 that is closed; false when one cannot be opened.
bool OpenClosedStandardStreams();
// Writes into a pipe with no reader fail with EPIPE from now on.
void IgnoreBrokenPipes();
