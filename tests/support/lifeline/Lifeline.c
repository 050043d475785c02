// Ends one helper process of a test program once that program has ended,
// however it ended: a crash, or a timeout's SIGKILL, runs none of its own
// clean-up. The test program starts one of these beside each helper:
//   fd 0  the read end of a pipe whose write end only the test program holds,
//         so reading it gives end of file once the program has gone;
//   fd 3  a pidfd of the helper, readable once the helper has ended.
//   argv  the signal to end it with, and the milliseconds it gets before SIGKILL.
// It leaves as soon as the helper ends by itself.

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

static int sendSignal (int pidfd, int sig)
{
    return (int) syscall (SYS_pidfd_send_signal, pidfd, sig, NULL, 0);
}

// True when the helper ended within the time.
static int ended (int pidfd, int timeoutMs)
{
    struct pollfd p = { pidfd, POLLIN, 0 };
    for (;;)
    {
        const int n = poll (&p, 1, timeoutMs);
        if (n >= 0)
            return n > 0;
        if (errno != EINTR)
            return 0;
    }
}

int main (int argc, char** argv)
{
    const int helper = 3;
    const int sig = argc > 1 ? atoi (argv[1]) : SIGTERM;
    const int graceMs = argc > 2 ? atoi (argv[2]) : 5000;

    struct pollfd fds[2] = { { 0, POLLIN, 0 }, { helper, POLLIN, 0 } };
    for (;;)
    {
        if (poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (fds[1].revents != 0)
            return 0;
        if (fds[0].revents != 0)
        {
            char c;
            const ssize_t n = read (0, &c, 1);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }

    // A stopped helper would hold the signal until it is continued.
    sendSignal (helper, sig);
    sendSignal (helper, SIGCONT);
    if (!ended (helper, graceMs))
        sendSignal (helper, SIGKILL);
    return 0;
}
