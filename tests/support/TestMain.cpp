#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "app/UpdateChecker.h"
#include "performance/PluginHost.h"
#include "platform/PrivateKeyring.h"
#include "support/StartedProcesses.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
// Closing the program's window stops update checks for the rest of the
// process, as it quits; many tests close one. Each test after them starts
// as the program does.
class AfterEachTest : public ::testing::EmptyTestEventListener
{
    void OnTestEnd (const ::testing::TestInfo&) override { UpdateChecker::resumeChecks(); }
};
} // namespace

// One JUCE message manager for the whole test program, on the main thread, so
// tests can build components and pump the message loop.
int main (int argc, char** argv)
{
    // Plug-in hosts in the tests scan through this program as the child.
    if (argc > 1 && std::strcmp (argv[1], PluginHost::scanSwitch) == 0)
        return tunelark::runPluginScanChild (argc, argv);

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new AfterEachTest);

    // Windows this process opens leave shared-memory pictures behind if it is
    // killed; the record lets the test command remove just those.
    testsupport::recordStartedProcess ("tests", getpid());

    // JUCE falls back to display :0 when DISPLAY is unset, which may be a
    // server another test started and is about to stop. Point it nowhere
    // instead; tests that open windows ask for the process's display
    // (testsupport::processDisplay), and programs they run get one of their own.
    if (std::getenv ("DISPLAY") == nullptr)
        setenv ("DISPLAY", ":65000", 1);

    // Hundreds of tests build the program's state, and each would open and
    // close a client of whatever JACK server runs; under load those clients
    // stall and time out. Tests that want a real device start a server of
    // their own and name it.
    setenv ("JACK_DEFAULT_SERVER", "tunelark-tests-no-server", 1);

    // No test, and no program a test starts, reaches the desktop's keyring:
    // one that asks for a password would hold a test until it times out.
    testsupport::reservePrivateKeyring();

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
