#pragma once

// A JACK server of a test's own on the dummy driver: a real audio device with
// a running callback on a machine without a sound card.

#include "support/StartedProcesses.h"
#include "support/TestSupport.h"

#include <juce_core/juce_core.h>

#include <signal.h>
#include <unistd.h>

#include <memory>

namespace testsupport
{
// A private JACK server on the dummy driver, apart from any server a user
// runs. The JACK server registry holds only eight servers and never frees the
// entry of a killed one under another name, so the tests of this machine share
// a few fixed names, each held by one test at a time: a dead entry of a name is
// taken back when that name starts again. The server is stopped with SIGTERM
// so it leaves the registry.
class ScopedJackServer
{
public:
    // `period` is the dummy device's buffer size in frames; `serverOptions`
    // go to jackd before the driver's (say "-t" and a client timeout).
    explicit ScopedJackServer (int period = 512, const juce::StringArray& serverOptions = {}) : options (serverOptions)
    {
        if (!testsupport::haveProgram ("jackd"))
        {
            problem = "jackd is not installed (tools/setup installs it)";
            return;
        }
        // Other test processes (of this run, or of another checkout) may hold
        // every name for a while; the wait stays within the test's time limit.
        const auto deadline = juce::Time::getMillisecondCounter() + 200000;
        bool full = false; // the last start found the registry full
        for (int slot = 0;; slot = (slot + 1) % names)
        {
            auto lock = std::make_unique<juce::InterProcessLock> ("tunelark-jack-tests-" + juce::String (slot));
            if (lock->enter (0))
            {
                turn = std::move (lock);
                name = "tunelark-test-server-" + juce::String (slot);
                if (startOnce (period))
                    return;
                // The name's lock can be free while a server of that name
                // still runs: a killed test program's lock goes with it at
                // once, its server a moment later. Another name will do.
                // The machine's registry can also be full, with servers of
                // other programs as well as of tests: one of them may end,
                // so that is waited out like a name in use.
                full = problem.contains ("Too many servers");
                if (!full && !problem.contains ("server already active"))
                    return;
                env.reset();
                turn.reset();
            }
            if (slot == names - 1)
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                {
                    problem = full ? "the machine ran the most JACK servers it allows (8, counting other programs') for 200 s: " + problem
                                   : "no JACK server name was free for 200 s: other tests held all " + juce::String (names) +
                                         (problem.isNotEmpty() ? " (the last tried: " + problem + ")" : juce::String());
                    return;
                }
                juce::Thread::sleep (full ? 500 : 50);
            }
        }
    }

    ~ScopedJackServer()
    {
        if (!server.sendSignal (SIGTERM))
            return;
        if (!server.waitForProcessToFinish (10000))
        {
            server.kill();
            server.waitForProcessToFinish (-1);
        }
    }

    bool isUp() const { return up; }
    const juce::String& serverName() const { return name; }
    // Why the server isn't up, for a test's failure message.
    juce::String whyNot() const { return up ? juce::String() : problem.isNotEmpty() ? problem : "the JACK dummy server did not start"; }

    // What the server has said so far (its start, the cycles it found late).
    juce::String said() const { return log != nullptr ? log->file ("jackd.txt").loadFileAsString() : juce::String(); }

    // True once a client other than the server's own "system" has ports here.
    bool hasClientPorts() const
    {
        juce::String ports;
        if (!testsupport::runProgram ({ "env", "JACK_DEFAULT_SERVER=" + name, "jack_lsp" }, &ports, 5000))
            return false;
        for (const auto& port : juce::StringArray::fromLines (ports))
            if (port.isNotEmpty() && !port.startsWith ("system:"))
                return true;
        return false;
    }

    // Starts the program and waits until it has opened this server. On a
    // heavily loaded machine the server can miss its short deadline for a
    // client's opening handshake, and the program then runs without its
    // device; such a start is tried again, up to three times. True when the
    // program opened the server or has exited on its own (the caller's checks
    // then tell what happened).
    bool startProgram (testsupport::HelperProcess& process, const juce::StringArray& command, int waitMs = 20000) const
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (!process.start (command, 0))
                return false;
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;
            while (juce::Time::getMillisecondCounter() < end)
            {
                if (!process.isRunning() || hasClientPorts())
                    return true;
                juce::Thread::sleep (100);
            }
            process.kill();
            process.waitForProcessToFinish (5000);
        }
        return false;
    }

private:
    // Starts a server under the name held and waits for it to answer; false
    // with the reason in problem when it doesn't.
    bool startOnce (int period)
    {
        env = std::make_unique<testsupport::ScopedEnv> ("JACK_DEFAULT_SERVER", name);
        // What a killed server of this name left behind (its socket, its
        // clients' semaphores) would meet the new server's clients.
        for (const auto& pattern : { "jack_sem." + juce::String ((int) getuid()) + "_" + name + "_*", "jack_" + name + "_*" })
            for (const auto& stale : juce::File ("/dev/shm").findChildFiles (juce::File::findFiles, false, pattern))
                stale.deleteFile();
        // Sent SIGTERM too if this test program dies first (a crash, a
        // timeout's kill): an orphan keeps its registry entry for good, and
        // once the registry is full no test on the machine can start a server.
        // What the server says goes to a file, to tell why it didn't start.
        log = std::make_unique<testsupport::TempFolder>();
        juce::StringArray command{
            "sh", "-c", "exec \"$@\" > \"$0\" 2>&1", log->file ("jackd.txt").getFullPathName(), "jackd", "-n", name, "--no-realtime"
        };
        command.addArray (options);
        command.addArray ({ "-d", "dummy", "-r", "44100", "-p", juce::String (period) });
        if (!server.start (command, 0))
        {
            problem = "jackd could not be started";
            return false;
        }
        recordStartedProcess ("jackd", (pid_t) server.getPID());
        // A loaded machine can take many seconds to bring a server up.
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (juce::Time::getMillisecondCounter() < end && server.isRunning())
        {
            if (testsupport::runProgram ({ "env", "JACK_DEFAULT_SERVER=" + name, "jack_lsp" }, nullptr, 5000))
            {
                up = true;
                return true;
            }
            juce::Thread::sleep (50);
        }
        const bool exited = !server.isRunning();
        problem = (exited ? "jackd " + name + " ended at once" : "jackd " + name + " did not answer within 60 s") + ": " +
                  log->file ("jackd.txt").loadFileAsString().trim().getLastCharacters (600);
        return false;
    }

    // The registry's eight entries leave room for a user's own server and
    // the test command's default one beside these.
    static constexpr int names = 5;
    juce::StringArray options;
    std::unique_ptr<juce::InterProcessLock> turn; // released after the server has gone
    juce::String name;
    std::unique_ptr<testsupport::ScopedEnv> env;
    testsupport::HelperProcess server;
    bool up = false;
    juce::String problem;
    std::unique_ptr<testsupport::TempFolder> log;
};

// Saves the audio device state that makes the engine open the JACK server's
// "system" outputs at 44.1 kHz with this buffer size when it starts.
inline bool writeJackDeviceState (const juce::File& dataFolder, int bufferSize = 512)
{
    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "JACK");
    device.setAttribute ("audioOutputDeviceName", "system");
    device.setAttribute ("audioDeviceRate", 44100);
    device.setAttribute ("audioDeviceBufferSize", bufferSize);
    device.setAttribute ("audioDeviceOutChans", "11");
    return device.writeTo (dataFolder.getChildFile ("audio-device.xml"));
}
} // namespace testsupport
