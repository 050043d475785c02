#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

#include <sys/types.h>

namespace tunelark
{
// Another program run as a child of this one, from an argument list and never
// through a shell; the same calls as juce::ChildProcess. JUCE 7 forks and then
// builds the argument list with the allocator in the child, which hangs for
// good when another thread held an allocator lock at the fork (a sanitizer's
// allocator does not take its locks around fork as the C library's does).
// This one starts the child with posix_spawn, so nothing of ours runs between
// the fork and the new program. The child gets none of this program's file
// descriptors but the three standard ones, its signals at their defaults and
// none blocked, whichever thread starts it.
class ChildProgram
{
public:
    enum StreamFlags
    {
        wantStdOut = 1,
        wantStdErr = 2
    };

    ChildProgram() = default;
    // Closes the output pipe and leaves the child running, as juce::ChildProcess does.
    ~ChildProgram();
    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;

    // Runs arguments[0], found on PATH unless it holds a slash, with the
    // rest as its arguments (empty ones left out, as JUCE does). Standard
    // output and error go to a pipe this object reads when asked for, to
    // /dev/null otherwise; standard input is this program's. False when the
    // program couldn't be run.
    bool start (const juce::StringArray& arguments, int streamFlags = wantStdOut | wantStdErr);

    // False once the child has ended (it is reaped then, and its status kept).
    bool isRunning();

    // Reads what the child wrote, as much as is there (at least one byte,
    // waiting for it); 0 once it has closed its output.
    int readProcessOutput (void* destBuffer, int numBytesToRead);
    // Everything it writes until it closes its output.
    juce::String readAllProcessOutput();

    // True when the child has ended within the time (a negative time waits for good).
    bool waitForProcessToFinish (int timeoutMs);

    // The child's exit status, or the signal that ended it; 0 while it runs.
    juce::uint32 getExitCode();
    // True when a signal ended it.
    bool wasKilledBySignal();

    // Sends it SIGKILL; true when it was sent or there is no child running.
    bool kill();
    // Sends it a signal while it runs; false once it has ended.
    bool sendSignal (int signal);

    // Its process id; 0 before a start.
    int getPID() const { return (int) pid; }

private:
    bool reapIfEnded(); // with `lock` held; true once the child has ended
    void closeOutput();

    std::mutex lock;
    pid_t pid = 0;
    bool ended = false;
    int status = 0;
    int output = -1;
};
} // namespace tunelark
