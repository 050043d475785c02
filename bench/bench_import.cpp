// A large collection dropped on the window while its analysis runs: a
// generated collection of short real audio files (10k and 50k tracks),
// imported once from its folder and once from a rekordbox XML naming every
// file, with the program's whole window built and the library screen
// showing. From the drop to the last analysis: the longest time the message
// thread was busy in one go (how late a message posted every 5 ms from
// another thread was handled) and the message thread's share of a core.
// Then a quit while such an import's analysis runs: how long the program's
// state takes to end.
//
// Usage: bench_import [count [folder|xml]]. Needs a display (tools/bench
// starts an Xvfb when there is none).

#include "Bench.h"
#include "ScreenBench.h"

#include "app/AppState.h"
#include "app/RootComponent.h"
#include "interop/RekordboxXml.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace
{
double threadCpu()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// A collection of `count` short files (a few different clips of about a
// second, hard-linked under every name, so each is a file of its own), in
// folders of 500.
juce::Array<juce::File> makeCollection (const juce::File& folder, int count)
{
    std::vector<juce::File> clips;
    for (int c = 0; c < 8; ++c)
    {
        const double rate = 44100, seconds = 1.0 + 0.1 * c, bpm = 120 + 2 * c;
        juce::AudioBuffer<float> audio (1, (int) (rate * seconds));
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double t = i / rate, beat = std::fmod (t, 60.0 / bpm);
            audio.setSample (0, i, (float) (0.3 * std::sin (2 * juce::MathConstants<double>::pi * (110 + 20 * c) * t) + (beat < 0.02 ? 0.6 : 0.0)));
        }
        clips.push_back (folder.getChildFile ("clip" + juce::String (c) + ".wav"));
        juce::WavAudioFormat wav;
        if (auto out = clips.back().createOutputStream())
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 1, 16, {}, 0));
            if (writer != nullptr)
            {
                out.release();
                writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            }
        }
    }
    juce::Array<juce::File> files;
    const auto music = folder.getChildFile ("Music");
    for (int i = 0; i < count; ++i)
    {
        const auto sub = music.getChildFile ("Crate " + juce::String (i / 500));
        sub.createDirectory();
        const auto file = sub.getChildFile ("Artist " + juce::String (i % 900) + " - Track " + juce::String (i) + ".wav");
        if (link (clips[(size_t) i % clips.size()].getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
            std::fprintf (stderr, "[bench] can't link %s\n", file.getFullPathName().toRawUTF8());
        files.add (file);
    }
    return files;
}

juce::File writeXml (const juce::File& folder, const juce::Array<juce::File>& files)
{
    std::vector<tunelark::Interop::RekordboxTrack> tracks;
    for (int i = 0; i < files.size(); ++i)
    {
        tunelark::Interop::RekordboxTrack t;
        t.path = files[i].getFullPathName();
        t.title = "Track " + juce::String (i);
        t.artist = "Artist " + juce::String (i % 900);
        t.genre = i % 2 == 0 ? "House" : "Techno";
        tracks.push_back (t);
    }
    const auto xml = folder.getChildFile ("rekordbox.xml");
    xml.replaceWithText (tunelark::Interop::writeRekordboxXml (tracks, {}));
    return xml;
}

// Posts a stamped message every 5 ms; the message thread notes how late each came.
struct LatencyProbe : juce::Thread
{
    LatencyProbe() : juce::Thread ("bench probe") {}
    std::atomic<double> worst{ 0 };
    void run() override
    {
        while (!threadShouldExit())
        {
            const auto posted = juce::Time::getMillisecondCounterHiRes();
            juce::MessageManager::callAsync (
                [this, posted]
                {
                    const auto late = juce::Time::getMillisecondCounterHiRes() - posted;
                    if (late > worst.load())
                        worst = late;
                });
            wait (5);
        }
    }
};

bool finished (const tunelark::Library& library, int count)
{
    if ((int) library.tracks.size() < count || library.analysesRunning > 0)
        return false;
    for (const auto& t : library.tracks)
        if (t.analysis != tunelark::AnalysisState::done && t.analysis != tunelark::AnalysisState::failed)
            return false;
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    setenv ("JACK_DEFAULT_SERVER", "tunelark-bench-no-server", 1);
    setenv ("TUNELARK_SILENT", "1", 1);
    const juce::ScopedJuceInitialiser_GUI gui;
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::printf ("bench_import needs a display (DISPLAY)\n");
        return 1;
    }
    screenbench::ignoreXErrors();
    std::vector<int> counts{ 10000, 50000 };
    if (argc > 1)
        counts = { juce::String (argv[1]).getIntValue() };
    // "folder" or "xml" runs that import alone.
    std::vector<bool> sources{ false, true };
    if (argc > 2)
        sources = { juce::String (argv[2]) == "xml" };

    const auto work = juce::File::createTempFile ("tunelark-bench-import");
    work.createDirectory();
    for (const int count : counts)
    {
        const auto collection = work.getChildFile ("collection-" + juce::String (count));
        collection.createDirectory();
        const auto files = makeCollection (collection, count);
        const auto xml = writeXml (collection, files);
        const auto label = [count] (const juce::String& what) { return juce::String (count / 1000) + "k tracks, " + what; };

        for (const bool fromXml : sources)
        {
            for (const bool quit : { false, true })
            {
                const auto data = work.getChildFile (juce::String ("data-") + juce::String (count) + (fromXml ? "-xml" : "-folder") + (quit ? "-quit" : ""));
                data.createDirectory();
                setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);
                auto root = std::make_unique<RootComponent>();
                root->setSize (1440, 900);
                root->addToDesktop (0);
                root->setVisible (true);
                pump (1000);
                auto& state = root->state;
                const auto what = juce::String (fromXml ? "from a rekordbox XML" : "from its folder");

                LatencyProbe probe;
                probe.startThread();
                pump (100);
                probe.worst = 0;
                const auto cpu0 = threadCpu();
                const auto wall0 = juce::Time::getMillisecondCounterHiRes();
                state.importFiles ({ fromXml ? xml : collection.getChildFile ("Music") });
                if (!quit)
                {
                    while (!finished (state.library, count))
                        pump (20);
                    const auto wall = juce::Time::getMillisecondCounterHiRes() - wall0;
                    const auto share = (threadCpu() - cpu0) * 1000.0 / wall * 100.0;
                    probe.stopThread (2000);
                    bench::report (label (what + ", drop to last analysis").toRawUTF8(), wall / 1000.0, "s");
                    bench::report (label (what + ", message thread busy at most").toRawUTF8(), probe.worst.load(), "ms");
                    bench::report (label (what + ", message thread's share of a core").toRawUTF8(), share, "%");
                    root.reset();
                }
                else
                {
                    // Quit once the analysis is well under way.
                    while ((int) state.library.tracks.size() < count)
                        pump (20);
                    pump (3000);
                    bench::report (label (what + ", analyses still to run at the quit").toRawUTF8(), state.library.analysesRunning, "");
                    probe.stopThread (2000);
                    const auto start = juce::Time::getMillisecondCounterHiRes();
                    root.reset();
                    bench::report (label (what + ", quit during the analysis").toRawUTF8(),
                                   (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, "s");
                }
                pump (200);
                data.deleteRecursively();
            }
        }
        collection.deleteRecursively();
    }
    work.deleteRecursively();
    return 0;
}
