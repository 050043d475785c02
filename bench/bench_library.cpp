// Saving and loading library.json for synthetic libraries of 1k, 10k and 50k
// tracks (with a mix of 20 entries per 1000 tracks), and the size of the file.
// Edits save in the background: what the message thread pays for one (a copy
// of the records), for an edit made while a write is under way (nothing), and
// how long until the records are on disk. At 50k tracks, Python's json module
// reads and writes the same file beside it (its best of three, timed inside
// Python so its start-up is left out; its writing goes to memory, without
// the disk).

#include "Bench.h"
#include "SyntheticLibrary.h"
#include "library/Library.h"
#include "library/LibraryFile.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

int main()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-bench-library");
    folder.deleteRecursively();
    folder.createDirectory();
    setenv ("TUNELARK_DATA", folder.getFullPathName().toRawUTF8(), 1);

    for (const int count : { 1000, 10000, 50000 })
    {
        tunelark::Library library;
        bench::fillLibrary (library, count);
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
        double loadOnlyMs = 1e30;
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

        // The parts of those: load() itself (the library made before and
        // dropped after), and the text of a save made in memory.
        for (int i = 0; i < 3; ++i)
        {
            tunelark::Library reread;
            const auto t0 = std::chrono::steady_clock::now();
            reread.load();
            loadOnlyMs = std::min (loadOnlyMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
        }
        size_t textSize = 0;
        const auto text = bench::measure (3, [&] { textSize += tunelark::libraryToText (library.tracks, library.mixes).size(); });
        if (textSize == 0)
            return 1;

        const auto label = juce::String (count / 1000) + "k tracks";
        bench::report ((label + ": save").toRawUTF8(), save.wallSeconds * 1000, "ms");
        bench::report ((label + ": background save, message thread").toRawUTF8(), handOverMs, "ms");
        bench::report ((label + ": background save during a write").toRawUTF8(), gatheredMs, "ms");
        bench::report ((label + ": background save until on disk").toRawUTF8(), toDisk.wallSeconds * 1000, "ms");
        bench::report ((label + ": save, the text alone (in memory)").toRawUTF8(), text.wallSeconds * 1000, "ms");
        bench::report ((label + ": load").toRawUTF8(), load.wallSeconds * 1000, "ms");
        bench::report ((label + ": load() alone (making and dropping the library aside)").toRawUTF8(), loadOnlyMs, "ms");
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
