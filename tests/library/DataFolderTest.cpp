/*
 * Checks where the program's files live, which stems count as present, and how a path index leads
 * from a file back to a track id. The folder tests point the data folder at a temporary place,
 * then compare the paths handed back, or create files at those paths and ask what is found. The
 * index tests go through rebuild and lookup, which share one index for the whole process. Each
 * index test therefore ends by rebuilding from an empty list, so that its entries don't reach
 * whatever runs next.
 */
#include "library/DataFolder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testsupport;
using tunelark::StemKind;

TEST (DataFolder, ComesFromTheEnvironmentOrTheUserFolder)
{
    {
        TempFolder temp;
        const auto wanted = temp.file ("nested/data");
        ScopedEnv env ("TUNELARK_DATA", wanted.getFullPathName());
        EXPECT_EQ (tunelark::appDataFolder(), wanted);
        EXPECT_TRUE (wanted.isDirectory()) << "made when missing, parents included";
    }
    {
        TempFolder temp;
        ScopedEnv env ("TUNELARK_DATA", "");
        const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tunelark");
        EXPECT_EQ (tunelark::appDataFolder(), expected);
    }
    {
        TempFolder temp;
        const auto previous = juce::File::getCurrentWorkingDirectory();
        // The working directory belongs to the whole process, so it is put back before the
        // temporary folder goes out of scope. The check between is an EXPECT, which carries on
        // after a failure, so the restoring line is still reached.
        temp.folder().setAsCurrentWorkingDirectory();
        ScopedEnv env ("TUNELARK_DATA", "relative");
        EXPECT_EQ (tunelark::appDataFolder(), temp.file ("relative"));
        previous.setAsCurrentWorkingDirectory();
    }
}

TEST (DataFolder, NamesTheFilesDerivedFromATrack)
{
    ScopedDataFolder data;
    const juce::String id = "5b1e7a4c-0d2f-4f43-9a55-2f1f3b8c6d10";
    EXPECT_EQ (tunelark::waveformFile (id), data.folder().getChildFile ("Waveforms/" + id + ".bin"));
    EXPECT_EQ (tunelark::stemFolderFor (id), data.folder().getChildFile ("Stems/" + id));
    EXPECT_EQ (tunelark::stemFileFor (id, StemKind::piano), data.folder().getChildFile ("Stems/" + id + "/piano.flac"));
    EXPECT_EQ (tunelark::stemFileFor (id, static_cast<StemKind> (7)), data.folder().getChildFile ("Stems/" + id + "/other.flac"));

    // Artwork: the JPEG first, a folder is not a file, nothing for an empty id.
    const auto artwork = data.folder().getChildFile ("Artwork");
    artwork.createDirectory();
    EXPECT_EQ (tunelark::findArtworkFile (id), juce::File());
    artwork.getChildFile (id + ".png").replaceWithText ("png");
    EXPECT_EQ (tunelark::findArtworkFile (id), artwork.getChildFile (id + ".png"));
    artwork.getChildFile (id + ".jpg").createDirectory();
    EXPECT_EQ (tunelark::findArtworkFile (id), artwork.getChildFile (id + ".png"));
    // The folder has to go first, since a file can't be written where a directory stands. After
    // the next line both images exist, so the check that follows shows which one is preferred.
    artwork.getChildFile (id + ".jpg").deleteRecursively();
    artwork.getChildFile (id + ".jpg").replaceWithText ("jpg");
    EXPECT_EQ (tunelark::findArtworkFile (id), artwork.getChildFile (id + ".jpg"));
    EXPECT_EQ (tunelark::findArtworkFile (""), juce::File());
}

TEST (DataFolder, IdsThatAreNotOneFileNameNameNoFile)
{
    ScopedDataFolder data;
    // Joined to a folder unchecked, these would not name one direct child of it: "../escape"
    // climbs out, "a/b" adds a level, and JUCE's getChildFile takes "/abs" as a path of its own.
    for (auto* id : { "../escape", "a/b", "..", ".", "", "x\\y", " padded", "/abs" })
    {
        EXPECT_EQ (tunelark::waveformFile (id), juce::File()) << id;
        EXPECT_EQ (tunelark::stemFolderFor (id), juce::File()) << id;
        EXPECT_EQ (tunelark::stemFileFor (id, StemKind::vocals), juce::File()) << id;
        EXPECT_TRUE (tunelark::availableStemKinds (id).empty()) << id;
    }
}

TEST (DataFolder, AvailableStemKinds)
{
    ScopedDataFolder data;
    // The vectors are compared element by element, so these lists also fix the order of the
    // result, whatever order the files were written in.
    const std::vector<StemKind> four{ StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    const std::vector<StemKind> six{
        StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::guitar, StemKind::piano, StemKind::other
    };
    struct Row
    {
        const char* what;
        std::vector<StemKind> present;
        std::vector<StemKind> expected;
    };
    // A set counts only when complete. Vocals, drums, bass, other and guitar lack the piano for
    // six, so four are reported and the guitar is dropped; five files without "other" complete
    // neither set and give nothing.
    const Row table[]{
        { "nothing", {}, {} },
        { "three of four", { StemKind::vocals, StemKind::drums, StemKind::bass }, {} },
        { "four", four, four },
        { "four and guitar", { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other, StemKind::guitar }, four },
        { "six", six, six },
        { "six without other", { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::guitar, StemKind::piano }, {} },
    };
    int n = 0;
    for (const auto& row : table)
    {
        // The rows share one data folder, so each gets an id of its own, "track-0" to "track-5";
        // otherwise one row's files would count for the next.
        const auto id = "track-" + juce::String (n++);
        tunelark::stemFolderFor (id).createDirectory();
        for (auto kind : row.present)
            tunelark::stemFileFor (id, kind).replaceWithText ("x");
        EXPECT_EQ (tunelark::availableStemKinds (id), row.expected) << row.what;
    }

    // A folder standing where a stem file should be is no stem.
    const juce::String id = "folders";
    for (auto kind : four)
        tunelark::stemFileFor (id, kind).createDirectory();
    EXPECT_TRUE (tunelark::availableStemKinds (id).empty());
}

TEST (PathIndex, MapsFullPathsToTrackIds)
{
    // The first two paths are the same file once "/./" is resolved, so they compete for one entry.
    tunelark::pathindex::rebuild ({ { "/music/a.mp3", "first" },
                                    { "/music/./a.mp3", "second" },
                                    { "/music/B.mp3", "b" },
                                    { "\\music\\c.mp3", "c" },
                                    { "/music/d.mp3/", "d" } });
    EXPECT_EQ (tunelark::pathindex::lookup (juce::File ("/music/a.mp3")), juce::String ("second")) << "later track wins";
    EXPECT_EQ (tunelark::pathindex::lookup (juce::File ("/music/c.mp3")), juce::String ("c")) << "backslashes";
    EXPECT_EQ (tunelark::pathindex::lookup (juce::File ("/music/d.mp3")), juce::String ("d")) << "trailing separator";
    EXPECT_FALSE (tunelark::pathindex::lookup (juce::File ("/music/b.mp3")).has_value()) << "case matters";

    // A rebuild replaces the index instead of adding to it, so an empty list leaves nothing to
    // find.
    tunelark::pathindex::rebuild ({});
    EXPECT_FALSE (tunelark::pathindex::lookup (juce::File ("/music/a.mp3")).has_value());
}

// Rebuilds are made on threads of their own: a lookup, on any thread, always
// answers from the newest rebuild asked for, never from an older one that
// happened to finish later, nor from a half-made index.
TEST (PathIndex, LookupsAnswerFromTheNewestRebuild)
{
    const auto big = [] (const juce::String& id)
    {
        std::vector<std::pair<juce::String, juce::String>> pairs;
        // All entries of a round carry the same id, so a single lookup tells which rebuild
        // answered.
        for (int i = 0; i < 20000; ++i)
            pairs.emplace_back ("/music/" + juce::String (i) + ".mp3", id);
        return pairs;
    };

    // The index is filled before the reader starts, because the reader counts a missing entry as
    // wrong.
    tunelark::pathindex::rebuild (big ("round 0"));
    std::atomic<bool> done{ false };
    std::atomic<int> wrong{ 0 };
    std::thread reader (
        [&]
        {
            // Every rebuild below maps this file to one of these ids.
            while (!done)
                if (const auto id = tunelark::pathindex::lookup (juce::File ("/music/7.mp3"));
                    !id.has_value() || !(id->startsWith ("round ") || *id == "small"))
                    ++wrong;
        });

    // The checks in this loop are EXPECTs: an ASSERT would return with the reader still joinable,
    // and destroying such a std::thread ends the program.
    for (int round = 1; round <= 6; ++round)
    {
        tunelark::pathindex::rebuild (big ("round " + juce::String (round)));
        // A small rebuild asked for after a big one finishes first.
        tunelark::pathindex::rebuild ({ { "/music/7.mp3", "small" } });
        EXPECT_EQ (tunelark::pathindex::lookup (juce::File ("/music/7.mp3")), juce::String ("small")) << round;
        // File 8 is in the big index alone, so finding it here would mean the older rebuild had
        // replaced the small one.
        EXPECT_FALSE (tunelark::pathindex::lookup (juce::File ("/music/8.mp3")).has_value()) << round;
    }
    tunelark::pathindex::rebuild (big ("round 7"));
    // This is the last pair of the list, as i stops at 19999, so an index still being filled in
    // order would lack it.
    EXPECT_EQ (tunelark::pathindex::lookup (juce::File ("/music/19999.mp3")), juce::String ("round 7"));
    // The flag must be set before the join, or the reader would loop forever. The emptying rebuild
    // waits until after it, since the reader would count the missing entry as wrong.
    done = true;
    reader.join();
    EXPECT_EQ (wrong, 0);
    tunelark::pathindex::rebuild ({});
}
