// SIGTERM, SIGINT and SIGHUP as a byte on a pipe that the event loop polls: the handler
// only writes that byte, the loop ends the run.
#pragma once

// False when the pipe cannot be made.
bool CatchEndSignals();
// The pipe's reading end, readable once one of the signals arrived.
int EndSignalFd();
bool EndSignalArrived();
