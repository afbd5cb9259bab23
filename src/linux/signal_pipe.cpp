// The self-pipe for the ending signals.
#include "linux/signal_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

int pipeEnds[2] = {-1, -1};

void OnEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    if (write(pipeEnds[1], &byte, 1) < 0) {
        // Full: earlier signals' bytes are waiting already.
    }
    errno = saved;
}

}  // namespace

bool CatchEndSignals()
{
    if (pipeEnds[0] >= 0) return true;
    if (pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // Xlib's own reads and writes go on undisturbed
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    return true;
}

int EndSignalFd() { return pipeEnds[0]; }

bool TakeEndSignal()
{
    char bytes[16];
    bool arrived = false;
    while (read(pipeEnds[0], bytes, sizeof bytes) > 0) arrived = true;
    return arrived;
}
