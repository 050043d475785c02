#include "support/TestSupport.h"
#include "support/JuceXConnection.h"

#include "support/StartedProcesses.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport
{
TempFolder::TempFolder()
{
    path = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-test-" + juce::Uuid().toString());
    path.createDirectory();
}

TempFolder::~TempFolder()
{
    // JUCE's walk skips sockets, which left a folder behind after every keyring test.
    std::error_code ignored;
    std::filesystem::remove_all (path.getFullPathName().toStdString(), ignored);
}

std::string TempFolder::bytesPath (const char* name) const
{
    return path.getFullPathName().toStdString() + "/" + name;
}

bool TempFolder::writeBytesNamed (const char* name, const std::string& contents) const
{
    const int fd = ::open (bytesPath (name).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool whole = ::write (fd, contents.data(), contents.size()) == (ssize_t) contents.size();
    return ::close (fd) == 0 && whole;
}

namespace
{
    // The C library's setenv moves its list of variables to a larger block
    // when it adds one, and frees the old block while the program's threads
    // may be reading it (a plug-in scan asks for HOME, a library job for
    // TUNELARK_DATA): a test that set a variable could crash on another
    // thread. Tests change variables here instead, in a list that never
    // moves; each change is one pointer written, and the texts are kept to
    // the end.
    std::mutex environmentLock;
    std::array<char*, 8192> environmentSlots{};
    std::vector<std::unique_ptr<char[]>> environmentTexts;

    size_t adoptEnvironment()
    {
        if (environ != environmentSlots.data())
        {
            size_t n = 0;
            for (char** e = environ; e != nullptr && *e != nullptr && n + 1 < environmentSlots.size(); ++e)
                environmentSlots[n++] = *e;
            environmentSlots[n] = nullptr;
            environ = environmentSlots.data();
        }
        size_t count = 0;
        while (environmentSlots[count] != nullptr)
            ++count;
        return count;
    }

    std::optional<size_t> slotOf (const juce::String& name, size_t count)
    {
        const auto prefix = (name + "=").toStdString();
        for (size_t i = 0; i < count; ++i)
            if (std::strncmp (environmentSlots[i], prefix.c_str(), prefix.size()) == 0)
                return i;
        return std::nullopt;
    }

    void putSlot (size_t i, char* entry) { __atomic_store_n (&environmentSlots[i], entry, __ATOMIC_RELEASE); }

    void setVariable (const juce::String& name, const juce::String& value)
    {
        const auto text = (name + "=" + value).toStdString();
        auto entry = std::make_unique<char[]> (text.size() + 1);
        std::memcpy (entry.get(), text.c_str(), text.size() + 1);

        const std::lock_guard<std::mutex> guard (environmentLock);
        const auto count = adoptEnvironment();
        if (const auto at = slotOf (name, count))
            putSlot (*at, entry.get());
        else if (count + 1 < environmentSlots.size())
            putSlot (count, entry.get()); // the slot after it is already the end
        else
            throw std::runtime_error ("the tests' environment is full");
        environmentTexts.push_back (std::move (entry));
    }

    void clearVariable (const juce::String& name)
    {
        const std::lock_guard<std::mutex> guard (environmentLock);
        const auto count = adoptEnvironment();
        if (const auto at = slotOf (name, count))
        {
            putSlot (*at, environmentSlots[count - 1]);
            putSlot (count - 1, nullptr);
        }
    }
} // namespace

ScopedEnv::ScopedEnv (const char* n, const juce::String& value) : name (n)
{
    const char* old = std::getenv (n);
    hadValue = old != nullptr;
    if (hadValue)
        previous = old;
    setVariable (name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (hadValue)
        setVariable (name, previous);
    else
        clearVariable (name);
}

namespace
{
    // The pipe every watcher reads: its write end is held by this program
    // alone and closes when it ends.
    std::mutex lifelineLock;
    int lifeline[2] = { -1, -1 };
    std::vector<pid_t> watchers;

    // Watchers whose process has ended leave at once; reaped here.
    void reapWatchers()
    {
        watchers.erase (std::remove_if (watchers.begin(), watchers.end(), [] (pid_t w) { return ::waitpid (w, nullptr, WNOHANG) != 0; }),
                        watchers.end());
    }
} // namespace

bool endWithThisProgram (int pid, int signal, int graceMs)
{
#ifdef TUNELARK_LIFELINE
    const std::lock_guard<std::mutex> held (lifelineLock);
    reapWatchers();
    if (lifeline[0] < 0 && ::pipe2 (lifeline, O_CLOEXEC) != 0)
        return false;
    // The process itself, even if its number is given to another after it ends.
    const int pidfd = (int) ::syscall (SYS_pidfd_open, pid, 0);
    if (pidfd < 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, lifeline[0], 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, pidfd, 3);
    posix_spawn_file_actions_addclosefrom_np (&actions, 4);
    // A session of its own: a signal to this program's group (a terminal's
    // Ctrl-C) ends the helper, in the group, but never the watcher first.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    sigdelset (&all, SIGKILL);
    sigdelset (&all, SIGSTOP);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program (TUNELARK_LIFELINE), sig = std::to_string (signal), grace = std::to_string (graceMs);
    char* argv[] = { program.data(), sig.data(), grace.data(), nullptr };
    pid_t watcher = 0;
    const int failed = posix_spawn (&watcher, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (pidfd);
    if (failed != 0)
        return false;
    watchers.push_back (watcher);
    return true;
#else
    juce::ignoreUnused (pid, signal, graceMs);
    return false;
#endif
}

bool HelperProcess::start (const juce::StringArray& arguments, int streamFlags)
{
    if (!ChildProgram::start (arguments, streamFlags))
        return false;
    if (endWithThisProgram (getPID(), signal))
        return true;
    kill();
    waitForProcessToFinish (-1);
    return false;
}

ScopedDisplay::ScopedDisplay() : ScopedDisplay ("1600x1000x24") {}

ScopedDisplay::ScopedDisplay (const juce::String& screen)
{
    if (!haveProgram ("Xvfb"))
        return;
    // Numbers well above the ones people and the test command use, and never
    // 0, which JUCE falls back to when DISPLAY is unset. Each process starts
    // its search elsewhere so parallel tests rarely meet.
    const int first = 200 + (int) (juce::Time::getHighResolutionTicks() % 400);
    for (int i = 0; i < 400 && name.isEmpty(); ++i)
    {
        const int n = 200 + (first - 200 + i) % 400;
        if (juce::File ("/tmp/.X11-unix/X" + juce::String (n)).exists() || juce::File ("/tmp/.X" + juce::String (n) + "-lock").exists())
            continue;
        if (!server.start ({ "Xvfb", ":" + juce::String (n), "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp" },
                           tunelark::ChildProgram::wantStdOut))
            return;
        // Xvfb prints its number once it accepts clients, and exits at once
        // when another server took that number first.
        juce::String number;
        char c = 0;
        while (server.readProcessOutput (&c, 1) == 1 && c != '\n')
            number << c;
        if (number.trim() == juce::String (n))
        {
            name = ":" + number.trim();
            recordStartedProcess ("Xvfb", (pid_t) server.getPID());
        }
        else
        {
            server.kill();
            server.waitForProcessToFinish (2000);
        }
    }
}

ScopedDisplay::~ScopedDisplay()
{
    if (!server.isRunning())
        return;
    server.kill();
    server.waitForProcessToFinish (2000);
    // Killed servers can't clean up after themselves; left behind, their
    // files would keep the number taken.
    if (name.isNotEmpty())
    {
        const auto number = name.substring (1);
        std::remove (("/tmp/.X" + number + "-lock").toRawUTF8());
        std::remove (("/tmp/.X11-unix/X" + number).toRawUTF8());
    }
}

juce::StringArray ScopedDisplay::command (const juce::StringArray& arguments) const
{
    juce::StringArray full{ "env", "DISPLAY=" + name };
    full.addArray (arguments);
    return full;
}

namespace
{
    // DISPLAY as the process found it, before main points an unset one nowhere.
    const std::string startingDisplay = std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "";
} // namespace

juce::String processDisplay (juce::String* whyNot)
{
    static juce::String name, reason;
    // Destroyed after main has returned, when JUCE has closed its connection.
    static std::unique_ptr<ScopedDisplay> server;
    static const bool chosen = []
    {
        name = xconnection::connectedDisplay();
        if (name.isNotEmpty())
            return true;
        if (haveProgram ("Xvfb"))
        {
            server = std::make_unique<ScopedDisplay>();
            if (server->isRunning())
                name = server->displayName();
            else
                reason = "needs a display: Xvfb did not start";
        }
        else if (xconnection::answers (startingDisplay))
            name = startingDisplay;
        else
            reason = "needs a display: Xvfb (tools/setup installs it), or DISPLAY naming one that answers";
        return true;
    }();
    juce::ignoreUnused (chosen);

    // Once JUCE has connected, its display is the one the windows go on.
    if (const auto connected = xconnection::connectedDisplay(); connected.isNotEmpty())
        name = connected;
    if (name.isNotEmpty())
    {
        // Set again on every call: a test's ScopedEnv may have put back what
        // it found before the first.
        const char* current = std::getenv ("DISPLAY");
        if (current == nullptr || name != current)
            setVariable ("DISPLAY", name);
        ignoreXErrors();
        // Anything that asked JUCE for the window system before now found no
        // display and made one without: it is made again on this display.
        xconnection::forgetWindowSystemWithoutDisplay();
    }
    if (whyNot != nullptr)
        *whyNot = reason;
    return name;
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

int signalProgram (int pid, int signal)
{
    if (threadSanitizer)
        return (int) ::syscall (SYS_tgkill, pid, pid, signal);
    return ::kill (pid, signal);
}

bool runProgram (const juce::StringArray& arguments, juce::String* output, int timeoutMs)
{
    // A tool still running when the test program is killed goes with it.
    HelperProcess process;
    if (!process.start (arguments, tunelark::ChildProgram::wantStdOut | tunelark::ChildProgram::wantStdErr))
        return false;
    // Reading blocks until the child closes its output, so the time limit is
    // kept by a watchdog that kills a child still running at the deadline.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    std::atomic<bool> finished{ false };
    std::atomic<bool> killed{ false };
    std::thread watchdog (
        [&]
        {
            while (!finished.load() && juce::Time::getMillisecondCounterHiRes() < deadline)
                juce::Thread::sleep (20);
            if (!finished.load() && process.isRunning())
            {
                killed = true;
                process.kill();
            }
        });
    const auto text = process.readAllProcessOutput();
    const auto left = (int) std::max (0.0, deadline - juce::Time::getMillisecondCounterHiRes());
    const bool exited = process.waitForProcessToFinish (left);
    finished = true;
    watchdog.join();
    if (output != nullptr)
        *output = text;
    if (!exited || killed.load())
    {
        process.kill();
        return false;
    }
    return process.getExitCode() == 0;
}

juce::StringArray linesStartingWith (const juce::String& text, const juce::String& tag)
{
    juce::StringArray all, out;
    all.addLines (text);
    for (const auto& l : all)
        if (l.startsWith (tag))
            out.add (l);
    return out;
}

bool haveProgram (const juce::String& name)
{
    // Looked up here rather than by running `which`: a test may ask from any thread.
    const auto executable = [] (const juce::String& path)
    {
        struct stat info;
        return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && ::access (path.toRawUTF8(), X_OK) == 0;
    };
    if (name.isEmpty())
        return false;
    if (name.containsChar ('/'))
        return executable (name);
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (dir.isNotEmpty() && executable (dir + "/" + name))
            return true;
    return false;
}

void holdThePointer()
{
    static const bool held = []
    {
        const auto display =
            juce::String (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "").retainCharacters ("0123456789");
        const auto path = "/tmp/tunelark-tests-pointer-" + display + ".lock";
        const int fd = ::open (path.toRawUTF8(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        const bool locked = fd >= 0 && ::flock (fd, LOCK_EX) == 0; // the descriptor stays open, and the lock with it
        // Parked at the far corner, outside every test window: resting inside
        // one (the display's centre), a window shown over it, such as a drag
        // image, sends that window crossing events with no button held.
        const auto area = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        if (!area.isEmpty())
            juce::Desktop::setMousePosition (area.getBottomRight() - juce::Point<int> (1, 1));
        return locked;
    }();
    juce::ignoreUnused (held);
}

int unusedPort()
{
    int ephemeralLow = 32768;
    if (auto* range = std::fopen ("/proc/sys/net/ipv4/ip_local_port_range", "r"))
    {
        int high = 0;
        if (std::fscanf (range, "%d %d", &ephemeralLow, &high) != 2)
            ephemeralLow = 32768;
        std::fclose (range);
    }
    constexpr int lowest = 10000;
    static std::mutex mutex;
    const std::scoped_lock lock (mutex);
    if (ephemeralLow - lowest >= 1000)
    {
        const int span = ephemeralLow - lowest;
        juce::Random random;
        const int first = random.nextInt (span);
        for (int i = 0; i < span; ++i)
        {
            const int port = lowest + (first + i) % span;
            // The descriptor stays open, and the lock with it, until the program ends.
            const auto path = "/tmp/tunelark-tests-port-" + juce::String (port) + ".lock";
            const int fd = ::open (path.toRawUTF8(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            juce::StreamingSocket probe;
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && probe.createListener (port, "127.0.0.1"))
                return port;
            ::close (fd);
        }
    }
    // No room below the kernel's own range: the port it hands out.
    juce::StreamingSocket socket;
    return socket.createListener (0, "127.0.0.1") ? socket.getBoundPort() : 0;
}

bool ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    static void* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
    if (x11 == nullptr)
        return false;
    auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler"));
    if (setHandler != nullptr)
        setHandler ([] (void*, void*) { return 0; });
    return setHandler != nullptr;
}
} // namespace testsupport
