// Saving and loading library.json for synthetic libraries of 1k, 10k and 50k
// tracks (with a mix of 20 entries per 1000 tracks), and the size of the file.
// Edits save in the background: what the message thread pays for one (a copy
// of the records), for an edit made while a write is under way (nothing), and
// how long until the records are on disk. At 50k tracks, Python's json module
// reads and writes the same file beside it (its best of three, timed inside
// Python so its start-up is left out; its writing goes to memory, without
// the disk).

#include "Bench.h"
#include "library/Library.h"

#include <chrono>
#include <cstdlib>

namespace
{
void fill (tunelark::Library& library, int trackCount)
{
    juce::Random random (trackCount);
    library.tracks.resize ((size_t) trackCount);
    for (int i = 0; i < trackCount; ++i)
    {
        auto& t = library.tracks[(size_t) i];
        t.id = tunelark::newRecordId();
        t.title = "Track title number " + juce::String (i);
        t.artist = "Artist " + juce::String (i % 500);
        t.album = "Album " + juce::String (i % 2000);
        t.genre = i % 2 ? "House" : "Techno";
        t.path = "/home/dj/Music/Collection/Artist " + juce::String (i % 500) + "/" + t.title + ".mp3";
        t.duration = 180 + random.nextDouble() * 240;
        t.bpm = 118 + random.nextDouble() * 12;
        t.firstBeat = random.nextDouble() * 0.5;
        t.detectedFirstBeat = t.firstBeat;
        for (int a = 0; a < 4; ++a)
            t.detectedAnchors.emplace_back (a * 64.0, t.firstBeat + a * 64 * 60 / *t.bpm);
        t.gridAnchors = t.detectedAnchors;
        t.key = juce::String (1 + i % 12) + (i % 3 ? "A" : "B");
        t.energy = random.nextDouble();
        t.rating = i % 6;
        t.analysis = tunelark::AnalysisState::done;
        t.addedAt = juce::Time (1600000000000 + (juce::int64) i * 60000);
        t.year = 1990 + i % 35;
        for (int c = 0; c < 3; ++c)
            t.hotCues[(size_t) c] = 30.0 * c + random.nextDouble();
        t.hotCueNames[0] = "Intro";
    }

    for (int m = 0; m < trackCount / 1000; ++m)
    {
        tunelark::Mix mix;
        mix.id = tunelark::newRecordId();
        mix.name = "Mix " + juce::String (m);
        mix.createdAt = juce::Time (1700000000000 + (juce::int64) m * 3600000);
        for (int e = 0; e < 20; ++e)
        {
            tunelark::MixEntry entry;
            entry.id = tunelark::newRecordId();
            entry.track = library.tracks[(size_t) random.nextInt (trackCount)].id;
            entry.transition = tunelark::TransitionSpec (e % 6);
            entry.stemGains[tunelark::StemKind::vocals] = 0.8;
            mix.entries.push_back (std::move (entry));
        }
        library.mixes.push_back (std::move (mix));
    }
}
} // namespace

int main()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-bench-library");
    folder.deleteRecursively();
    folder.createDirectory();
    setenv ("TUNELARK_DATA", folder.getFullPathName().toRawUTF8(), 1);

    for (const int count : { 1000, 10000, 50000 })
    {
        tunelark::Library library;
        fill (library, count);
        bool saved = true;
        const auto save = bench::measure (3, [&] { saved = library.save() && saved; });
        if (!saved)
        {
            std::printf ("save failed: %s\n", library.saveError().toRawUTF8());
            return 1;
        }

        const auto toDisk = bench::measure (5,
                                            [&]
                                            {
                                                library.saveInBackground();
                                                library.flushSaves();
                                            });
        library.flushSaves();
        // An edit saved while the saving thread is free hands it a copy; one
        // saved while it writes is only noted for the next write.
        double handOverMs = 1e30, gatheredMs = 1e30;
        for (int i = 0; i < 5; ++i)
        {
            library.flushSaves();
            auto t0 = std::chrono::steady_clock::now();
            library.saveInBackground(); // the copy
            auto t1 = std::chrono::steady_clock::now();
            library.tracks[0].rating = i % 5;
            library.saveInBackground(); // during the write: only noted
            auto t2 = std::chrono::steady_clock::now();
            handOverMs = std::min (handOverMs, std::chrono::duration<double, std::milli> (t1 - t0).count());
            gatheredMs = std::min (gatheredMs, std::chrono::duration<double, std::milli> (t2 - t1).count());
        }
        if (!library.flushSaves())
        {
            std::printf ("background save failed: %s\n", library.saveError().toRawUTF8());
            return 1;
        }

        size_t loaded = 0;
        const auto load = bench::measure (3,
                                          [&]
                                          {
                                              tunelark::Library reread;
                                              reread.load();
                                              loaded = reread.tracks.size();
                                          });
        if (loaded != (size_t) count)
        {
            std::printf ("load gave %d tracks of %d\n", (int) loaded, count);
            return 1;
        }

        const auto label = juce::String (count / 1000) + "k tracks";
        bench::report ((label + ": save").toRawUTF8(), save.wallSeconds * 1000, "ms");
        bench::report ((label + ": background save, message thread").toRawUTF8(), handOverMs, "ms");
        bench::report ((label + ": background save during a write").toRawUTF8(), gatheredMs, "ms");
        bench::report ((label + ": background save until on disk").toRawUTF8(), toDisk.wallSeconds * 1000, "ms");
        bench::report ((label + ": load").toRawUTF8(), load.wallSeconds * 1000, "ms");
        bench::report ((label + ": file size").toRawUTF8(), (double) tunelark::libraryFile().getSize() / (1024.0 * 1024.0), "MiB");

        if (count == 50000)
        {
            const auto [pythonLoad, pythonDump] = bench::pythonJson (tunelark::libraryFile(), 3);
            if (pythonLoad < 0)
            {
                std::printf ("python3 didn't run: no peer figures\n");
                continue;
            }
            bench::report ("50k tracks: Python json.load of the same file", pythonLoad, "ms");
            bench::report ("50k tracks: Python json.dumps of it", pythonDump, "ms");
            bench::report ("50k tracks: load, ours / Python's", load.wallSeconds * 1000 / pythonLoad, "x");
            bench::report ("50k tracks: save, ours / Python's", save.wallSeconds * 1000 / pythonDump, "x");
        }
    }
    folder.deleteRecursively();
    return 0;
}
