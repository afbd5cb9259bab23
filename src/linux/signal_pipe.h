// SIGTERM, SIGINT and SIGHUP as a byte on a pipe that the event loop polls: the handler
// only writes that byte, the loop ends the run through the session. The pipe (and the
// program's deadline after a signal) is the one piece of process state here, since a
// signal handler has nothing else to reach.
#pragma once

// How long a run has, after the first ending signal, to end by itself once the program
// asked for a deadline (EndProcessSoonAfterEndSignals).
constexpr int kEndSignalGraceMilliseconds = 500;

// Once per process; false when the pipe cannot be made.
bool CatchEndSignals();
// The pipe's reading end, readable once one of the signals arrived.
int EndSignalFd();
// One of the signals arrived in this process since the last call; the pipe is emptied then.
// (A forked child shares the pipe: its bytes are not this process's signals.)
bool TakeEndSignal();

// For the program, not for in-process tests: from now on the first ending signal also ends
// the process with 0 once kEndSignalGraceMilliseconds have passed, wherever it waits. Xlib
// waits for a stopped X server's answers inside its own calls (the connection's setup, a
// sync, a flush into a full socket) and retries after EINTR, so no poll of ours could see
// the signal there. False when the pipe or the timer cannot be made.
bool EndProcessSoonAfterEndSignals();
