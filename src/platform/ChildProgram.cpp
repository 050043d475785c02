/*
 * Starts a program with posix_spawn, optionally catches its output through a pipe, and follows it
 * until it ends. The process id, the ended flag and the wait status are shared between threads
 * under one mutex, and reapIfEnded is the single place that collects the status. The pipe's read
 * end is used without that mutex, so starting, reading and closing need to stay in step by the
 * caller's own order.
 */
#include "platform/ChildProgram.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tunelark
{
namespace
{
    // Frees what posix_spawn was given however start() leaves.
    struct SpawnSetup
    {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        SpawnSetup()
        {
            posix_spawn_file_actions_init (&actions);
            posix_spawnattr_init (&attributes);
        }
        ~SpawnSetup()
        {
            posix_spawn_file_actions_destroy (&actions);
            posix_spawnattr_destroy (&attributes);
        }
    };
} // namespace

// Only the pipe is closed. The child is neither signalled nor waited for and may go on running.
ChildProgram::~ChildProgram()
{
    closeOutput();
}

void ChildProgram::closeOutput()
{
    if (output >= 0)
        ::close (output);
    output = -1;
}

bool ChildProgram::start (const juce::StringArray& arguments, int streamFlags)
{
    closeOutput();
    {
        const std::lock_guard<std::mutex> held (lock);
        pid = 0;
        ended = false;
        status = 0;
    }

    // Everything the child needs is made here, before it exists.
    std::vector<std::string> strings;
    for (const auto& a : arguments)
        if (a.isNotEmpty())
            strings.push_back (a.toStdString());
    if (strings.empty())
        return false;
    // Filled only once strings is complete: growing that vector could move the strings and leave
    // these pointers dangling.
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    const bool wantsOutput = (streamFlags & (wantStdOut | wantStdErr)) != 0;
    int pipeEnds[2] = { -1, -1 };
    if (wantsOutput && ::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return false;

    SpawnSetup setup;
    // Both streams may be sent to the same pipe, where their output mixes. A stream not asked for
    // goes to /dev/null instead of ours. Standard input is left as inherited.
    const auto route = [&] (int flag, int fd)
    {
        if ((streamFlags & flag) != 0)
            posix_spawn_file_actions_adddup2 (&setup.actions, pipeEnds[1], fd);
        else
            posix_spawn_file_actions_addopen (&setup.actions, fd, "/dev/null", O_WRONLY, 0);
    };
    route (wantStdOut, STDOUT_FILENO);
    route (wantStdErr, STDERR_FILENO);
    // Another program holding one of ours (a test's saved standard output,
    // a pipe of a sibling) would keep it open after we close it.
    posix_spawn_file_actions_addclosefrom_np (&setup.actions, STDERR_FILENO + 1);

    // A child inherits blocked and ignored signals. Clearing the mask and restoring the default
    // actions lets it react to sendSignal whatever this process has set. SIGKILL and SIGSTOP are
    // left out because their actions can't be changed.
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    sigdelset (&all, SIGKILL);
    sigdelset (&all, SIGSTOP);
    posix_spawnattr_setsigmask (&setup.attributes, &none);
    posix_spawnattr_setsigdefault (&setup.attributes, &all);
    posix_spawnattr_setflags (&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int failed = posix_spawnp (&child, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    // Our copy of the write end must go, or reading would never reach the end of the output after
    // the child exits.
    if (wantsOutput)
        ::close (pipeEnds[1]);
    if (failed != 0)
    {
        if (wantsOutput)
            ::close (pipeEnds[0]);
        return false;
    }
    output = pipeEnds[0];
    const std::lock_guard<std::mutex> held (lock);
    pid = child;
    return true;
}

// The caller must hold the lock. Also true when nothing was started. Never blocks, and once ended
// is set waitpid isn't called again, as the number may by then belong to another process.
bool ChildProgram::reapIfEnded()
{
    if (pid <= 0 || ended)
        return true;
    int state = 0;
    const auto r = ::waitpid (pid, &state, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR))
        return false;
    // Reaped by someone else (the status is lost then) or just now.
    ended = true;
    status = r == pid ? state : 0;
    return true;
}

bool ChildProgram::isRunning()
{
    const std::lock_guard<std::mutex> held (lock);
    return pid > 0 && !reapIfEnded();
}

// Blocks until there is some output and may return less than asked. Zero stands for the end, an
// error or no pipe.
int ChildProgram::readProcessOutput (void* destBuffer, int numBytesToRead)
{
    if (output < 0 || destBuffer == nullptr || numBytesToRead <= 0)
        return 0;
    for (;;)
    {
        const auto n = ::read (output, destBuffer, (size_t) numBytesToRead);
        if (n >= 0)
            return (int) n;
        if (errno != EINTR)
            return 0;
    }
}

// Returns once every holder of the pipe's write end has closed it, which can include programs the
// child started. The bytes are gathered before conversion, so a character split between two reads
// stays whole.
juce::String ChildProgram::readAllProcessOutput()
{
    juce::MemoryOutputStream result;
    char buffer[4096];
    for (int n; (n = readProcessOutput (buffer, (int) sizeof (buffer))) > 0;)
        result.write (buffer, (size_t) n);
    return result.toString();
}

// A negative timeout waits without limit; zero checks once. The pipe isn't read here, so a child
// that fills it won't end until another thread reads.
bool ChildProgram::waitForProcessToFinish (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    for (;;)
    {
        if (!isRunning())
            return true;
        if (timeoutMs >= 0 && juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep (2);
    }
}

juce::uint32 ChildProgram::getExitCode()
{
    const std::lock_guard<std::mutex> held (lock);
    // Zero also stands for still running, never started or a lost status; check isRunning first.
    if (pid <= 0 || !reapIfEnded())
        return 0;
    if (WIFEXITED (status))
        return (juce::uint32) WEXITSTATUS (status);
    // A child killed by SIGKILL gives 9, the same as one that exits with 9. wasKilledBySignal
    // tells them apart.
    if (WIFSIGNALED (status))
        return (juce::uint32) WTERMSIG (status);
    return 0;
}

bool ChildProgram::wasKilledBySignal()
{
    const std::lock_guard<std::mutex> held (lock);
    return pid > 0 && reapIfEnded() && WIFSIGNALED (status);
}

// True when there is nothing left to kill. Otherwise it only sends the signal; a later call such
// as waitForProcessToFinish collects the status.
bool ChildProgram::kill()
{
    // Under the lock, so the pid is never one reaped and given to another process.
    const std::lock_guard<std::mutex> held (lock);
    if (reapIfEnded())
        return true;
    return ::kill (pid, SIGKILL) == 0;
}

bool ChildProgram::sendSignal (int signal)
{
    const std::lock_guard<std::mutex> held (lock);
    // Unlike kill, false when the child has already ended, since nothing was delivered.
    return !reapIfEnded() && ::kill (pid, signal) == 0;
}
} // namespace tunelark
