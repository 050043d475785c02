// What going live costs the running program: the live decks screen on a real
// window, both decks playing analysed tracks (looping, deck A synced) on a
// JACK dummy device, and a 720p broadcast to a local nginx RTMP server, first
// without a broadcast, then in the card scene, then in the deck scene. For
// each stretch: the process's CPU in cores, its message thread's, its
// busiest other threads', and the xruns the JACK device counted.
//
// Usage: bench_broadcast_live [seconds per stretch, 240 unless given]
// It needs a display (tools/bench gives it one), jackd and nginx with its RTMP module.

#include "Bench.h"
#include "DanceTracks.h"
#include "ScreenBench.h"

#include "app/AppState.h"
#include "broadcast/Controller.h"
#include "broadcast/IngestServers.h"
#include "decks/LiveDecksScreen.h"
#include "engine/DeckEngine.h"
#include "support/JackServer.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace
{
constexpr double rate = 44100.0;

struct ThreadTime
{
    juce::String name;
    double seconds = 0;
    int nice = 0;
};

// CPU seconds of each of this process's threads so far, by thread id.
std::map<int, ThreadTime> threadTimes()
{
    std::map<int, ThreadTime> times;
    const double tick = (double) sysconf (_SC_CLK_TCK);
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        // The fields after the name, which sits in parentheses and may hold spaces.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        if (fields.size() < 17)
            continue;
        // utime and stime are the 14th and 15th fields of the line, the 12th and 13th after the name.
        const auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
        // The nice value is the 19th field.
        times[task.getFileName().getIntValue()] = { task.getChildFile ("comm").loadFileAsString().trim(), (double) ticks / tick,
                                                    fields[16].getIntValue() };
    }
    return times;
}

void runFor (double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// Measures one stretch and prints its lines under the label.
void measure (const juce::String& label, double seconds, juce::AudioIODevice& device)
{
    const auto threads0 = threadTimes();
    const auto cpu0 = bench::processCpuSeconds();
    const auto wall0 = juce::Time::getMillisecondCounterHiRes();
    const int xruns0 = device.getXRunCount();
    runFor (seconds);
    const int xruns = device.getXRunCount() - xruns0;
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
    const auto cpu = bench::processCpuSeconds() - cpu0;
    const auto threads1 = threadTimes();

    std::vector<std::pair<double, juce::String>> busiest;
    double messageThread = 0;
    for (const auto& [id, t] : threads1)
    {
        const auto before = threads0.count (id) != 0 ? threads0.at (id).seconds : 0.0;
        const auto cores = (t.seconds - before) / wall;
        if (id == getpid())
            messageThread = cores;
        else
            busiest.emplace_back (cores, t.name + " (" + juce::String (id) + ", nice " + juce::String (t.nice) + ")");
    }
    std::sort (busiest.begin(), busiest.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

    bench::report ((label + ", process CPU").toRawUTF8(), cpu / wall, "cores");
    bench::report ((label + ", message thread").toRawUTF8(), messageThread, "cores");
    for (size_t i = 0; i < std::min<size_t> (3, busiest.size()); ++i)
        bench::report ((label + ", thread " + busiest[i].second).toRawUTF8(), busiest[i].first, "cores");
    bench::report ((label + ", JACK xruns in " + juce::String (wall, 0) + " s").toRawUTF8(), xruns, "");
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? juce::String (argv[1]).getDoubleValue() : 240.0;
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::printf ("bench_broadcast_live needs a display (tools/bench gives it one)\n");
        return 1;
    }
    testsupport::ScopedJackServer jack;
    if (!jack.isUp())
    {
        std::printf ("bench_broadcast_live needs jackd (tools/setup installs it)\n");
        return 1;
    }
    ingest::Nginx nginx;
    if (!nginx.isUp())
    {
        std::printf ("bench_broadcast_live needs nginx with its RTMP module (tools/setup installs it)\n");
        return 1;
    }
    testsupport::TempFolder data;
    testsupport::ScopedEnv dataEnv ("TUNELARK_DATA", data.folder().getFullPathName());
    testsupport::writeJackDeviceState (data.folder());

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        AppState state;
        auto* device = state.engine.deviceManager.getCurrentAudioDevice();
        if (device == nullptr || device->getTypeName() != "JACK")
        {
            std::printf ("the engine didn't open the JACK server\n");
            return 1;
        }
        bench::addDanceTracks (state.library, data.folder(), rate);

        screenbench::Window window;
        auto screen = std::make_unique<LiveDecksScreen> (state);
        auto& live = screen->decks;
        screen->windowHasFocus = [] { return true; };
        screen->keyIsDown = [] (int) { return false; };
        window.addAndMakeVisible (*screen);
        window.setBounds (0, 0, 1440, 900);
        screen->setBounds (window.getLocalBounds());
        screenbench::ignoreXErrors();
        window.addToDesktop (0);
        window.setVisible (true);

        for (int d = 0; d < 2; ++d)
        {
            live.load (bench::danceTracks[d].id, d);
            for (int i = 0; i < 400; ++i)
            {
                const auto& m = state.engine.decks[(size_t) d]->media;
                if (m != nullptr && (m->failed || (m->ready && m->decodedFrames.load() == m->length.load())))
                    break;
                runFor (0.05);
            }
        }
        live.togglePlay (1);
        live.togglePlay (0);
        runFor (0.5);
        live.syncPressed (0);
        live.syncReleased (0);
        live.toggleLoop (0, 8);
        live.toggleLoop (1, 16);
        runFor (2);
        std::printf ("deck A %s, deck B %s, %.0f s a stretch\n", live.decks[0].playing ? "playing" : "stopped",
                     live.decks[1].playing ? "playing" : "stopped", seconds);

        measure ("not live", seconds, *device);

        auto& controller = live.broadcastController();
        controller.showBox = [] (const broadcast::Box&, std::function<void (int)> answer) { answer (1); };
        controller.onSummary = [] (const broadcast::Summary&) {};
        controller.secretsLoaded = true;
        for (const auto& [scene, name] : { std::pair<int, const char*> (4, "card"), std::pair<int, const char*> (5, "deck") })
        {
            controller.current.dest = 4;
            controller.current.server = nginx.app();
            controller.current.key = name;
            controller.current.scene = scene;
            controller.current.quality = 0;
            controller.current.djName = "Bench";
            controller.goLive();
            for (int i = 0; i < 300 && (controller.session == nullptr || controller.session->status().state != 2); ++i)
                runFor (0.05);
            if (controller.session == nullptr || controller.session->status().state != 2)
            {
                std::printf ("the %s broadcast didn't go live: %s\n", name,
                             controller.session != nullptr ? controller.session->status().message.toRawUTF8() : "");
                status = 1;
                break;
            }
            runFor (1);
            measure (juce::String ("live, ") + name + " scene, 720p", seconds, *device);
            const auto s = controller.session->status();
            std::printf ("  %lld video frames skipped, %lld audio frames dropped, %s\n", (long long) s.videoFramesSkipped,
                         (long long) s.audioFramesDropped, s.videoEncoder.toRawUTF8());
            controller.session->stop();
            controller.timerCallback();
        }

        window.removeFromDesktop();
        screen.reset();
    }
    return status;
}
