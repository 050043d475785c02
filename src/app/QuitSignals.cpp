/*
 * Carries a quit request from signal context to the message loop through a pipe. The handler
 * writes one byte; the loop's callback drains the pipe and calls quitHandler as ordinary code. The
 * pipe's descriptors also tell whether the signals are installed: -1 means they aren't.
 */
#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tunelark
{
namespace
{
    int pipeFds[2]{ -1, -1 };
    std::atomic<bool> quitAsked{ false };
    std::function<void()> quitHandler;
    constexpr int quitSignals[]{ SIGTERM, SIGINT, SIGHUP };

    // Only async-signal-safe calls here.
    void onQuitSignal (int sig)
    {
        if (quitAsked.exchange (true))
        {
            ::signal (sig, SIG_DFL);
            ::raise (sig);
            return;
        }
        // write() may change errno, which the interrupted code may be about to read.
        const int saved = errno;
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write (pipeFds[1], &byte, 1);
        errno = saved;
    }

    void setHandler (void (*handler) (int))
    {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        // Interrupted system calls that can be restarted resume instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        for (const auto sig : quitSignals)
            ::sigaction (sig, &action, nullptr);
    }
} // namespace

void installQuitSignals (std::function<void()> onQuit)
{
    // A second install keeps the first handler; if no pipe can be made, signal handling stays as
    // it was.
    if (pipeFds[0] >= 0 || ::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    quitHandler = std::move (onQuit);
    quitAsked = false;
    juce::LinuxEventLoop::registerFdCallback (pipeFds[0],
                                              [] (int fd)
                                              {
                                                  char bytes[16];
                                                  // The pipe is non-blocking, so read() fails once it
                                                  // is empty; otherwise this loop would hang the
                                                  // message thread.
                                                  while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }
                                                  std::printf ("[app] asked to quit by a signal\n");
                                                  std::fflush (stdout);
                                                  if (quitHandler)
                                                      quitHandler();
                                              });
    // Replaces the framework's own SIGINT handler, which only sets a flag.
    setHandler (onQuitSignal);
}

void removeQuitSignals()
{
    if (pipeFds[0] < 0)
        return;
    // Comes before the closing, so later signals don't write to a closed descriptor.
    setHandler (SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
    ::close (pipeFds[0]);
    ::close (pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
    quitHandler = nullptr;
}
} // namespace tunelark
