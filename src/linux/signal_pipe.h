// The signals a run takes, as a byte on a pipe that the event loop polls: the handler only
// notes which request the signal makes and writes that byte; the loop acts on the request
// through the session. One row of a table per signal (signal_pipe.cpp): SIGTERM and SIGINT
// end the run, SIGUSR1 starts a new flight (a screen locker sends it when its password
// prompt closes), SIGHUP reads the settings file again in a run that does that (--idle) and
// ends every other run. The pipe (and the program's deadline after an ending signal, and
// whether SIGHUP is taken as a reload) is the one piece of process state here, since a
// signal handler has nothing else to reach.
#pragma once

// What a caught signal asks of the run.
enum class SignalRequest {
    End,        // end the run
    NewFlight,  // start the flight again where one is shown; nothing else changes
    Reload,     // read the settings file again (SIGHUP, while TakeHangUpAsReload holds)
};

// From now on (`reloads`) SIGHUP asks for Reload, until it is called again with false; a
// SIGHUP that comes otherwise is an End.
void TakeHangUpAsReload(bool reloads);

// How long a run has, after the first ending signal, to end by itself once the program
// asked for a deadline (EndProcessSoonAfterEndSignals).
constexpr int kEndSignalGraceMilliseconds = 500;

// Catches every signal of the table, once per process; false when the pipe cannot be made.
bool CatchEndSignals();
// The pipe's reading end, readable once one of the signals arrived.
int EndSignalFd();
// A signal making this request arrived in this process since the request was last taken.
// Every call empties the pipe, so that a loop that wakes for a request it does not take up
// sleeps again (a forked child shares the pipe: its bytes are not this process's signals).
bool TakeSignal(SignalRequest request);
// TakeSignal(SignalRequest::End).
bool TakeEndSignal();

// For the program, not for in-process tests: from now on the first ending signal also ends
// the process with 0 once kEndSignalGraceMilliseconds have passed, wherever it waits. Xlib
// waits for a stopped X server's answers inside its own calls (the connection's setup, a
// sync, a flush into a full socket) and retries after EINTR, so no poll of ours could see
// the signal there. False when the pipe or the timer cannot be made.
bool EndProcessSoonAfterEndSignals();
