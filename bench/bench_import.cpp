// A large collection dropped on the window while its analysis runs: a
// generated collection of short real audio files (10k and 50k tracks), with
// the program's whole window built and the library screen showing, brought in
//   - from its folder;
//   - from a rekordbox XML naming every file;
//   - from a rekordbox XML naming every file, with a playlist of 1,000 for
//     every 1,000 tracks (50 at 50k);
//   - as Serato crates dropped onto the library the folder made: a crate of
//     95 of its tracks for every 500 (100 at 50k), the mixes they make kept
//     for the analysis that follows.
// From the drop to the last analysis: the longest the message thread was
// away from what the window system sent (a descriptor of the probe's own in
// the same run loop as the window's, written every 5 ms from another thread
// and timed until the loop served it), the message thread's own CPU time
// over that longest hold (what tells a busy message thread from a loaded
// machine), how many holds were 50 ms or longer, and the message thread's
// share of a core. Then quits, once while the lists are being made and once
// while the analysis runs: how long the program's state takes to end. Each
// case states the machine's load (the one-minute load average) as it began
// and ended.
//
// Usage: bench_import [count [folder|xml|playlists|serato]]. Needs a display
// (tools/bench starts an Xvfb when there is none).

#include "Bench.h"
#include "ScreenBench.h"

#include "app/AppState.h"
#include "app/RootComponent.h"
#include "interop/RekordboxXml.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
double threadCpu()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

double loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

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
            audio.setSample (
                0, i, (float) (0.3 * std::sin (2 * juce::MathConstants<double>::pi * (110 + 20 * c) * t) + (beat < 0.02 ? 0.6 : 0.0)));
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

// `lists` lists of `length` files each, picked all over the collection
// (the same file may come twice), the same for every run.
std::vector<tunelark::Interop::RekordboxPlaylist> makeLists (const juce::Array<juce::File>& files, int lists, int length, const char* name)
{
    juce::Random random (lists * 7919 + length);
    std::vector<tunelark::Interop::RekordboxPlaylist> made;
    for (int l = 0; l < lists; ++l)
    {
        tunelark::Interop::RekordboxPlaylist list;
        list.name = juce::String (name) + " " + juce::String (l + 1);
        for (int e = 0; e < length; ++e)
            list.paths.add (files[random.nextInt (files.size())].getFullPathName());
        made.push_back (std::move (list));
    }
    return made;
}

juce::File writeXml (const juce::File& xml, const juce::Array<juce::File>& files,
                     const std::vector<tunelark::Interop::RekordboxPlaylist>& playlists)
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
    xml.replaceWithText (tunelark::Interop::writeRekordboxXml (tracks, playlists));
    return xml;
}

// A Serato folder holding these lists as crates: records of a tag, a 32-bit
// big-endian length and the payload, the paths from the top of the drive in
// UTF-16 big-endian.
juce::File writeSerato (const juce::File& folder, const std::vector<tunelark::Interop::RekordboxPlaylist>& crates)
{
    const auto record = [] (const char* tag, const std::string& payload)
    {
        std::string out (tag);
        const auto n = (juce::uint32) payload.size();
        for (int shift = 24; shift >= 0; shift -= 8)
            out += (char) ((n >> shift) & 0xff);
        return out + payload;
    };
    const auto utf16 = [] (const juce::String& text)
    {
        std::string out;
        for (auto p = text.toUTF16(); !p.isEmpty(); ++p)
        {
            const auto unit = (juce::uint32) *p;
            out += (char) ((unit >> 8) & 0xff);
            out += (char) (unit & 0xff);
        }
        return out;
    };
    const auto subcrates = folder.getChildFile ("Subcrates");
    subcrates.createDirectory();
    for (const auto& crate : crates)
    {
        auto bytes = record ("vrsn", utf16 ("1.0/Serato ScratchLive Crate"));
        for (const auto& path : crate.paths)
            bytes += record ("otrk", record ("ptrk", utf16 (path.substring (1))));
        subcrates.getChildFile (crate.name + ".crate").replaceWithData (bytes.data(), bytes.size());
    }
    return folder;
}

// How long the message thread's loop stays away from what the window system
// sends: a descriptor of its own in the same run loop as the window's, written
// every 5 ms from this thread and timed until the loop serves it, with the
// message thread's own CPU time over each hold.
class TurnProbe : private juce::Thread
{
public:
    TurnProbe() : juce::Thread ("bench turn probe")
    {
        pthread_getcpuclockid (pthread_self(), &messageClock); // made on the message thread
        juce::LinuxEventLoop::registerFdCallback (fd,
                                                  [this] (int)
                                                  {
                                                      eventfd_t n = 0;
                                                      ::eventfd_read (fd, &n);
                                                      answeredAt = juce::Time::getMillisecondCounterHiRes();
                                                      answered.signal();
                                                  });
    }

    ~TurnProbe() override
    {
        stop();
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
    }

    void start()
    {
        longest = longestCpu = mostCpu = 0;
        holdsOver50 = 0;
        startThread();
    }
    void stop()
    {
        signalThreadShouldExit();
        answered.signal();
        stopThread (-1);
    }

    // Read once stopped: the longest hold and the message thread's own CPU
    // time over it, and the most CPU time it spent within any one hold.
    double longest = 0, longestCpu = 0, mostCpu = 0; // ms
    int holdsOver50 = 0;

private:
    int fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    clockid_t messageClock{};
    std::atomic<double> answeredAt{ 0 };
    juce::WaitableEvent answered;

    double messageCpuMs() const
    {
        timespec t{};
        clock_gettime (messageClock, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1e-6;
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            answered.reset();
            const auto cpu0 = messageCpuMs();
            const auto sent = juce::Time::getMillisecondCounterHiRes();
            ::eventfd_write (fd, 1);
            // Stopped while the loop is away: that hold isn't counted.
            while (!answered.wait (100))
                if (threadShouldExit())
                    return;
            if (threadShouldExit())
                return;
            const auto hold = answeredAt.load() - sent;
            const auto cpu = messageCpuMs() - cpu0;
            if (hold >= 50)
            {
                ++holdsOver50;
                // When, on the clock a profiler can record with (perf record -k CLOCK_MONOTONIC),
                // so a profile's samples of that hold can be picked out.
                timespec now{};
                clock_gettime (CLOCK_MONOTONIC, &now);
                const auto end = (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
                std::fprintf (stderr, "[bench] a hold of %.1f ms (%.1f ms of the message thread's CPU) ended at %.6f s\n", hold, cpu, end);
            }
            if (hold > longest)
            {
                longest = hold;
                longestCpu = cpu;
            }
            mostCpu = std::max (mostCpu, cpu);
            wait (5);
        }
    }
};

bool finished (const tunelark::Library& library, int count)
{
    if ((int) library.tracks.size() < count || library.analysesRunning > 0 || library.importing())
        return false;
    for (const auto& t : library.tracks)
        if (t.analysis != tunelark::AnalysisState::done && t.analysis != tunelark::AnalysisState::failed)
            return false;
    return true;
}

size_t entriesOf (const tunelark::Library& library)
{
    size_t n = 0;
    for (const auto& mix : library.mixes)
        n += mix.entries.size();
    return n;
}

enum class Source
{
    folder,
    xml,
    playlists,
    serato
};

const char* describe (Source source)
{
    switch (source)
    {
        case Source::folder: return "from its folder";
        case Source::xml: return "from a rekordbox XML";
        case Source::playlists: return "from a rekordbox XML with its playlists";
        case Source::serato: return "Serato crates onto the library";
    }
    return "";
}

enum class Quit
{
    none,
    duringLists,
    duringAnalysis
};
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
    std::vector<Source> sources{ Source::folder, Source::xml, Source::playlists, Source::serato };
    if (argc > 2)
    {
        const juce::String asked (argv[2]);
        sources = { asked == "xml"         ? Source::xml
                    : asked == "playlists" ? Source::playlists
                    : asked == "serato"    ? Source::serato
                                           : Source::folder };
    }

    const auto work = juce::File::createTempFile ("tunelark-bench-import");
    work.createDirectory();
    for (const int count : counts)
    {
        const auto collection = work.getChildFile ("collection-" + juce::String (count));
        collection.createDirectory();
        const auto files = makeCollection (collection, count);
        const auto xml = writeXml (collection.getChildFile ("rekordbox.xml"), files, {});
        const auto listed = writeXml (collection.getChildFile ("rekordbox with playlists.xml"), files,
                                      makeLists (files, juce::jmax (1, count / 1000), 1000, "Playlist"));
        const auto serato = writeSerato (collection.getChildFile ("_Serato_"), makeLists (files, juce::jmax (1, count / 500), 95, "Crate"));
        const auto label = [count] (const juce::String& what) { return juce::String (count / 1000) + "k tracks, " + what; };

        for (const auto source : sources)
        {
            const auto what = juce::String (describe (source));
            const auto hasLists = source == Source::playlists || source == Source::serato;
            std::vector<Quit> quits{ Quit::none, Quit::duringAnalysis };
            if (hasLists)
                quits.insert (quits.begin() + 1, Quit::duringLists);
            for (const auto quit : quits)
            {
                const auto data = work.getChildFile ("data-" + juce::String (count) + "-" + juce::String ((int) source) + "-" +
                                                     juce::String ((int) quit));
                data.createDirectory();
                setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);
                auto root = std::make_unique<RootComponent>();
                root->setSize (1440, 900);
                root->addToDesktop (0);
                root->setVisible (true);
                pump (1000);
                auto& state = root->state;

                // The crates go onto the library the folder made, its tracks
                // all in and their analysis under way.
                if (source == Source::serato)
                {
                    state.importFiles ({ collection.getChildFile ("Music") });
                    while ((int) state.library.tracks.size() < count || state.library.importing())
                        pump (20);
                }

                TurnProbe probe;
                pump (100);
                probe.start();
                const auto load0 = loadAverage();
                const auto cpu0 = threadCpu();
                const auto wall0 = juce::Time::getMillisecondCounterHiRes();
                const auto item = source == Source::folder      ? collection.getChildFile ("Music")
                                  : source == Source::xml       ? xml
                                  : source == Source::playlists ? listed
                                                                : serato;
                state.importFiles ({ item });
                const auto listsBefore = state.library.mixes.size();
                const auto wantedLists = source == Source::playlists ? (size_t) juce::jmax (1, count / 1000)
                                         : source == Source::serato  ? (size_t) juce::jmax (1, count / 500)
                                                                     : 0;
                const auto loads = [&] { return "load " + juce::String (load0, 1) + " to " + juce::String (loadAverage(), 1); };

                if (quit == Quit::none)
                {
                    while (!finished (state.library, count) || state.library.mixes.size() < listsBefore + wantedLists)
                        pump (20);
                    const auto wall = juce::Time::getMillisecondCounterHiRes() - wall0;
                    const auto share = (threadCpu() - cpu0) * 1000.0 / wall * 100.0;
                    probe.stop();
                    bench::report (label (what + ", drop to last analysis").toRawUTF8(), wall / 1000.0, "s");
                    bench::report (label (what + ", longest hold of the message thread (" + juce::String (probe.longestCpu, 0) +
                                          " ms of it its own CPU; " + loads() + ")")
                                       .toRawUTF8(),
                                   probe.longest, "ms");
                    bench::report (label (what + ", most of the message thread's own CPU within one hold").toRawUTF8(), probe.mostCpu,
                                   "ms");
                    bench::report (label (what + ", holds of 50 ms or more").toRawUTF8(), probe.holdsOver50, "");
                    bench::report (label (what + ", message thread's share of a core (" + loads() + ")").toRawUTF8(), share, "%");
                    if (hasLists)
                        bench::report (
                            label (what + ", mixes made, their entries").toRawUTF8(), (double) (state.library.mixes.size() - listsBefore),
                            juce::String (" mixes, " + juce::String ((juce::int64) entriesOf (state.library)) + " entries").toRawUTF8());
                    root.reset();
                }
                else
                {
                    if (quit == Quit::duringLists)
                    {
                        // Quit once the first lists are in and the rest are still coming.
                        while (state.library.mixes.size() == listsBefore)
                            pump (1);
                        bench::report (label (what + ", mixes made at the quit").toRawUTF8(),
                                       (double) (state.library.mixes.size() - listsBefore), "");
                    }
                    else
                    {
                        // Quit once the analysis is well under way.
                        while ((int) state.library.tracks.size() < count || state.library.mixes.size() < listsBefore + wantedLists)
                            pump (20);
                        pump (3000);
                        bench::report (label (what + ", analyses still to run at the quit").toRawUTF8(), state.library.analysesRunning, "");
                    }
                    probe.stop();
                    const auto start = juce::Time::getMillisecondCounterHiRes();
                    root.reset();
                    bench::report (label (what +
                                          (quit == Quit::duringLists ? ", quit while the lists come in" : ", quit during the analysis") +
                                          " (" + loads() + ")")
                                       .toRawUTF8(),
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
