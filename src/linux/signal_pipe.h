// SIGTERM, SIGINT and SIGHUP as a byte on a pipe that the event loop polls: the handler
// only writes that byte, the loop ends the run through the session. The pipe is the one
// piece of process state here, since a signal handler has nothing else to reach.
#pragma once

// Once per process; false when the pipe cannot be made.
bool CatchEndSignals();
// The pipe's reading end, readable once one of the signals arrived.
int EndSignalFd();
// One of the signals arrived since the last call.
bool TakeEndSignal();
