#include "platform/ChildProgram.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::realTime;
using tunelark::ChildProgram;

TEST (ChildProgram, GivesOutputExitStatusAndTheSignalThatEndedIt)
{
    ChildProgram both;
    ASSERT_TRUE (both.start ({ "sh", "-c", "echo out; echo err >&2; exit 3" }));
    const auto text = both.readAllProcessOutput();
    EXPECT_TRUE (text.contains ("out") && text.contains ("err")) << text;
    ASSERT_TRUE (both.waitForProcessToFinish (realTime (10000)));
    EXPECT_EQ (both.getExitCode(), 3u);
    EXPECT_FALSE (both.wasKilledBySignal());
    EXPECT_EQ (both.getExitCode(), 3u) << "asked again, after it was reaped";

    ChildProgram quiet;
    ASSERT_TRUE (quiet.start ({ "sh", "-c", "echo out; echo err >&2" }, ChildProgram::wantStdErr));
    EXPECT_EQ (quiet.readAllProcessOutput().trim(), "err");

    ChildProgram killed;
    ASSERT_TRUE (killed.start ({ "sleep", "300" }, 0));
    EXPECT_TRUE (killed.isRunning());
    EXPECT_EQ (killed.getExitCode(), 0u) << "while it runs";
    EXPECT_TRUE (killed.kill());
    ASSERT_TRUE (killed.waitForProcessToFinish (realTime (10000)));
    EXPECT_TRUE (killed.wasKilledBySignal());
    EXPECT_EQ (killed.getExitCode(), (juce::uint32) SIGKILL);
    EXPECT_TRUE (killed.kill()) << "nothing left to kill";
    EXPECT_FALSE (killed.sendSignal (SIGTERM));

    ChildProgram missing;
    EXPECT_FALSE (missing.start ({ "tunelark-no-such-program" }));
    EXPECT_FALSE (missing.isRunning());
    EXPECT_FALSE (missing.start ({}));

    // Empty arguments are left out, as juce::ChildProcess leaves them.
    ChildProgram counted;
    ASSERT_TRUE (counted.start ({ "sh", "-c", "echo $#", "sh", "", "one" }));
    EXPECT_EQ (counted.readAllProcessOutput().trim(), "1");
}

// A child that kept one of this program's descriptors would hold it open
// after we close it: a test's saved standard output (the test runner's pipe,
// which then never reaches its end), or the pipe of a sibling child.
TEST (ChildProgram, TheChildHoldsNoneOfThisProgramsDescriptors)
{
    int ends[2];
    ASSERT_EQ (::pipe (ends), 0); // no close-on-exec, as a library's pipe may be
    ChildProgram child;
    ASSERT_TRUE (child.start ({ "sleep", "300" }, ChildProgram::wantStdOut));
    ::close (ends[1]);
    pollfd p{ ends[0], POLLIN, 0 };
    const bool closed = ::poll (&p, 1, realTime (10000)) == 1;
    EXPECT_TRUE (closed) << "the pipe's write end is still held";
    char c;
    if (closed)
    {
        EXPECT_EQ (::read (ends[0], &c, 1), 0);
    }
    child.kill();
    child.waitForProcessToFinish (-1);
    ::close (ends[0]);
}

// The program a worker thread starts gets its signals at their defaults,
// whatever that thread blocks and this program ignores: a helper started
// from a thread that blocks SIGTERM would otherwise never stop on it.
TEST (ChildProgram, TheChildGetsItsSignalsAtTheirDefaults)
{
    ChildProgram blocked;
    std::thread (
        [&]
        {
            sigset_t term;
            sigemptyset (&term);
            sigaddset (&term, SIGTERM);
            pthread_sigmask (SIG_BLOCK, &term, nullptr);
            ASSERT_TRUE (blocked.start ({ "sleep", "300" }, 0));
        })
        .join();
    ASSERT_TRUE (blocked.sendSignal (SIGTERM));
    const bool ended = blocked.waitForProcessToFinish (realTime (10000));
    if (!ended)
    {
        blocked.kill();
        blocked.waitForProcessToFinish (-1);
    }
    EXPECT_TRUE (ended) << "SIGTERM stayed blocked in the child";
    EXPECT_EQ (blocked.getExitCode(), (juce::uint32) SIGTERM);

    // A shell keeps a signal that was ignored when it started ignored.
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction (SIGPIPE, &ignore, &before);
    ChildProgram shell;
    const bool started = shell.start ({ "sh", "-c", "kill -PIPE $$; exit 3" }, 0);
    sigaction (SIGPIPE, &before, nullptr);
    ASSERT_TRUE (started);
    ASSERT_TRUE (shell.waitForProcessToFinish (realTime (10000)));
    EXPECT_TRUE (shell.wasKilledBySignal()) << "SIGPIPE was still ignored in the child";
    EXPECT_EQ (shell.getExitCode(), (juce::uint32) SIGPIPE);
}

namespace
{
// Counts the fork handlers run in children, in memory the children share.
std::atomic<int>* forkHandlersRun()
{
    static auto* count = []
    {
        void* shared = ::mmap (nullptr, sizeof (std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        auto* c = new (shared) std::atomic<int> (0);
        pthread_atfork (nullptr, nullptr, [] { forkHandlersRun()->fetch_add (1); });
        return c;
    }();
    return count;
}
} // namespace

// A child forked from one thread while another holds an allocator lock
// hangs for good if it allocates before exec (a sanitizer's allocator is
// not made safe around fork). Starting programs runs nothing of ours in the
// child, not even the fork handlers, so nothing there can take a lock; and
// starting them from a worker thread while others allocate all the time ends.
TEST (ChildProgram, StartingFromAWorkerWhileOthersAllocateRunsNothingInTheChild)
{
    auto* handlers = forkHandlersRun();
    std::atomic<bool> stop{ false };
    std::vector<std::thread> allocators;
    for (int t = 0; t < 4; ++t)
        allocators.emplace_back (
            [&stop, t]
            {
                std::vector<std::unique_ptr<char[]>> held (64);
                for (size_t i = 0; !stop.load (std::memory_order_relaxed); ++i)
                    held[i % held.size()] = std::make_unique<char[]> (16 + (i * 37 + (size_t) t) % 4096);
            });

    auto spawning = std::async (std::launch::async,
                                []
                                {
                                    int failures = 0;
                                    for (int i = 0; i < 60; ++i)
                                    {
                                        ChildProgram plain;
                                        failures += plain.start ({ "true" }) && plain.waitForProcessToFinish (-1) ? 0 : 1;
                                        failures += testsupport::runProgram ({ "sh", "-c", "exit 0" }, nullptr, 60000) ? 0 : 1;
                                        testsupport::HelperProcess helper;
                                        failures += helper.start ({ "true" }, 0) && helper.waitForProcessToFinish (-1) ? 0 : 1;
                                    }
                                    return failures;
                                });
    const bool finished = spawning.wait_for (std::chrono::milliseconds (realTime (120000))) == std::future_status::ready;
    stop = true;
    for (auto& t : allocators)
        t.join();
    if (!finished)
    {
        // The worker is stuck for good; leave at once rather than wait for it.
        ADD_FAILURE() << "starting programs from a worker thread hung";
        std::fflush (stdout);
        std::_Exit (1);
    }
    EXPECT_EQ (spawning.get(), 0) << "starts that failed";
    EXPECT_EQ (handlers->load(), 0) << "fork handlers ran in children";
}
