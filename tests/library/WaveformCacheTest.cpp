#include "library/DataFolder.h"
#include "library/Library.h"
#include "library/Waveform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace testsupport;
using namespace tunelark;

namespace
{
// A waveform file's bytes, made by hand: the rate, the count, then `floats`
// little-endian floats counting 0, 1, 2, ... and `extra` bytes after them.
juce::MemoryBlock fileBytes (double rate, juce::int32 count, size_t floats, size_t extra = 0, size_t cutTo = SIZE_MAX)
{
    juce::MemoryOutputStream out;
    out.writeDouble (rate);
    out.writeInt (count);
    for (size_t i = 0; i < floats; ++i)
        out.writeFloat ((float) i);
    for (size_t i = 0; i < extra; ++i)
        out.writeByte ((char) 0x7f);
    auto block = out.getMemoryBlock();
    if (cutTo < block.getSize())
        block.setSize (cutTo);
    return block;
}

Waveform waveformOf (double rate, std::vector<float> low, std::vector<float> mid, std::vector<float> high)
{
    Waveform w;
    w.pointsPerSecond = rate;
    w.low = std::move (low);
    w.mid = std::move (mid);
    w.high = std::move (high);
    return w;
}

Track trackWithId (const juce::String& id)
{
    Track t;
    t.id = id;
    t.path = "/music/" + id + ".mp3";
    return t;
}
} // namespace

TEST (WaveformFile, HasItsByteLayout)
{
    TempFolder temp;
    const auto file = temp.file ("Waveforms/T.bin"); // the folder is made by the writer
    const auto waveform = waveformOf (50, { 0.5f, 1.0f }, { 0.25f, 0.0f }, { 0.125f, 0.75f });
    ASSERT_TRUE (writeWaveformFile (file, waveform));

    const juce::uint8 expected[]{
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x49, 0x40, // 50.0
        0x02, 0x00, 0x00, 0x00,                         // two points a band
        0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0x3f, // low: 0.5, 1
        0x00, 0x00, 0x80, 0x3e, 0x00, 0x00, 0x00, 0x00, // mid: 0.25, 0
        0x00, 0x00, 0x00, 0x3e, 0x00, 0x00, 0x40, 0x3f, // high: 0.125, 0.75
    };
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_EQ (bytes.getSize(), sizeof (expected));
    EXPECT_EQ (std::memcmp (bytes.getData(), expected, sizeof (expected)), 0);
    EXPECT_EQ (temp.folder().getChildFile ("Waveforms").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
        << "no temporary file is left";

    const auto back = readWaveformFile (file);
    EXPECT_EQ (back.pointsPerSecond, 50);
    EXPECT_EQ (back.low, waveform.low);
    EXPECT_EQ (back.mid, waveform.mid);
    EXPECT_EQ (back.high, waveform.high);

    // Three minutes of points at 50 a second: 9000 points, 108012 bytes.
    Waveform long3min;
    long3min.low.assign (9000, 0.1f);
    long3min.mid.assign (9000, 0.2f);
    long3min.high.assign (9000, 0.3f);
    ASSERT_TRUE (writeWaveformFile (file, long3min));
    EXPECT_EQ (file.getSize(), 108012);
    EXPECT_EQ (readWaveformFile (file).high, long3min.high);

    // Bands of unequal length are written cut to the shortest, so the file is always whole.
    ASSERT_TRUE (writeWaveformFile (file, waveformOf (25, { 1, 2, 3 }, { 4, 5 }, { 6, 7, 8 })));
    EXPECT_EQ (file.getSize(), 12 + 12 * 2);
    EXPECT_EQ (readWaveformFile (file).low, (std::vector<float>{ 1, 2 }));
}

TEST (WaveformFile, ShortAndDamagedFilesReadAsEmpty)
{
    struct Row
    {
        const char* what;
        juce::MemoryBlock bytes;
        double rate;
        size_t points;
    };
    const auto intMax = std::numeric_limits<juce::int32>::max();
    const Row table[]{
        { "empty", {}, 50, 0 },
        { "shorter than the header", fileBytes (20, 1, 0, 0, 11), 50, 0 },
        { "no points", fileBytes (1.0, 0, 0), 1.0, 0 },
        { "a negative count", fileBytes (40, -3, 9), 40, 0 },
        { "one byte short", fileBytes (40, 2, 6, 0, 12 + 24 - 1), 40, 0 },
        { "exactly whole", fileBytes (40, 2, 6), 40, 2 },
        { "bytes after the bands", fileBytes (40, 2, 6, 7), 40, 2 },
        { "a count far beyond the file", fileBytes (40, intMax, 6), 40, 0 },
        { "a rate that isn't a number", fileBytes (std::nan (""), 2, 6), 50, 0 },
        { "a rate of 0", fileBytes (0, 2, 6), 50, 0 },
        { "a negative rate", fileBytes (-50, 2, 6), 50, 0 },
        { "an endless rate", fileBytes (std::numeric_limits<double>::infinity(), 2, 6), 50, 0 },
    };

    TempFolder temp;
    const auto file = temp.file ("w.bin");
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        file.deleteFile();
        ASSERT_TRUE (row.bytes.getSize() == 0 ? file.create().wasOk() : file.replaceWithData (row.bytes.getData(), row.bytes.getSize()));

        for (const auto& w : { readWaveformFile (file), parseWaveform (row.bytes.getData(), row.bytes.getSize()) })
        {
            EXPECT_EQ (w.pointsPerSecond, row.rate);
            EXPECT_EQ (w.low.size(), row.points);
            EXPECT_EQ (w.mid.size(), row.points);
            EXPECT_EQ (w.high.size(), row.points);
            if (row.points == 2)
            {
                EXPECT_EQ (w.low, (std::vector<float>{ 0, 1 }));
                EXPECT_EQ (w.mid, (std::vector<float>{ 2, 3 }));
                EXPECT_EQ (w.high, (std::vector<float>{ 4, 5 }));
            }
        }
    }

    file.deleteFile();
    const auto missing = readWaveformFile (file);
    EXPECT_EQ (missing.pointsPerSecond, 50);
    EXPECT_TRUE (missing.empty());
}

TEST (WaveformCache, ReadsEachFileOnceAndForgetsRemovedTracks)
{
    ScopedDataFolder data;
    Library library;
    library.tracks = { trackWithId ("A"), trackWithId ("B") };
    ASSERT_TRUE (writeWaveformFile (waveformFile ("A"), waveformOf (50, { 1, 2 }, { 3, 4 }, { 5, 6 })));

    const auto& a = library.waveform ("A");
    EXPECT_EQ (a.low, (std::vector<float>{ 1, 2 }));

    // Later calls are lookups: a file deleted or written meanwhile changes nothing.
    waveformFile ("A").deleteFile();
    ASSERT_TRUE (writeWaveformFile (waveformFile ("B"), waveformOf (50, { 9 }, { 9 }, { 9 })));
    const auto& b = library.waveform ("B");
    waveformFile ("B").deleteFile();
    EXPECT_EQ (&library.waveform ("A"), &a);
    EXPECT_EQ (library.waveform ("A").low.size(), 2u);
    EXPECT_EQ (library.waveform ("B").low.size(), 1u);

    // An id without a file is remembered empty.
    const auto& none = library.waveform ("C");
    EXPECT_EQ (none.pointsPerSecond, 50);
    EXPECT_TRUE (none.empty());
    ASSERT_TRUE (writeWaveformFile (waveformFile ("C"), waveformOf (50, { 1 }, { 1 }, { 1 })));
    EXPECT_TRUE (library.waveform ("C").empty());

    // Removing a track drops its entry; the others stay where they are.
    library.removeTracks ({ "B" });
    EXPECT_EQ (library.waveforms.count ("B"), 0u);
    EXPECT_EQ (&library.waveform ("A"), &a);
    EXPECT_TRUE (library.waveform ("B").empty()) << "its file went with it";
    (void) b;
    library.flushSaves();
}

TEST (WaveformCache, OverviewsReadAheadLandThroughTheMessageLoopAndNeverOverAChange)
{
    ScopedDataFolder data;
    auto library = std::make_unique<Library>();
    library->tracks = { trackWithId ("A"), trackWithId ("B"), trackWithId ("C"), trackWithId ("D") };
    ASSERT_TRUE (writeWaveformFile (waveformFile ("A"), waveformOf (40, { 1, 2 }, { 3, 4 }, { 5, 6 })));
    ASSERT_TRUE (writeWaveformFile (waveformFile ("B"), waveformOf (50, { 7 }, { 8 }, { 9 })));

    // Read elsewhere, they land only through the message loop; one without a
    // file lands empty, and one already loaded is left as it is.
    // Those listening hear of a landing at once, with the overviews in place.
    struct Told : juce::ChangeListener
    {
        std::function<void()> heard = [] {};
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            ++count;
            heard();
        }
    } landed, letGo;
    bool landedWithA = false;
    landed.heard = [&] { landedWithA = landedWithA || library->waveforms.count ("A") > 0; };
    library->waveformsLanded.addChangeListener (&landed);
    library->waveformsLetGo.addChangeListener (&letGo);
    const auto& b = library->waveform ("B");
    library->prefetchWaveforms ({ "A", "B", "D", "A" });
    EXPECT_EQ (library->waveforms.count ("A"), 0u);
    EXPECT_EQ (landed.count, 0);
    ASSERT_TRUE (pumpUntil ([&] { return library->waveforms.count ("A") > 0 && library->waveforms.count ("D") > 0; }, 10000));
    EXPECT_TRUE (landedWithA);
    const auto& a = *library->waveforms.at ("A");
    EXPECT_EQ (a.pointsPerSecond, 40);
    EXPECT_EQ (a.low, (std::vector<float>{ 1, 2 }));
    EXPECT_EQ (a.high, (std::vector<float>{ 5, 6 }));
    EXPECT_TRUE (library->waveforms.at ("D")->empty());
    EXPECT_EQ (&library->waveform ("B"), &b);
    EXPECT_EQ (&library->waveform ("A"), &a) << "the landed one is what waveform() gives";

    // A read that was under way when its track was removed doesn't bring the
    // old overview back, however the two fall.
    for (int i = 0; i < 20; ++i)
    {
        const auto id = "R" + juce::String (i);
        library->tracks.push_back (trackWithId (id));
        ASSERT_TRUE (writeWaveformFile (waveformFile (id), waveformOf (50, { 1 }, { 1 }, { 1 })));
        library->prefetchWaveforms ({ id });
        if (i % 2 == 1)
            juce::Thread::sleep (2);
        library->removeTracks ({ id });
        pumpFor (20);
        EXPECT_EQ (library->waveforms.count (id), 0u) << id;
    }
    // A read dropped over a change is told of, so a view showing its row asks again.
    EXPECT_TRUE (pumpUntil ([&] { return letGo.count > 0; }, 2000));
    library->waveformsLanded.removeChangeListener (&landed);
    library->waveformsLetGo.removeChangeListener (&letGo);

    // Gone with reads still queued: what they post finds no library.
    juce::StringArray many;
    for (int i = 0; i < 300; ++i)
        many.add ("M" + juce::String (i));
    library->prefetchWaveforms (many);
    library->flushSaves();
    library.reset();
    pumpFor (50);
}

// Paging through a long list asks for one overview after another: the cache
// keeps the ones asked for last and lets the oldest go, and one let go reads
// back the same when asked again, while a holder keeps its own.
TEST (WaveformCache, LetsTheOverviewsAskedForLongestAgoGoOverItsBudget)
{
    ScopedDataFolder data;
    Library library;
    const int count = 40;
    std::vector<float> levels (1000);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = (float) i / 1000.0f;
    for (int i = 0; i < count; ++i)
    {
        const auto id = "T" + juce::String (i);
        library.tracks.push_back (trackWithId (id));
        ASSERT_TRUE (writeWaveformFile (waveformFile (id), waveformOf (50, levels, levels, levels)));
    }
    // About ten overviews' worth.
    library.waveformBudget = 10 * (3 * levels.size() * sizeof (float) + 256);

    const auto held = library.sharedWaveform ("T0");
    for (int i = 0; i < count; ++i)
    {
        // What was just asked for stays until the message loop runs.
        const auto& w = library.waveform ("T" + juce::String (i));
        EXPECT_EQ (w.size(), levels.size());
        ASSERT_TRUE (pumpUntil ([&] { return library.waveformBytes() <= library.waveformBudget; }, 20000)) << i;
        EXPECT_EQ (library.waveforms.count ("T" + juce::String (i)), 1u) << "the newest stays";
    }
    EXPECT_EQ (library.waveforms.count ("T0"), 0u);
    EXPECT_EQ (held->low, levels) << "a holder keeps its overview";

    // The newest few are all still there, and asking again keeps one.
    for (int i = count - 5; i < count; ++i)
        EXPECT_EQ (library.waveforms.count ("T" + juce::String (i)), 1u) << i;
    for (int round = 0; round < 20; ++round)
    {
        library.waveform ("T" + juce::String (count - 1));
        library.waveform ("T" + juce::String (round));
        ASSERT_TRUE (pumpUntil ([&] { return library.waveformBytes() <= library.waveformBudget; }, 20000)) << round;
    }
    EXPECT_EQ (library.waveforms.count ("T" + juce::String (count - 1)), 1u) << "asked for all along";

    // One that went is read again, whole.
    EXPECT_EQ (library.waveform ("T0").high, levels);
    library.flushSaves();
}
