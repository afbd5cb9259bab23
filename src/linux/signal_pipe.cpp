// The self-pipe for the signals a run takes, and the deadline after the first ending one.
#include "linux/signal_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

struct CaughtSignal {
    int number;
    SignalRequest request;
};

// The signals a run takes, and what each asks. A Reload is an End unless the run takes it.
constexpr CaughtSignal kCaughtSignals[] = {
    {SIGTERM, SignalRequest::End},
    {SIGINT, SignalRequest::End},
    {SIGHUP, SignalRequest::Reload},
    {SIGUSR1, SignalRequest::NewFlight},
};
constexpr int kRequestCount = static_cast<int>(SignalRequest::Reload) + 1;

int pipeEnds[2] = {-1, -1};
timer_t deadline;
volatile sig_atomic_t deadlineMade = 0;
volatile sig_atomic_t deadlineArmed = 0;
volatile sig_atomic_t reloadsTaken = 0;
// Set before the byte is written: the requests not taken yet, and whether the pipe may hold
// bytes. The loops ask after every wake-up, and this spares them a read of the empty pipe.
volatile sig_atomic_t requested[kRequestCount] = {};
volatile sig_atomic_t bytesWritten = 0;

void OnSignal(int number)
{
    const int saved = errno;
    SignalRequest request = SignalRequest::End;
    for (const CaughtSignal& caught : kCaughtSignals)
        if (caught.number == number) request = caught.request;
    if (request == SignalRequest::Reload && !reloadsTaken) request = SignalRequest::End;
    requested[static_cast<int>(request)] = 1;
    bytesWritten = 1;
    const char byte = 1;
    if (write(pipeEnds[1], &byte, 1) < 0) {
        // Full: earlier signals' bytes are waiting already.
    }
    if (request == SignalRequest::End && deadlineMade && !deadlineArmed) {
        deadlineArmed = 1;
        itimerspec due = {};
        due.it_value.tv_nsec = static_cast<long>(kEndSignalGraceMilliseconds) * 1000000;
        timer_settime(deadline, 0, &due, nullptr);  // async-signal-safe
    }
    errno = saved;
}

// The run did not end in time: it waits for a display server that does not answer.
void OnDeadline(int) { _exit(0); }

}  // namespace

bool CatchEndSignals()
{
    if (pipeEnds[0] >= 0) return true;
    if (pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // Xlib's own reads and writes go on undisturbed
    for (const CaughtSignal& caught : kCaughtSignals) sigaction(caught.number, &action, nullptr);
    return true;
}

int EndSignalFd() { return pipeEnds[0]; }

void TakeHangUpAsReload(bool reloads)
{
    reloadsTaken = reloads ? 1 : 0;
    if (!reloads) requested[static_cast<int>(SignalRequest::Reload)] = 0;
}

bool TakeSignal(SignalRequest request)
{
    if (bytesWritten) {
        bytesWritten = 0;  // one arriving from here on sets it again, and writes its own byte
        char bytes[16];
        while (read(pipeEnds[0], bytes, sizeof bytes) > 0) {}
    }
    volatile sig_atomic_t& arrived = requested[static_cast<int>(request)];
    if (!arrived) return false;
    arrived = 0;
    return true;
}

bool TakeEndSignal() { return TakeSignal(SignalRequest::End); }

bool EndProcessSoonAfterEndSignals()
{
    if (deadlineMade) return true;
    if (!CatchEndSignals()) return false;
    struct sigaction action = {};
    action.sa_handler = OnDeadline;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGALRM, &action, nullptr) != 0) return false;
    sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    if (timer_create(CLOCK_MONOTONIC, &event, &deadline) != 0) return false;
    deadlineMade = 1;
    return true;
}
