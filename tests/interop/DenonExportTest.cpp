/*
 * Plans and performs exports for Denon players and checks both the file names on paper and the
 * files on disk. The DenonPlan tests pass made-up tracks and a stem lookup straight to the
 * planning functions, so they need no library and mostly no real files. The drive notes are tested
 * on small file system images. The DenonExportTest cases then go through the whole path: tracks
 * are added to the shared state, an export or its dialog is started, and the test waits for the
 * resulting box, reads it, closes it and inspects a temporary "USB" folder. Boxes are found by
 * title, so one has to be closed before the next with the same title is waited for.
 */
#include "interop/DenonExport.h"

#include "interop/ExportDrives.h"
#include "interop/ExportTestSupport.h"
#include "library/DataFolder.h"
#include "support/AudioFixtures.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

using namespace testsupport;
using exporttest::filesBelow;
using exporttest::findBox;
using exporttest::run;
using exporttest::saveSnapshot;
using exporttest::textOf;
using tunelark::StemKind;

namespace
{
// Ids count from 0 but titles from 1, so "T1" is the track called "Title 2". The paths under
// /music need not exist, because planning uses their extension and not their contents.
std::vector<tunelark::Track> tracksOf (int count, const char* extension = ".wav")
{
    std::vector<tunelark::Track> tracks;
    for (int i = 0; i < count; ++i)
    {
        tunelark::Track track;
        track.id = "T" + juce::String (i);
        track.artist = "Artist";
        track.title = "Title " + juce::String (i + 1);
        track.path = "/music/" + track.id + extension;
        track.duration = 10;
        tracks.push_back (track);
    }
    return tracks;
}

// Stands in for the library's stem lookup: given a track id, it answers which stems that track
// has. The id is ignored here, so whichever track is asked about has none.
const DenonExport::StemsOf noStems = [] (const juce::String&) { return std::vector<StemKind>(); };
const DenonExport::StemsOf fourStems = [] (const juce::String&) { return tunelark::stemKindsFor (4); };

// The folder name is left at its default, which is why the expected paths below start with
// "Tunelark".
DenonExport::Options optionsAt (const juce::File& dest, bool stems = false, bool numbered = true)
{
    DenonExport::Options options;
    options.dest = dest;
    options.stems = stems;
    options.numbered = numbered;
    return options;
}

// Gives the folder and the file name together, so one comparison covers both.
juce::String relative (const DenonExport::PlannedFile& file, const juce::File& dest)
{
    return file.destination.getRelativePathFrom (dest);
}
} // namespace

// Numbers have at least three digits and grow with the track count: 5 tracks start at 001, 1000
// tracks at 0001. The "Tunelark 1", "Tunelark 2" folders appear as soon as one folder can't hold
// them all. With 10000 tracks, ten folders take 10 * 999 = 9990, so the last ten files need an
// eleventh.
TEST (DenonPlan, AtMost999FilesAFolderNumberedAsWideAsTheCount)
{
    const juce::File dest ("/media/dj/STICK");
    struct Case
    {
        int tracks;
        const char* first;
        const char* last;
        int folders;
    };
    const Case cases[]{
        { 5, "Tunelark/001 Artist - Title 1.wav", "Tunelark/005 Artist - Title 5.wav", 1 },
        { 999, "Tunelark/001 Artist - Title 1.wav", "Tunelark/999 Artist - Title 999.wav", 1 },
        { 1000, "Tunelark 1/0001 Artist - Title 1.wav", "Tunelark 2/1000 Artist - Title 1000.wav", 2 },
        { 10000, "Tunelark 1/00001 Artist - Title 1.wav", "Tunelark 11/10000 Artist - Title 10000.wav", 11 },
    };
    for (const auto& c : cases)
    {
        const auto files = DenonExport::planFiles (tracksOf (c.tracks), optionsAt (dest), noStems);
        ASSERT_EQ ((int) files.size(), c.tracks);
        EXPECT_EQ (relative (files.front(), dest), c.first);
        EXPECT_EQ (relative (files.back(), dest), c.last);
        // A set keeps each folder name once, so its size is the number of folders used.
        std::set<juce::String> folders;
        for (const auto& f : files)
            folders.insert (f.destination.getParentDirectory().getFileName());
        EXPECT_EQ ((int) folders.size(), c.folders) << c.tracks;
        if (c.tracks == 1000)
        {
            // Index 998 is the 999th file, the last that fits in folder 1. Together with the check
            // of the 1000th above, this fixes the boundary from both sides.
            EXPECT_EQ (relative (files[998], dest), "Tunelark 1/0999 Artist - Title 999.wav");
        }
    }
}

TEST (DenonPlan, NamesStemsAndTheSameNameRule)
{
    const juce::File dest ("/media/dj/STICK");
    auto tracks = tracksOf (4);
    tracks[0].path = "/music/a.MP3";
    tracks[1].artist = "Unknown artist";
    // The last two tracks share a title, and their artists differ only in case. Their numbers keep
    // them apart in the first plan; without numbers they clash, because FAT ignores case when it
    // compares names.
    tracks[2].title = tracks[3].title = "Same";
    tracks[3].artist = "ARTIST";
    tracks[3].id = "T9";

    auto options = optionsAt (dest, true);
    // The spaces around the name are trimmed and the slash becomes a dash, giving "My-Set" and
    // "My-Set Stems" rather than a nested folder.
    options.folder = "  My/Set  ";
    // Only the second track has stems, six of them, so the plan must ask by id and not by
    // position.
    const DenonExport::StemsOf someStems = [] (const juce::String& id)
    { return id == "T1" ? tunelark::stemKindsFor (6) : std::vector<StemKind>(); };
    auto files = DenonExport::planFiles (tracks, options, someStems);
    juce::StringArray names;
    for (const auto& f : files)
        names.add (relative (f, dest));
    // Stems come straight after their track and share its number, so they don't use numbers up:
    // the track after 002 and its six stems is 003. "Unknown artist" is left out of the file name,
    // and the MP3 extension is written in lower case.
    EXPECT_EQ (names, juce::StringArray ({ "My-Set/001 Artist - Title 1.mp3", "My-Set/002 Title 2.wav",
                                           "My-Set Stems/002 Title 2 [Vocals].wav", "My-Set Stems/002 Title 2 [Drums].wav",
                                           "My-Set Stems/002 Title 2 [Bass].wav", "My-Set Stems/002 Title 2 [Guitar].wav",
                                           "My-Set Stems/002 Title 2 [Piano].wav", "My-Set Stems/002 Title 2 [Other].wav",
                                           "My-Set/003 Artist - Same.wav", "My-Set/004 ARTIST - Same.wav" }));
    EXPECT_TRUE (files[0].mp3) << "an upper-case extension counts";
    EXPECT_EQ (files[1].artist, "Unknown artist") << "the WAV's tag keeps the stored artist";
    EXPECT_EQ (files[2].title, "Title 2 [Vocals]");
    EXPECT_EQ (files[2].source, tunelark::stemFileFor ("T1", StemKind::vocals));

    // Without numbers, names that FAT would take for one get " 2", " 3",
    // within the 60 characters; the same track twice too.
    tracks[0].title = juce::String::repeatedString ("x", 70);
    // The copy has the same id, path and title, so this is the same track chosen twice.
    tracks[1] = tracks[0];
    tracks[1].artist = "Artist";
    tracks.push_back (tracks[2]);
    files = DenonExport::planFiles (tracks, optionsAt (dest, false, false), noStems);
    names.clear();
    for (const auto& f : files)
        names.add (relative (f, dest));
    // "Artist - " is 9 characters, so 51 of the 70 x's fit into the limit of 60. The second file
    // is cut to 58 to make room for " 2", which again gives 60.
    const auto cut = "Artist - " + juce::String::repeatedString ("x", 51);
    // "ARTIST - Same" already took " 2", so the third of those names goes on to " 3". The suffix
    // is counted over names that match without regard to case.
    EXPECT_EQ (names, juce::StringArray ("Tunelark/" + cut + ".mp3", "Tunelark/" + cut.substring (0, 58) + " 2.mp3", "Tunelark/Artist - Same.wav",
                                         "Tunelark/ARTIST - Same 2.wav", "Tunelark/Artist - Same 3.wav"))
        << names.joinIntoString ("\n");
    for (const auto& f : files)
        EXPECT_EQ (f.destination.getParentDirectory().getParentDirectory(), dest) << "one component inside its folder";

    // Names from tags can't climb out of the folder.
    tracks = tracksOf (1);
    tracks[0].artist = "../..";
    tracks[0].title = "/etc/passwd";
    files = DenonExport::planFiles (tracks, optionsAt (dest, false, false), noStems);
    // Every slash turns into a dash and the dots at the very start are dropped, so "../.. -
    // /etc/passwd" ends up as a single plain name. Dots further in can stay, as they no longer
    // form a path component.
    EXPECT_EQ (relative (files[0], dest), "Tunelark/-.. - -etc-passwd.wav");
}

// Free space is passed in as a number, so full and nearly full drives can be tested without one.
TEST (DenonPlan, WhatStopsAnExportBeforeItStarts)
{
    TempFolder temp;
    const auto mp3 = temp.file ("a.mp3");
    // Only the size of this file matters to the estimate, so its contents need not be MP3 data.
    ASSERT_TRUE (mp3.replaceWithData (std::string (5000, 'x').data(), 5000));
    auto tracks = tracksOf (2);
    tracks[0].path = mp3.getFullPathName();
    // This track isn't an MP3, so its size is worked out from its length: 2.5 s * 44100 frames * 4
    // bytes = 441000.
    tracks[1].duration = 2.5;
    const auto dest = temp.folder();

    // 5000 bytes + 2.5 s of WAV + 4096 a file; stems of 2.5 s each.
    EXPECT_EQ (DenonExport::estimateBytes (tracks, false, fourStems), 5000 + 441000 + 2 * 4096);
    // The first track lasts 10 s, so each of its four stems takes 10 * 176400 = 1764000 bytes, and
    // each of the second's takes 441000. The 4096 bytes are added per track, not per stem.
    EXPECT_EQ (DenonExport::estimateBytes (tracks, true, fourStems), 5000 + 441000 + 2 * 4096 + 4 * 1764000 + 4 * 441000);

    const auto needed = DenonExport::estimateBytes (tracks, false, fourStems);
    // A free space of 0 raises no objection, so it doesn't mean a full drive here. Exactly the
    // needed size is enough and one byte less is refused. The need is 454192 bytes, which is why
    // the message rounds it to 0.0 GB.
    const std::tuple<int, juce::int64, juce::String> cases[]{
        { 2, 0, "" },
        { 2, needed, "" },
        { 2, needed - 1, "Not enough room on " + dest.getFullPathName() + ": the export needs about 0.0 GB and 0.0 GB is free." },
        { 0, 0, "None of these tracks' files can be found." },
    };
    for (const auto& [count, free, problem] : cases)
    {
        const std::vector<tunelark::Track> chosen (tracks.begin(), tracks.begin() + count);
        EXPECT_EQ (DenonExport::exportProblem (chosen, optionsAt (dest), free, fourStems), problem) << count << " " << free;
    }
    // Exactly 50,000 is accepted and one more is refused. The paths don't have to exist for this:
    // the missing-files message above came from an empty list, not from a look at the disk.
    auto many = tracksOf (50000);
    EXPECT_EQ (DenonExport::exportProblem (many, optionsAt (dest), 0, noStems), "");
    many.push_back (many.back());
    EXPECT_EQ (DenonExport::exportProblem (many, optionsAt (dest), 0, noStems), "The players read at most 50,000 files on one drive.");
    auto longTracks = tracksOf (1);
    // Three hours are 10800 s * 176400 bytes = 1905120000, shown as 1.9 GB, so the message counts
    // in decimal gigabytes.
    longTracks[0].duration = 3 * 3600.0;
    EXPECT_EQ (DenonExport::exportProblem (longTracks, optionsAt (dest), 1500000000, noStems),
               "Not enough room on " + dest.getFullPathName() + ": the export needs about 1.9 GB and 1.5 GB is free.");
}

TEST (DenonDriveNotes, FromTheFileSystemOfImages)
{
    if (!haveProgram ("mkfs.vfat") || !haveProgram ("mke2fs"))
        GTEST_SKIP() << "needs dosfstools and e2fsprogs (tools/setup installs them)";
    TempFolder temp;
    const juce::String fatNote ("This drive is FAT32: the players can read it.");
    const auto otherNote = [] (const char* name)
    {
        return "This drive is " + juce::String (name) +
               ". The players only read FAT32 (or FAT16): format it as FAT32 (MS-DOS FAT) first, or they won't see the files.";
    };
    // The note and colour are the same for the three FAT sizes; only the probed name differs. The
    // -F option picks the FAT size for mkfs.vfat, while for mke2fs it means going ahead although
    // the target is a plain file and not a device.
    const std::tuple<juce::StringArray, const char*, juce::String, juce::Colour> cases[]{
        { { "mkfs.vfat", "-F", "12" }, "FAT12", fatNote, Theme::success },
        { { "mkfs.vfat", "-F", "16" }, "FAT16", fatNote, Theme::success },
        { { "mkfs.vfat", "-F", "32" }, "FAT32", fatNote, Theme::success },
        { { "mke2fs", "-q", "-F" }, "ext2", otherNote ("ext2"), Theme::warning },
    };
    for (const auto& [make, name, note, colour] : cases)
    {
        const auto image = temp.file (juce::String (name) + ".img");
        {
            // truncate() resizes a file but doesn't create it, so the stream makes an empty one
            // first. The block closes it before the size is changed.
            juce::FileOutputStream out (image);
            ASSERT_TRUE (out.openedOk());
        }
        // FAT32 needs at least 65525 clusters. 40 MiB is 81920 sectors of 512 bytes, so there is
        // room for them, while the file stays sparse and takes little real space.
        ASSERT_EQ (::truncate (image.getFullPathName().toRawUTF8(), 40 * 1024 * 1024), 0);
        // The cases are const, so the image path is added to a copy of the command.
        auto arguments = make;
        arguments.add (image.getFullPathName());
        juce::String output;
        ASSERT_TRUE (runProgram (arguments, &output)) << output;

        EXPECT_EQ (tunelark::probeFileSystem (image), name); // read without mounting
        const auto shown = DenonExport::driveNote (tunelark::probeFileSystem (image));
        EXPECT_EQ (shown.text, note);
        EXPECT_EQ (shown.colour, colour);
    }
    // A file that doesn't exist gives an empty name instead of an error.
    EXPECT_EQ (tunelark::probeFileSystem (temp.file ("none.img")), "");
    EXPECT_EQ (tunelark::driveFileSystem (temp.folder()), "") << "a folder that is no mount point";
    EXPECT_NE (tunelark::driveFileSystem (juce::File ("/")), "") << "the root is mounted";

    // "vfat" alone doesn't tell the FAT size, so without a version the name is just "FAT". Both
    // NTFS drivers share one name, and a type without a special name, such as btrfs, is passed
    // through unchanged.
    const std::tuple<const char*, const char*, const char*> names[]{
        { "vfat", "FAT32", "FAT32" }, { "vfat", "", "FAT" }, { "exfat", "", "exFAT" }, { "ntfs", "", "NTFS" },
        { "ntfs3", "", "NTFS" },      { "btrfs", "", "btrfs" },
    };
    for (const auto& [type, version, name] : names)
        EXPECT_EQ (tunelark::fileSystemName (type, version), name) << type;
    EXPECT_EQ (DenonExport::driveNote ("NTFS").text, otherNote ("NTFS"));
    EXPECT_EQ (DenonExport::driveNote ("FAT").colour, Theme::success);
    // An unknown file system gets the warning text too, worded as "not FAT".
    EXPECT_EQ (DenonExport::driveNote ("").text, otherNote ("not FAT"));
}

//==============================================================================
namespace
{
// Runs whole exports into a "USB" folder inside the test's temporary folder, so no real drive is
// involved.
class DenonExportTest : public exporttest::ExportTest
{
protected:
    // These are the titles of the result box and of the dialog, the same strings the tests wait
    // for.
    DenonExportTest() : ExportTest ({ "Exported for Denon player", "Export for Denon player" }) {}

    // An MP3 track with a key and a tempo, made by ffmpeg.
    tunelark::Track& addMp3 (const juce::String& id, const juce::String& artist, const juce::String& title)
    {
        // The 0 means no stems. The returned reference is used to point the track at the MP3 and
        // to fill in the fields that should end up in the copy's tags.
        auto& track = addTrack (id, artist, title, 0);
        const auto mp3 = temp.file ("Music/" + id + ".mp3");
        run ({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-ac", "2", "-c:a", "libmp3lame",
               mp3.getFullPathName() });
        track.path = mp3.getFullPathName();
        track.key = "8A";
        track.bpm = 124.0;
        track.genre = "House";
        return track;
    }

    DenonExport::Options options (bool stems, bool numbered = true) const
    {
        auto chosen = optionsAt (temp.file ("USB"), stems, numbered);
        // Only the destination itself is created. The "Tunelark" folder inside is left to the
        // export, so a test can tell from its absence that nothing was started.
        chosen.dest.createDirectory();
        return chosen;
    }

    juce::File folder() const { return temp.file ("USB/Tunelark"); }
};

// Starts with the full stop that closes the sentence before it, so it can be appended directly to
// the path, to the stems folder or to the list of skipped tracks.
const char* const denonEnding =
    ".\n\nOn the player: browse the drive's folders and load a track. To search by BPM, artist or genre, build the database on the "
    "player (DB Create on the DN-S1200, DN-S3700 and HS5500): it reads the BPM, key and genre Brindlemix wrote into each MP3's tags. "
    "Eject the drive before unplugging it.";
} // namespace

TEST_F (DenonExportTest, CopiesMp3sConvertsTheRestAndWritesTheStems)
{
    if (!haveProgram ("ffmpeg") || !haveProgram ("mid3v2"))
        GTEST_SKIP() << "needs ffmpeg and mid3v2";
    addMp3 ("M", "Artist One", juce::String::fromUTF8 ("Caf\xc3\xa9"));
    // Four stems and one second of mono at 48000 Hz, so this track has to be both resampled and
    // spread to two channels.
    addTrack ("S", "Unknown artist", "Split", 4, 1.0, 48000, 1);
    addTrack ("W", "Artist Two", "Plain", 0);

    // The summary line goes to standard output, so capturing has to begin before the export and
    // end only once the box shows that it is done.
    testing::internal::CaptureStdout();
    // "nope" is no known id. It is dropped without a message and without using a number, so "S"
    // still becomes 002.
    DenonExport::exportTo (*state, { "M", "nope", "S", "W" }, options (true), nullptr);
    auto& box = waitForBox ("Exported for Denon player");
    const auto printed = juce::String (testing::internal::GetCapturedStdout());
    const auto dest = temp.file ("USB").getFullPathName();
    EXPECT_TRUE (printed.contains ("[denon] 3 tracks, 7 files (1 MP3, 2 WAV, 4 stems) -> " + folder().getFullPathName() + "\n")) << printed;
    EXPECT_EQ (textOf (box), "3 tracks are in the \"Tunelark\" folder on " + dest + ", with 4 stems in \"Tunelark Stems\"" + denonEnding);
    EXPECT_EQ (box.getNumButtons(), 2);
    saveSnapshot (box, "denon-result.png");
    close (box);

    // The list is in sorted order, not in the order of writing: "Tunelark Stems/" comes first
    // because a space sorts before a slash. The accented title is reduced to "Cafe" in the file
    // name.
    EXPECT_EQ (filesBelow (temp.file ("USB")),
               juce::StringArray ({ "Tunelark Stems/002 Split [Bass].wav", "Tunelark Stems/002 Split [Drums].wav",
                                    "Tunelark Stems/002 Split [Other].wav", "Tunelark Stems/002 Split [Vocals].wav",
                                    "Tunelark/001 Artist One - Cafe.mp3", "Tunelark/002 Split.wav", "Tunelark/003 Artist Two - Plain.wav" }));

    const auto mp3 = folder().getChildFile ("001 Artist One - Cafe.mp3").getFullPathName();
    const auto listed = run ({ "mid3v2", "-l", mp3 });
    // mid3v2 prints a comment as COMM=description=language=text, so the doubled equals sign shows
    // an empty description. The key 8A is written as "Am" in TKEY and kept as 8A in the comment.
    for (const auto* frame : { "TIT2=Caf", "TPE1=Artist One", "TCON=House", "TBPM=124", "TKEY=Am", "COMM==eng=Key 8A (Tunelark)" })
        EXPECT_TRUE (listed.contains (juce::String::fromUTF8 (frame))) << frame << "\n" << listed;

    for (const auto* wav : { "Tunelark/002 Split.wav", "Tunelark Stems/002 Split [Drums].wav" })
    {
        const auto path = temp.file ("USB").getChildFile (wav).getFullPathName();
        EXPECT_EQ (run ({ "soxi", "-r", path }) + " " + run ({ "soxi", "-b", path }) + " " + run ({ "soxi", "-c", path }), "44100 16 2") << wav;
        // One second at 44100 Hz: the track's 48000 source frames became 44100, so its length is
        // unchanged.
        EXPECT_EQ (run ({ "soxi", "-s", path }), "44100") << wav;
        const auto tags = run ({ "ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", path });
        // The artist was left out of the file name but stays in the tag.
        EXPECT_TRUE (tags.contains ("TAG:artist=Unknown artist")) << tags;
        EXPECT_TRUE (tags.contains ("TAG:encoder=Tunelark")) << tags;
    }
    EXPECT_TRUE (run ({ "ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1",
                        temp.file ("USB/Tunelark Stems/002 Split [Drums].wav").getFullPathName() })
                     .contains ("TAG:title=Split [Drums]"));
}

// A track whose file can't be read is skipped with its stems, the rest are
// exported, and the summary lists what was skipped; an older export of the
// skipped track is left as it was.
TEST_F (DenonExportTest, AnUnreadableTrackIsSkippedAndListedAndTheRestExported)
{
    addTrack ("A", "Artist", "Good", 0);
    // This track gets stems so that the test can show they are skipped along with it.
    const auto badPath = addTrack ("B", "Artist", "Bad", 4).path;
    addTrack ("C", "Artist", "After", 0);
    // The file still exists, so it isn't sorted out as missing beforehand. It fails only when the
    // export tries to read it.
    ASSERT_TRUE (juce::File (badPath).replaceWithText ("RIFF but not really"));
    // This is exactly the name the bad track would get as number 002, so a careless write would
    // destroy it.
    const auto older = folder().getChildFile ("002 Artist - Bad.wav");
    ASSERT_TRUE (folder().createDirectory() && older.replaceWithText ("an older export"));

    DenonExport::exportTo (*state, { "A", "B", "C" }, options (true), nullptr);
    auto& box = waitForBox ("Exported for Denon player");
    EXPECT_EQ (textOf (box), "2 tracks are in the \"Tunelark\" folder on " + temp.file ("USB").getFullPathName() +
                                 ".\n\n1 track was skipped because its file couldn't be read:\nArtist - Bad (" + badPath + ")" + denonEnding);
    close (box);
    EXPECT_EQ (older.loadFileAsString(), "an older export");
    // "After" keeps 003: a skipped track leaves a gap instead of renumbering the ones behind it.
    // No stems are there, since only the skipped track had them.
    EXPECT_EQ (filesBelow (temp.file ("USB")),
               juce::StringArray ({ "Tunelark/001 Artist - Good.wav", "Tunelark/002 Artist - Bad.wav", "Tunelark/003 Artist - After.wav" }));
}

// A file that can't be written (here a folder stands where it goes) stops the
// export there and says so; nothing partial is left beside it.
TEST_F (DenonExportTest, AFileThatCantBeWrittenStopsTheExport)
{
    addTrack ("A", "Artist", "Good", 0);
    addTrack ("B", "Artist", "Blocked", 0);
    addTrack ("C", "Artist", "Never", 0);
    const auto blocked = folder().getChildFile ("002 Artist - Blocked.wav");
    // Creating this also creates the "Tunelark" folder above it.
    ASSERT_TRUE (blocked.createDirectory());

    DenonExport::exportTo (*state, { "A", "B", "C" }, options (false), nullptr);
    auto& box = waitForBox ("Something went wrong");
    EXPECT_TRUE (textOf (box).startsWith ("Couldn't write " + blocked.getFullPathName() + " from ")) << textOf (box);
    close (box);
    // Only files are listed, so the blocking folder doesn't show up. The first track stays in
    // place and the third was not started.
    EXPECT_EQ (filesBelow (folder()), juce::StringArray ({ "001 Artist - Good.wav" }));
}

TEST_F (DenonExportTest, WhatItRefusesBeforeItStarts)
{
    auto& track = addTrack ("A", "Artist", "Only", 0);
    DenonExport::show (*state, { "nope" }, nullptr);
    auto& nothing = waitForBox ("Something went wrong");
    EXPECT_EQ (textOf (nothing), "Nothing to export.");
    close (nothing);

    // The same id 50,001 times is enough to pass the limit, since repeated tracks are counted
    // separately and not merged.
    juce::StringArray ids;
    for (int i = 0; i < 50001; ++i)
        ids.add ("A");
    DenonExport::exportTo (*state, ids, options (false), nullptr);
    auto& tooMany = waitForBox ("Something went wrong");
    EXPECT_EQ (textOf (tooMany), "The players read at most 50,000 files on one drive.");
    close (tooMany);

    ASSERT_TRUE (juce::File (track.path).deleteFile());
    DenonExport::exportTo (*state, { "A" }, options (false), nullptr);
    auto& missing = waitForBox ("Something went wrong");
    EXPECT_EQ (textOf (missing), "None of these tracks' files can be found.");
    close (missing);
    // None of the refusals above got as far as creating the export folder.
    EXPECT_FALSE (folder().exists());
}

TEST_F (DenonExportTest, TheDialogCountsItsTracksAndKeepsItsChoices)
{
    if (!haveProgram ("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg";
    addMp3 ("M", "Artist", "One");
    addTrack ("S", "Artist", "Split", 4);
    addTrack ("W", "Artist", "Plain", 0);
    // The dialog takes its starting values from these settings, so they have to be set before it
    // opens.
    state->settings().setValue ("denon.stems", true);
    state->settings().setValue ("denon.numbered", false);
    state->settings().setValue ("denon.folder", "Set");

    DenonExport::show (*state, { "M", "S", "W", "nope" }, nullptr);
    ASSERT_TRUE (pumpUntil ([] { return findBox ("Export for Denon player") != nullptr; }, 5000));
    auto* dialog = findBox ("Export for Denon player");
    EXPECT_EQ (textOf (*dialog), "3 tracks for older Denon DJ players (DN-S1200, DN-S3700, HS5500, DN-HC5000, DN-HD2500...).\n"
                                 "MP3s are copied as they are, with their BPM, key and genre in the tags. 2 tracks aren't MP3: they become "
                                 "16-bit WAV (the players read MP3 and WAV).");
    auto* dest = dialog->getComboBoxComponent ("dest");
    ASSERT_NE (dest, nullptr);
    // The entries before this one depend on the drives of the machine running the test, so the
    // folder choice is found by counting from the end.
    EXPECT_EQ (dest->getItemText (dest->getNumItems() - 1), juce::String::fromUTF8 ("Choose a folder\xe2\x80\xa6"));
    ASSERT_EQ (dialog->getNumCustomComponents(), 3);
    // The custom components are reached by position: the drive note is 0, the stems toggle 1 and
    // the numbering toggle 2. Later lines rely on the same order.
    auto* note = dynamic_cast<juce::Label*> (dialog->getCustomComponent (0));
    auto* stems = dynamic_cast<juce::ToggleButton*> (dialog->getCustomComponent (1));
    auto* numbered = dynamic_cast<juce::ToggleButton*> (dialog->getCustomComponent (2));
    ASSERT_TRUE (note != nullptr && stems != nullptr && numbered != nullptr);
    // With a single entry no drive was found, and the note has a known text. Otherwise it
    // describes whichever drive is selected, which the test can't predict.
    if (dest->getNumItems() == 1)
    {
        EXPECT_EQ (note->getText(), "Pick a folder to copy to a drive later.");
    }
    EXPECT_EQ (stems->getButtonText(), "Also the stems of split tracks (1), as WAV in a \"Stems\" folder");
    EXPECT_TRUE (stems->getToggleState() && stems->isEnabled());
    EXPECT_FALSE (numbered->getToggleState());
    EXPECT_EQ (dialog->getTextEditorContents ("folder"), "Set");
    saveSnapshot (*dialog, "denon-dialog.png");

    // Cancel writes nothing; Export writes the choices, and a dismissed
    // folder chooser exports nothing.
    dialog->getTextEditor ("folder")->setText ("   ");
    dialog->exitModalState (0);
    // The next dialog has the same title, so this one must be gone first or findBox could return
    // the old window.
    ASSERT_TRUE (pumpUntil ([] { return !exporttest::anyWindowNamed ("Export for Denon player"); }, 5000));
    EXPECT_EQ (state->settings().getValue ("denon.folder"), "Set");

    DenonExport::show (*state, { "M", "S" }, nullptr);
    ASSERT_TRUE (pumpUntil ([] { return findBox ("Export for Denon player") != nullptr; }, 5000));
    // The pointers into the first dialog are no longer valid, so the dialog is looked up again.
    dialog = findBox ("Export for Denon player");
    dialog->getTextEditor ("folder")->setText ("   ");
    // Choosing the last entry makes the export ask for a folder, so the test can't write to a
    // drive that happens to be plugged in.
    dialog->getComboBoxComponent ("dest")->setSelectedItemIndex (dialog->getComboBoxComponent ("dest")->getNumItems() - 1);
    dynamic_cast<juce::ToggleButton*> (dialog->getCustomComponent (2))->setToggleState (true, juce::dontSendNotification);
    // 1 is the result of the Export button, as 0 is that of Cancel.
    dialog->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([] { return !exporttest::anyWindowNamed ("Export for Denon player"); }, 5000));
    EXPECT_EQ (state->settings().getValue ("denon.folder"), "Tunelark") << "a name of spaces becomes Tunelark";
    EXPECT_TRUE (state->settings().getBoolValue ("denon.numbered", false));
    auto* chooser = exporttest::waitForWindow ("Export for Denon player to");
    ASSERT_NE (chooser, nullptr);
    chooser->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([] { return !exporttest::anyWindowNamed ("Export for Denon player to"); }, 5000));

    // Without split tracks the stems toggle is off and can't be switched on.
    DenonExport::show (*state, { "W" }, nullptr);
    ASSERT_TRUE (pumpUntil ([] { return findBox ("Export for Denon player") != nullptr; }, 5000));
    dialog = findBox ("Export for Denon player");
    stems = dynamic_cast<juce::ToggleButton*> (dialog->getCustomComponent (1));
    // Nothing in this test turned the stored stems choice off, so the toggle is off because "W"
    // has no stems.
    EXPECT_FALSE (stems->getToggleState() || stems->isEnabled());
    EXPECT_TRUE (textOf (*dialog).endsWith ("1 track isn't MP3: it becomes 16-bit WAV (the players read MP3 and WAV)."));
    dialog->exitModalState (0);
}
