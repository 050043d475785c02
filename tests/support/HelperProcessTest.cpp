// The helper processes the tests start (servers, displays, keyrings, the
// program itself) end with the test program that started them, however it
// ends, and whichever thread started them.

#include "platform/CredentialStore.h"
#include "platform/PrivateKeyring.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::realTime;

namespace
{
// The helpers one holder program starts, the names (as the kernel keeps
// them, 15 characters at most) of the processes that must be among its
// descendants once they are up, and how the holder then ends: by a signal
// (SIGKILL runs none of its clean-up, nor does a signal it doesn't handle),
// or by returning with a helper it never stopped.
struct Holding
{
    const char* kind;
    std::vector<const char*> names;
    int signal; // 0: it returns
};

const char* endingOf (const Holding& h)
{
    return h.signal == SIGKILL ? "Killed" : h.signal == SIGTERM ? "Terminated" : "Exited";
}

// How the test runner shows a case.
void PrintTo (const Holding& h, std::ostream* out)
{
    *out << h.kind << ", " << endingOf (h);
}

const Holding holdings[]{
    { "process", { "sleep" }, SIGKILL },
    { "process", { "sleep" }, SIGTERM },
    { "process", { "sleep" }, 0 },
    // Its thread is gone before the test program is: a parent-death signal
    // would have ended the helper with the thread.
    { "thread", { "sleep" }, SIGKILL },
    { "display", { "Xvfb" }, SIGKILL },
    // Started by the keyring's own worker thread at the first keyring call.
    { "keyring", { "dbus-daemon", "gnome-keyring-d" }, SIGKILL },
    { "silent", { "dbus-daemon" }, SIGKILL },
    { "jack", { "jackd" }, SIGKILL },
};

// A file of /proc, which tells no size, so JUCE's whole-file reads get nothing.
juce::String procText (const juce::String& path)
{
    std::ifstream in (path.toStdString());
    std::stringstream text;
    text << in.rdbuf();
    return juce::String (text.str());
}

juce::String processName (int pid)
{
    return procText ("/proc/" + juce::String (pid) + "/comm").trim();
}

// Every process below this one, children's children included.
std::vector<int> descendantsOf (int root)
{
    std::multimap<int, int> children;
    DIR* proc = ::opendir ("/proc");
    for (const dirent* entry; proc != nullptr && (entry = ::readdir (proc)) != nullptr;)
    {
        const int pid = std::atoi (entry->d_name);
        if (pid <= 0)
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const auto stat = procText ("/proc/" + juce::String (pid) + "/stat");
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        if (fields.size() > 1)
            children.emplace (fields[1].getIntValue(), pid);
    }
    if (proc != nullptr)
        ::closedir (proc);
    std::vector<int> found, next{ root };
    while (!next.empty())
    {
        const int parent = next.back();
        next.pop_back();
        for (auto [it, end] = children.equal_range (parent); it != end; ++it)
        {
            found.push_back (it->second);
            next.push_back (it->second);
        }
    }
    return found;
}

struct Watched
{
    int pid;
    juce::String name;
    int pidfd;
};

bool hasEnded (const Watched& w, int timeoutMs)
{
    pollfd p{ w.pidfd, POLLIN, 0 };
    return ::poll (&p, 1, timeoutMs) == 1;
}

class HelpersEndWithTheirTestProgram : public ::testing::TestWithParam<Holding>
{
};
} // namespace

// Not run by itself: the program the test below starts and then kills. It
// starts the helpers of one kind, says so in a file, and waits.
TEST (HelperProcesses, DISABLED_HoldOne)
{
    const auto kind = juce::SystemStats::getEnvironmentVariable ("TUNELARK_HOLD", {});
    const juce::File report (juce::SystemStats::getEnvironmentVariable ("TUNELARK_HOLD_REPORT", {}));
    juce::String failure;
    testsupport::ScopedProcess process;
    testsupport::HelperProcess forgotten; // its destructor leaves it running
    std::unique_ptr<testsupport::ScopedDisplay> display;
    std::unique_ptr<CredentialStore> store;
    std::unique_ptr<testsupport::SilentSecretService> silent;
    std::unique_ptr<testsupport::ScopedJackServer> jack;
    const juce::File go (report.getFullPathName() + ".go");
    if (kind == "forgotten")
    {
        if (!forgotten.start ({ "sleep", "300" }, 0))
            failure = "sleep did not start";
    }
    else if (kind == "process")
    {
        if (!process.process.start ({ "sleep", "300" }, 0))
            failure = "sleep did not start";
    }
    else if (kind == "thread")
    {
        std::thread (
            [&]
            {
                if (!process.process.start ({ "sleep", "300" }, 0))
                    failure = "sleep did not start";
            })
            .join();
    }
    else if (kind == "display")
    {
        display = std::make_unique<testsupport::ScopedDisplay>();
        if (!display->isRunning())
            failure = "no display";
    }
    else if (kind == "keyring")
    {
        store = std::make_unique<CredentialStore> ("test." + juce::Uuid().toDashedString());
        bool answered = false;
        store->readLater ("nothing", [&] (juce::String) { answered = true; });
        if (!testsupport::pumpUntil ([&] { return answered; }, realTime (60000)))
            failure = "the keyring never answered";
    }
    else if (kind == "silent")
    {
        silent = std::make_unique<testsupport::SilentSecretService> (60000);
        if (!silent->isRunning())
            failure = silent->error;
    }
    else if (kind == "jack")
    {
        jack = std::make_unique<testsupport::ScopedJackServer>();
        if (!jack->isUp())
            failure = "no JACK server";
    }
    else
        failure = "no such kind: " + kind;
    report.replaceWithText (failure.isEmpty() ? "ready\n" : "failed: " + failure + "\n");
    // Told to go, it returns, and the program exits as usual.
    testsupport::pumpUntil ([&] { return go.exists(); }, realTime (120000));
}

// A test program that ends, even killed outright (a timeout's SIGKILL runs
// none of its clean-up), leaves nothing running: not its helpers, nor what
// watches them.
TEST_P (HelpersEndWithTheirTestProgram, HoweverItEnds)
{
    const auto& holding = GetParam();
    // Only what this case starts: a machine without Xvfb still checks the rest.
    for (const juce::String name : holding.names)
    {
        const auto program = name == "gnome-keyring-d" ? juce::String ("gnome-keyring-daemon") : name;
        if (!testsupport::haveProgram (program))
            GTEST_SKIP() << "needs " << program << " (tools/setup installs it)";
    }
    testsupport::TempFolder temp;
    const auto report = temp.file ("report");
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    testsupport::HelperProcess holder;
    const auto kind = juce::String (holding.signal == 0 ? "forgotten" : holding.kind);
    ASSERT_TRUE (holder.start ({ "env", "TUNELARK_HOLD=" + kind, "TUNELARK_HOLD_REPORT=" + report.getFullPathName(), self,
                                 "--gtest_also_run_disabled_tests", "--gtest_filter=HelperProcesses.DISABLED_HoldOne" },
                               0));
    const bool said =
        testsupport::pumpUntil ([&] { return report.loadFileAsString().endsWithChar ('\n') || !holder.isRunning(); }, realTime (120000));
    const auto state = report.loadFileAsString().trim();
    if (!said || state != "ready")
    {
        holder.kill();
        holder.waitForProcessToFinish (-1);
        FAIL() << "the holder did not get its helpers up: " << (said ? state : juce::String ("no word"));
    }

    // What it runs now, each held by a pidfd: its number may be given to
    // another process once it ends.
    std::vector<Watched> watched;
    std::set<juce::String> names;
    const auto below = descendantsOf (holder.getPID());
    for (const int pid : below)
    {
        const int pidfd = (int) ::syscall (SYS_pidfd_open, pid, 0);
        if (pidfd < 0)
            continue; // ended already
        watched.push_back ({ pid, processName (pid), pidfd });
        names.insert (watched.back().name);
    }
    for (const auto* name : holding.names)
        EXPECT_EQ (names.count (name), 1u) << name << " is not among the holder's processes";
    EXPECT_EQ (names.count ("tunelark_lifeli"), 1u) << "no watcher among the holder's processes";

    if (holding.signal == 0)
        ASSERT_TRUE (report.getSiblingFile ("report.go").create());
    else
        ASSERT_TRUE (holder.sendSignal (holding.signal));
    ASSERT_TRUE (holder.waitForProcessToFinish (realTime (30000)));
    EXPECT_EQ (holder.wasKilledBySignal(), holding.signal != 0);

    // A watcher gives its helper a few seconds to stop before SIGKILL.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) realTime (30000);
    for (const auto& w : watched)
    {
        const int left = (int) juce::jmax<juce::int64> (0, (juce::int64) end - (juce::int64) juce::Time::getMillisecondCounter());
        EXPECT_TRUE (hasEnded (w, left)) << w.name << " (pid " << w.pid << ") outlived the test program that started it";
        if (!hasEnded (w, 0))
            ::syscall (SYS_pidfd_send_signal, w.pidfd, SIGKILL, nullptr, 0);
        ::close (w.pidfd);
    }
}

// A name whose lock is free while a server of that name still runs, as a
// killed test program's server does for a moment after its lock went with
// it, is passed over for another name.
TEST (JackServers, ANameWhoseServerStillRunsIsPassedOver)
{
    if (!testsupport::haveProgram ("jackd"))
        GTEST_SKIP() << "jackd is not installed (tools/setup installs it)";
    const juce::String first = "tunelark-test-server-0";
    testsupport::HelperProcess orphan;
    {
        juce::InterProcessLock lock ("tunelark-jack-tests-0");
        ASSERT_TRUE (lock.enter (testsupport::realTime (200000))) << "the first name stayed held";
        ASSERT_TRUE (orphan.start ({ "jackd", "-n", first, "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "512" }, 0));
        ASSERT_TRUE (testsupport::pumpUntil (
            [&] { return !orphan.isRunning() || testsupport::runProgram ({ "env", "JACK_DEFAULT_SERVER=" + first, "jack_lsp" }, nullptr, 5000); },
            testsupport::realTime (60000)));
        ASSERT_TRUE (orphan.isRunning()) << "jackd " << first << " didn't start";
    }

    testsupport::ScopedJackServer server;
    EXPECT_TRUE (server.isUp()) << server.whyNot();
    EXPECT_NE (server.serverName(), first);
    EXPECT_TRUE (orphan.isRunning());
    orphan.sendSignal (SIGTERM);
    EXPECT_TRUE (orphan.waitForProcessToFinish (testsupport::realTime (10000)));
}

INSTANTIATE_TEST_SUITE_P (Kinds, HelpersEndWithTheirTestProgram, ::testing::ValuesIn (holdings),
                          [] (const ::testing::TestParamInfo<Holding>& info)
                          { return std::string (info.param.kind) + endingOf (info.param); });
