// The program's own start-up with a 50k-track library.json (50 mixes, 20
// smart crates, stems on disk for 2000 tracks): the built program is started
// on a private X display, and the time from starting it to its first painted
// library rows (the line it prints then) is taken, best and median of three
// starts, with the size of the first window that shows. An empty library is
// started beside it for comparison.

#include "Bench.h"
#include "SyntheticLibrary.h"
#include "platform/ChildProgram.h"

#include "app/SettingsStore.h"
#include "library/DataFolder.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// The first visible window titled with the product name, as "WIDTHxHEIGHT".
juce::String shownWindowSize (const juce::String& display)
{
    tunelark::ChildProgram search;
    if (!search.start (juce::StringArray{ "env", "DISPLAY=" + display, "xdotool", "search", "--onlyvisible", "--name", "^Brindlemix$" }))
        return {};
    const auto id = search.readAllProcessOutput().upToFirstOccurrenceOf ("\n", false, false).trim();
    if (id.isEmpty())
        return {};
    tunelark::ChildProgram geometry;
    if (!geometry.start (juce::StringArray{ "env", "DISPLAY=" + display, "xdotool", "getwindowgeometry", "--shell", id }))
        return {};
    const auto lines = juce::StringArray::fromLines (geometry.readAllProcessOutput());
    juce::String width, height;
    for (const auto& line : lines)
    {
        if (line.startsWith ("WIDTH="))
            width = line.fromFirstOccurrenceOf ("=", false, false);
        if (line.startsWith ("HEIGHT="))
            height = line.fromFirstOccurrenceOf ("=", false, false);
    }
    return width.isEmpty() ? juce::String() : width + "x" + height;
}

struct Start
{
    double windowSeconds = -1; // to the first window shown
    double fullSeconds = -1;   // to a window of the program's full size shown
    double rowsSeconds = -1;   // to the first painted rows; -1 when they never came
    juce::String firstWindow;
};

// Starts the program with this data folder and waits for its first painted
// rows. A program that doesn't say when it paints them (an older build, given
// by TUNELARK_BENCH_PROGRAM) is waited for until its full window shows.
Start startOnce (const juce::String& display, const juce::File& data)
{
    const auto program =
        juce::String (std::getenv ("TUNELARK_BENCH_PROGRAM") != nullptr ? std::getenv ("TUNELARK_BENCH_PROGRAM") : TUNELARK_BINARY);
    int out[2];
    if (pipe (out) != 0)
        return {};
    const auto started = Clock::now();
    const auto since = [started] { return std::chrono::duration<double> (Clock::now() - started).count(); };
    const auto pid = fork();
    if (pid == 0)
    {
        dup2 (out[1], 1);
        dup2 (out[1], 2);
        close (out[0]);
        setenv ("DISPLAY", display.toRawUTF8(), 1);
        setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);
        setenv ("JACK_DEFAULT_SERVER", "tunelark-bench-no-server", 1);
        setenv ("TUNELARK_SILENT", "1", 1);
        execl (program.toRawUTF8(), program.toRawUTF8(), (char*) nullptr);
        _exit (127);
    }
    close (out[1]);

    // The windows that show are looked for beside the program's output.
    Start result;
    std::atomic<bool> done{ false }, full{ false };
    std::thread watcher (
        [&]
        {
            while (!done)
            {
                const auto size = shownWindowSize (display);
                if (size.isNotEmpty() && result.firstWindow.isEmpty())
                {
                    result.windowSeconds = since();
                    result.firstWindow = size;
                }
                if (size.upToFirstOccurrenceOf ("x", false, false).getIntValue() >= 900)
                {
                    result.fullSeconds = since();
                    full = true;
                    return;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

    std::string output;
    const auto deadline = started + std::chrono::seconds (60);
    auto fullSince = Clock::time_point();
    while (Clock::now() < deadline)
    {
        if (full && fullSince == Clock::time_point())
            fullSince = Clock::now();
        if (full && Clock::now() - fullSince > std::chrono::seconds (3))
            break;
        pollfd fd{ out[0], POLLIN, 0 };
        if (poll (&fd, 1, 20) <= 0)
            continue;
        char buffer[4096];
        const auto n = read (out[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;
        output.append (buffer, (size_t) n);
        if (output.find ("[ui] first library rows painted") != std::string::npos)
        {
            result.rowsSeconds = since();
            break;
        }
    }
    // Long enough for the window search to see the window that shows.
    for (int i = 0; i < 300 && !full; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    done = true;
    watcher.join();

    kill (pid, SIGTERM); // quits as the close button does
    for (int i = 0; i < 200; ++i)
    {
        if (waitpid (pid, nullptr, WNOHANG) == pid)
            break;
        char buffer[4096];
        pollfd fd{ out[0], POLLIN, 0 };
        if (poll (&fd, 1, 100) > 0 && read (out[0], buffer, sizeof (buffer)) <= 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (i == 199)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }
    close (out[0]);
    if (result.fullSeconds < 0)
        std::printf ("the program printed:\n%s\n", output.c_str());
    return result;
}

void startAndReport (const juce::String& display, const juce::File& data, const char* label)
{
    std::vector<Start> starts;
    for (int run = 0; run < 3; ++run)
        starts.push_back (startOnce (display, data));
    const auto row = [&] (const char* what, double Start::*seconds)
    {
        std::vector<double> times;
        for (const auto& s : starts)
            if (s.*seconds >= 0)
                times.push_back (s.*seconds);
        const auto name = juce::String (label) + ": start to " + what;
        if (times.size() < starts.size())
        {
            std::printf ("%-52s not seen in every start\n", name.toRawUTF8());
            return;
        }
        std::sort (times.begin(), times.end());
        bench::report ((name + ", best").toRawUTF8(), times.front() * 1000, "ms");
        bench::report ((name + ", median").toRawUTF8(), times[times.size() / 2] * 1000, "ms");
    };
    row ("the first window shown", &Start::windowSeconds);
    row ("the full window shown", &Start::fullSeconds);
    row ("first painted rows", &Start::rowsSeconds);
    std::printf ("%s: the first window shown is %s\n", label,
                 starts[0].firstWindow.isEmpty() ? "none seen" : starts[0].firstWindow.toRawUTF8());
}
} // namespace

int main()
{
    // A private display on a number no other server holds.
    const testsupport::ScopedDisplay display ("1920x1080x24");
    if (!display.isRunning())
    {
        std::printf ("Xvfb didn't start: no figures\n");
        return 1;
    }

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-bench-startup");
    root.deleteRecursively();
    const auto big = root.getChildFile ("50k"), small = root.getChildFile ("1");
    for (const auto& data : { big, small })
    {
        data.createDirectory();
        setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);
        auto settings = tunelark::makeSettingsStore (data.getChildFile ("settings.xml"));
        settings->setValue ("library.smartCrates", SmartCrate::listToSetting (bench::smartCrates()));
        settings->saveIfNeeded();
        tunelark::Library library;
        bench::fillLibrary (library, data == big ? 50000 : 1);
        if (data == big)
            for (size_t i = 0; i < 2000; ++i)
                for (const auto kind :
                     { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass, tunelark::StemKind::other })
                {
                    const auto file = tunelark::stemFileFor (library.tracks[i * 25].id, kind);
                    file.getParentDirectory().createDirectory();
                    file.create();
                }
        if (!library.save())
        {
            std::printf ("couldn't write the library: %s\n", library.saveError().toRawUTF8());
            return 1;
        }
    }
    unsetenv ("TUNELARK_DATA");

    startAndReport (display.displayName(), small, "1 track");
    startAndReport (display.displayName(), big, "50k tracks, 20 smart crates");
    // TUNELARK_BENCH_KEEP keeps the data folders, to start the program on them by hand.
    if (std::getenv ("TUNELARK_BENCH_KEEP") == nullptr)
        root.deleteRecursively();
    return 0;
}
