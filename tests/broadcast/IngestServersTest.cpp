// The servers the broadcast tests start never outlive them: not when a test
// program is killed, nor when it ends on a signal; and one that did is
// stopped by the next run.

#include "broadcast/IngestServers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool gone (int pid, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (::kill (pid, 0) != 0 && errno == ESRCH)
            return true;
        juce::Thread::sleep (20);
    }
    return false;
}

// Runs the helper below in a test program of its own; returns the pid of
// the nginx it started, with the program still holding it.
int startHolder (testsupport::HelperProcess& holder)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    if (!holder.start (juce::StringArray{ self, "--gtest_also_run_disabled_tests", "--gtest_filter=IngestServers.DISABLED_HoldAServer" },
                       tunelark::ChildProgram::wantStdOut))
        return 0;
    juce::String out;
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    // A byte at a time: a longer read waits until it is full.
    char c = 0;
    while (juce::Time::getMillisecondCounter() < end && !out.fromFirstOccurrenceOf ("holding nginx ", false, false).containsChar ('\n'))
    {
        if (holder.readProcessOutput (&c, 1) != 1)
            break;
        out += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
    }
    return out.fromFirstOccurrenceOf ("holding nginx ", false, false).getIntValue();
}
} // namespace

// Not run by itself: the program the test below starts and then ends.
TEST (IngestServers, DISABLED_HoldAServer)
{
    ingest::Nginx nginx;
    ASSERT_TRUE (nginx.isUp());
    std::printf ("holding nginx %d\n", nginx.server().pid());
    std::fflush (stdout);
    juce::Thread::sleep (60000);
}

TEST (IngestServers, AServerEndsWithTheTestProgramThatStartedIt)
{
    if (!testsupport::haveProgram ("nginx"))
        GTEST_SKIP() << "nginx can't run here (tools/setup installs it)";
    for (const int sig : { SIGKILL, SIGTERM, SIGABRT })
    {
        SCOPED_TRACE (sig);
        testsupport::HelperProcess holder;
        // Whatever happens below, the holder doesn't stay behind.
        const struct Ender
        {
            testsupport::HelperProcess& process;
            ~Ender() { process.kill(); }
        } ender{ holder };
        const int pid = startHolder (holder);
        ASSERT_GT (pid, 0);
        EXPECT_FALSE (gone (pid, 0));
        // The holder is the test program's child: its pid is what the
        // helper's own pid file says owns the server.
        const auto owner = ingest::serverPidFile (pid).loadFileAsString().getIntValue();
        ASSERT_GT (owner, 0);
        ::kill (owner, sig);
        holder.waitForProcessToFinish (10000);
        EXPECT_TRUE (gone (pid, 5000)) << "nginx " << pid << " outlived its test program";
    }
}

TEST (IngestServers, OneLeftByAnEarlierRunIsStoppedByTheNext)
{
    if (!testsupport::haveProgram ("sleep"))
        GTEST_SKIP();
    // An owner that has ended, and a server it left.
    const pid_t owner = fork();
    if (owner == 0)
        _exit (0);
    ASSERT_GT (owner, 0);
    waitpid (owner, nullptr, 0);
    const pid_t left = fork();
    if (left == 0)
    {
        execlp ("sleep", "sleep", "60", (char*) nullptr);
        _exit (127);
    }
    ASSERT_GT (left, 0);
    juce::Thread::sleep (200); // until it is "sleep"
    ingest::serverPidFile (left).replaceWithText (juce::String (owner) + " sleep");

    // A pid file whose process is another program is left alone.
    const pid_t other = fork();
    if (other == 0)
    {
        execlp ("sleep", "sleep", "60", (char*) nullptr);
        _exit (127);
    }
    juce::Thread::sleep (200);
    ingest::serverPidFile (other).replaceWithText (juce::String (owner) + " nginx");

    ingest::reapStaleServers();
    int status = 0;
    EXPECT_EQ (waitpid (left, &status, 0), left);
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);
    EXPECT_FALSE (ingest::serverPidFile (left).exists());
    EXPECT_EQ (waitpid (other, &status, WNOHANG), 0) << "not a server of ours";
    EXPECT_FALSE (ingest::serverPidFile (other).exists());
    ::kill (other, SIGKILL);
    waitpid (other, nullptr, 0);
}
