/*
 * Runs the CDJ stem export against a temporary folder that plays the USB stick, then checks what
 * is left there with soxi, ffprobe and the program's own rekordbox reader. Folder names are tested
 * directly; the other tests fill a library with addTrack, start CdjExport::exportTo or show, and
 * pump messages until a box with a known title appears. The export goes on after the call returns,
 * so files are compared once its closing box is there or its progress box is gone. Boxes are found
 * by title, so a test closes one before it waits for the next of the same title. Tests that take
 * away write rights, change the file-system user or limit file sizes put these back, because they
 * reach beyond the test itself.
 */
#include "interop/CdjExport.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "interop/RekordboxXml.h"
#include "library/DataFolder.h"
#include "interop/ExportTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/StemServiceProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace testsupport;
using tunelark::StemKind;

// A name made from tags must stay one folder directly below the export root, whatever the tags
// hold.
TEST (CdjExportNames, FolderNamesAreOnePlainComponent)
{
    // Each row is artist, title and the folder expected. Slashes, colons, question marks and
    // control characters turn into dashes, while the # is dropped, so "Intro: Part #1" becomes
    // "Intro- Part 1". Dots and spaces go from the end, and a name with nothing left becomes
    // "Untitled". An empty or "Unknown artist" is left out along with its " - ".
    const std::tuple<const char*, const char*, const char*> cases[]{
        { "", "Intro: Part #1", "Intro- Part 1" },
        { "Unknown artist", "Track", "Track" },
        { "Artist", "Title", "Artist - Title" },
        { "", "..", "Untitled" },
        { "", "../x", "..-x" },
        { "", "a/b", "a-b" },
        { "", "C:\\x", "C--x" },
        { "", "\t", "-" },
        { "", "", "Untitled" },
        { "", "  . . ", "Untitled" },
        { "", "line\nbreak\x7f", "line-break-" },
        { "AC/DC", "Back in Black?", "AC-DC - Back in Black-" },
        { "", "Trail. . ", "Trail" },
    };
    for (const auto& [artist, title, folder] : cases)
    {
        const auto name = CdjExport::folderName (artist, title);
        EXPECT_EQ (name, folder) << artist << " / " << title;
        // getChildFile resolves ".." and separators, so a name that still held them would give a
        // file with another parent than the root.
        const juce::File root ("/media/dj/STICK/Tunelark Stems");
        EXPECT_EQ (root.getChildFile (name).getParentDirectory(), root) << name;
    }

    // 200 characters go in and 12 of the 20 repeats come out, which is the limit of 120.
    const auto longName = CdjExport::folderName ({}, juce::String::repeatedString ("abcdefghij", 20));
    EXPECT_EQ (longName, juce::String::repeatedString ("abcdefghij", 12)) << "at most 120 characters";
}

namespace
{
using exporttest::anyWindowNamed;
using exporttest::filesBelow;
using exporttest::findBox;
using exporttest::run;
using exporttest::saveSnapshot;
using exporttest::textBlockOf;
using exporttest::textOf;
using exporttest::writeFlac;

// Fixture for the tests that run a whole export. It holds the sample tracks, the options and the
// wait for the closing box.
class CdjExportTest : public exporttest::ExportTest
{
protected:
    CdjExportTest() : ExportTest ({ "Stems exported for CDJ", "Export stems for CDJ" }) {}

    // The two tracks most tests export: four stems with a 48 kHz mono file
    // and a drifting grid, and six stems with a stereo file and no tempo.
    void addTheTwoTracks()
    {
        auto& one = addTrack ("A", "Artist One", "Track One", 4, 1.0, 48000, 1);
        one.bpm = 128.0;
        // With the first beat at 0.05 s, 64 beats take 29.95 s, about 128.2 BPM. The next 585
        // beats take 270 s, exactly 130 BPM. Neither matches the plain 128, so a reader can tell
        // whether the anchors or the single tempo were used.
        one.firstBeat = 0.05;
        one.gridAnchors = { { 64.0, 30.0 }, { 649.0, 300.0 } };
        one.hotCues[0] = 0.5;
        one.hotCueNames[0] = "Intro";
        one.hotCueLoops[0] = 4.0;
        one.cuePoint = 0.05;
        // No tempo is set, so this track must come out without a grid. Its title has characters a
        // folder name can't keep but a tag can.
        addTrack ("B", {}, "Intro: Part #1", 6);
    }

    // Creates the destination as well, so a test that changes its rights must call this first.
    // Format is the index in the dialog's list: 0 is 24-bit WAV, 1 is 16-bit WAV and 2 is 24-bit
    // AIFF.
    CdjExport::Options options (int format, bool full, bool xml) const
    {
        CdjExport::Options chosen;
        chosen.dest = temp.file ("USB");
        chosen.dest.createDirectory();
        chosen.format = format;
        chosen.full = full;
        chosen.xml = xml;
        return chosen;
    }

    // The folder the export makes inside the destination. It must name the same "USB" folder as
    // options().
    juce::File root() const { return temp.file ("USB/Tunelark Stems"); }

    // Starts the export and waits for the box that ends it.
    juce::AlertWindow& exportAndWait (const juce::StringArray& ids, const CdjExport::Options& chosen, const char* boxTitle)
    {
        // This returns while the export is still at work; the box is the sign that it has ended,
        // well or badly.
        CdjExport::exportTo (*state, ids, chosen, nullptr);
        return waitForBox (boxTitle);
    }
};

// Begins with the full stop that ends the sentence before it, because the box puts this text
// straight after the root's path.
const char* const cdjSentence = ".\n\nOn a CDJ: browse the USB's folders and load a stem on each deck.";
} // namespace

// The full run: file names, audio formats, tags, box text, log line and XML must all agree with
// each other.
TEST_F (CdjExportTest, WritesEveryStemAndTheFullTrackWithTheirGridsInTheXml)
{
    addTheTwoTracks();
    addTrack ("U", "Someone", "Unsplit", 0);

    testing::internal::CaptureStdout();
    // The unknown id and the track without stems are passed over. What remains is 4 stems and 6
    // stems with a full track each, 5 + 7 = 12 files.
    auto& box = exportAndWait ({ "A", "nope", "U", "B" }, options (0, true, true), "Stems exported for CDJ");
    const auto printed = juce::String (testing::internal::GetCapturedStdout());

    const auto rootPath = root().getFullPathName();
    EXPECT_TRUE (printed.contains ("[cdj] 2 tracks, 12 files -> " + rootPath + "\n")) << printed;
    EXPECT_EQ (box.getNumButtons(), 2);
    saveSnapshot (box, "cdj-result.png");
    EXPECT_EQ (textOf (box), "2 tracks (12 files) are in " + rootPath + cdjSentence +
                                 "\n\nWith rekordbox: File > Import > rekordbox xml (or Preferences > Advanced > rekordbox xml), pick "
                                 "\"Tunelark stems.xml\", then export the \"Tunelark stems\" playlists to the USB. Every stem keeps the "
                                 "track's beat grid and hot cues, so Beat Sync keeps them together.");
    close (box);

    // The names and their order, and nothing half-written beside them.
    const juce::String a ("Artist One - Track One"), b ("Intro- Part 1");
    const juce::StringArray aLabels{ "Vocals", "Drums", "Bass", "Other", "Full" };
    const juce::StringArray bLabels{ "Vocals", "Drums", "Bass", "Guitar", "Piano", "Other", "Full" };
    juce::StringArray expected{ "Tunelark stems.xml" };
    // Two lists are needed: order keeps the sequence of the export, which the XML must follow, and
    // expected is sorted to match the folder listing. In order, 0 to 4 belong to the first track
    // and 5 to 11 to the second.
    juce::StringArray order;
    for (const auto& label : aLabels)
        order.add (a + "/" + a + " [" + label + "].wav");
    for (const auto& label : bLabels)
        order.add (b + "/" + b + " [" + label + "].wav");
    expected.addArray (order);
    expected.sort (false);
    EXPECT_EQ (filesBelow (root()), expected);

    // What players and other programs read in them.
    for (const auto& relative : order)
    {
        const auto file = root().getChildFile (relative).getFullPathName();
        // Just the first track's full file keeps the 48 kHz mono of its source; the stems are 44.1
        // kHz stereo even for that track.
        const auto full = relative.startsWith (a) && relative.contains ("[Full]");
        EXPECT_EQ (run ({ "soxi", "-b", file }), "24") << relative;
        EXPECT_EQ (run ({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", file }),
                   full ? "pcm_s24le,48000,1" : "pcm_s24le,44100,2")
            << relative;
    }
    const auto tags = [&] (const juce::String& relative)
    {
        return run ({ "ffprobe", "-v", "error", "-show_entries", "format_tags=title,artist,encoder", "-of", "default=nw=1",
                      root().getChildFile (relative).getFullPathName() });
    };
    const auto vocalsTags = tags (order[0]);
    EXPECT_TRUE (vocalsTags.contains ("TAG:title=Track One [Vocals]")) << vocalsTags;
    EXPECT_TRUE (vocalsTags.contains ("TAG:artist=Artist One")) << vocalsTags;
    EXPECT_TRUE (vocalsTags.contains ("TAG:encoder=Tunelark")) << vocalsTags;
    // Entry 11 is the second track's full file. Its name on disk lost the colon and the #, but its
    // tag must not.
    EXPECT_TRUE (tags (order[11]).contains ("TAG:title=Intro: Part #1 [Full]")) << "tags keep the title as it is";

    // The XML: a file of line feeds without a byte-order mark, well formed,
    // that reads back with an entry per file and a playlist per track.
    const auto xmlFile = root().getChildFile ("Tunelark stems.xml");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (xmlFile.loadFileAsData (bytes));
    EXPECT_TRUE (bytes.toString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<DJ_PLAYLISTS"));
    EXPECT_FALSE (bytes.toString().containsChar ('\r'));
    if (haveProgram ("xmllint"))
        run ({ "xmllint", "--noout", xmlFile.getFullPathName() });

    // Reading the file back through the importer checks the paths, grids and marks as another
    // program would get them, not just the text.
    const auto back = tunelark::Interop::readRekordboxXml (xmlFile);
    ASSERT_TRUE (back.error.isEmpty());
    ASSERT_EQ (back.tracks.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (back.tracks[(size_t) i].path, root().getChildFile (order[i]).getFullPathName());
    const auto& vocals = back.tracks[0];
    EXPECT_EQ (vocals.title, "Track One [Vocals]");
    EXPECT_EQ (vocals.artist, "Artist One");
    ASSERT_TRUE (vocals.grid.has_value());
    EXPECT_NEAR (vocals.grid->firstBeat, 0.05, 1e-9);
    ASSERT_GE (vocals.grid->anchors.size(), 1u);
    // An anchor is a beat and its time in seconds, so second is the 30.0 given to beat 64.
    EXPECT_NEAR (vocals.grid->anchors[0].second, 30.0, 1e-6);
    ASSERT_EQ (vocals.marks.size(), 2u);
    EXPECT_TRUE (vocals.marks[0].isLoop);
    EXPECT_EQ (vocals.marks[0].name, "Intro");
    // The loop starts at 0.5 s, 0.45 s after the first beat, and runs four beats along the
    // drifting grid. One beat there is 29.95 / 64 = 0.46797 s, so the end is 0.5 + 1.87188 =
    // 2.37188 s. At a flat 128 BPM it would be 2.375 s, which is outside the tolerance of a
    // millisecond.
    EXPECT_NEAR (vocals.marks[0].end, 0.05 + (0.45 * 64 / 29.95 + 4) * 29.95 / 64, 1e-3);
    // The number -1 marks the cue point, as opposed to a numbered hot cue.
    EXPECT_EQ (vocals.marks[1].num, -1);
    EXPECT_FALSE (back.tracks[5].grid.has_value()) << "the second track has no tempo";
    EXPECT_EQ (back.tracks[11].title, "Intro: Part #1 [Full]");

    ASSERT_EQ (back.playlists.size(), 2u);
    EXPECT_EQ (back.playlists[0].name, "Tunelark stems / " + a);
    EXPECT_EQ (back.playlists[0].paths.size(), 5);
    EXPECT_EQ (back.playlists[1].name, "Tunelark stems / " + b);
    EXPECT_EQ (back.playlists[1].paths.size(), 7);
    // Entry 8 overall is the second track's fourth file, the guitar stem, which is entry 3 of its
    // own playlist.
    EXPECT_EQ (back.playlists[1].paths[3], root().getChildFile (order[8]).getFullPathName());
}

// The other two formats, each with one track and no full file. The AIFF case also asks for the
// XML, so both forms of the closing text are seen.
TEST_F (CdjExportTest, SixteenBitWavAndAiffWithoutTheFullTrackOrTheXml)
{
    addTheTwoTracks();

    struct Case
    {
        int format;
        bool xml;
        const char* extension;
        const char* bits;
        // Whether ffprobe should find the title in the file. The WAV files carry it; the AIFF
        // files are expected without it.
        bool tagged;
    };
    for (const auto& c : { Case{ 1, false, ".wav", "16", true }, Case{ 2, true, ".aif", "24", false } })
    {
        // Both rounds use the same folder, so the WAV files of the first would otherwise show up
        // in the listing of the second.
        root().deleteRecursively();
        auto& box = exportAndWait ({ "A" }, options (c.format, false, c.xml), "Stems exported for CDJ");
        const auto text = textOf (box);
        EXPECT_TRUE (text.startsWith ("1 track (4 files) are in ")) << text;
        // With the XML the rekordbox instructions follow this sentence, so the text ends with it
        // only when no XML was asked for.
        EXPECT_EQ (text.endsWith (cdjSentence), !c.xml) << text;
        close (box);

        const auto folder = root().getChildFile ("Artist One - Track One");
        juce::StringArray expected;
        for (const auto* label : { "Vocals", "Drums", "Bass", "Other" })
            expected.add ("Artist One - Track One/Artist One - Track One [" + juce::String (label) + "]" + c.extension);
        if (c.xml)
            expected.add ("Tunelark stems.xml");
        expected.sort (false);
        EXPECT_EQ (filesBelow (root()), expected) << c.format;

        const auto vocals = folder.getChildFile ("Artist One - Track One [Vocals]" + juce::String (c.extension)).getFullPathName();
        EXPECT_EQ (run ({ "soxi", "-b", vocals }), c.bits);
        EXPECT_EQ (run ({ "soxi", "-r", vocals }), "44100");
        EXPECT_EQ (run ({ "soxi", "-c", vocals }), "2");
        EXPECT_EQ (run ({ "soxi", "-t", vocals }), c.format == 2 ? "aiff" : "wav");
        const auto tags = run ({ "ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", vocals });
        EXPECT_EQ (tags.contains ("TAG:title=Track One [Vocals]"), c.tagged) << tags;
        if (c.xml)
        {
            EXPECT_EQ (tunelark::Interop::readRekordboxXml (root().getChildFile ("Tunelark stems.xml")).tracks.size(), 4u);
        }
    }
}

// Another track whose folder name an earlier one took, ignoring case, gets a
// folder of its own; the same track twice still shares one.
TEST_F (CdjExportTest, TracksThatWouldShareAFolderKeepTheirOwn)
{
    // The names differ in case alone, which on a drive that ignores case is the same folder. The
    // tempos of 120 and 100 show later which track an XML entry really belongs to.
    auto& first = addTrack ("A", "Artist One", "Track One", 4);
    first.bpm = 120.0;
    auto& second = addTrack ("C", "artist one", "TRACK ONE", 4);
    second.bpm = 100.0;

    auto& box = exportAndWait ({ "A", "C", "A" }, options (0, false, true), "Stems exported for CDJ");
    // The count is of what was asked for: three tracks of four stems are 12, though the repeated
    // track leaves only 8 audio files on the drive.
    EXPECT_TRUE (textOf (box).startsWith ("3 tracks (12 files) are in ")) << textOf (box);
    close (box);

    EXPECT_TRUE (root().getChildFile ("Artist One - Track One").isDirectory());
    EXPECT_TRUE (root().getChildFile ("artist one - TRACK ONE (2)/artist one - TRACK ONE (2) [Bass].wav").existsAsFile());
    EXPECT_EQ (filesBelow (root()).size(), 9) << "two folders of four, and the XML";

    const auto back = tunelark::Interop::readRekordboxXml (root().getChildFile ("Tunelark stems.xml"));
    ASSERT_EQ (back.playlists.size(), 3u);
    EXPECT_EQ (back.playlists[1].name, "Tunelark stems / artist one - TRACK ONE (2)");
    // The third playlist is the first track again, so it has the same name and paths as the first
    // one, not a folder numbered (3).
    EXPECT_EQ (back.playlists[2].name, back.playlists[0].name);
    EXPECT_EQ (back.playlists[2].paths, back.playlists[0].paths);
    ASSERT_EQ (back.tracks.size(), 12u);
    // Entries 4 to 7 are the second track's stems, so entry 4 must point into the numbered folder
    // and carry the tempo of 100.
    EXPECT_TRUE (back.tracks[4].path.contains ("(2)"));
    EXPECT_EQ (back.tracks[4].bpm, 100.0) << "the second track's grid goes with the second track's audio";
    EXPECT_EQ (back.tracks[0].bpm, 120.0);
}

// A cancel may leave fewer files than asked for, but each one under its final name must be
// complete, and no XML may list files that were never written.
TEST_F (CdjExportTest, ACancelLeavesWholeFilesAndNoXml)
{
    // Long stems, so the export is still running when the cancel comes.
    for (const auto* id : { "A", "C", "D" })
        addTrack (id, "Artist", juce::String ("Track ") + id, 4, 40.0);

    CdjExport::exportTo (*state, { "A", "C", "D" }, options (0, true, true), nullptr);
    // Waiting for the first finished file makes sure the cancel lands in the middle of the work
    // and that there is a file to check afterwards.
    ASSERT_TRUE (pumpUntil ([&] { return root().getChildFile ("Artist - Track A/Artist - Track A [Vocals].wav").existsAsFile(); }, 60000));
    auto* progress = findBox ("Exporting stems for CDJ");
    ASSERT_NE (progress, nullptr);
    progress->exitModalState (1); // what its Cancel button does
    ASSERT_TRUE (pumpUntil ([] { return !anyWindowNamed ("Exporting stems for CDJ"); }, 20000));
    // Gives a closing or error box that came late the time to appear before the test says there is
    // none.
    pumpFor (300);

    EXPECT_EQ (findBox ("Stems exported for CDJ"), nullptr);
    EXPECT_EQ (findBox ("Something went wrong"), nullptr) << "a cancel is no failure";
    EXPECT_FALSE (root().getChildFile ("Tunelark stems.xml").exists());
    const auto files = filesBelow (root());
    EXPECT_GE (files.size(), 1);
    // Three tracks of four stems and a full file would be 15.
    EXPECT_LT (files.size(), 15) << "the cancel came before the end";
    for (const auto& relative : files)
    {
        EXPECT_FALSE (juce::File (relative).getFileName().startsWithChar ('.')) << "a temporary file stayed: " << relative;
        double rate = 0;
        const auto audio = readWhole (root().getChildFile (relative), &rate);
        // 40 seconds at 44100 Hz are 1,764,000 samples; a file cut short by the cancel would have
        // fewer.
        EXPECT_EQ (audio.getNumSamples(), 40 * 44100) << relative;
    }
}

// When the destination can't be written to, the export must name the folder it failed on and leave
// nothing behind.
TEST_F (CdjExportTest, AReadOnlyFolderSaysWhatCouldNotBeCreated)
{
    addTheTwoTracks();
    const auto chosen = options (0, true, true);
    // The rights are taken away after options() has made the folder; 0555 leaves reading and
    // entering but no writing.
    ASSERT_EQ (::chmod (chosen.dest.getFullPathName().toRawUTF8(), 0555), 0);

    // Root may write anywhere; the export's thread takes the file-system
    // rights of an ordinary user from the thread that starts it.
    const auto wasRoot = ::geteuid() == 0;
    if (wasRoot)
        ::setfsuid (65534);
    // The call stands between the two changes of user because the new thread copies the user at
    // its start. Changing back straight after it gives the test's own thread its rights again.
    CdjExport::exportTo (*state, { "A", "B" }, chosen, nullptr);
    if (wasRoot)
        ::setfsuid (0);

    ASSERT_TRUE (pumpUntil ([] { return findBox ("Something went wrong") != nullptr; }, 30000));
    auto* box = findBox ("Something went wrong");
    // The message names the track's folder, although the root above it could not be made either.
    EXPECT_EQ (textOf (*box), "Couldn't create " + root().getChildFile ("Artist One - Track One").getFullPathName());
    close (*box);
    EXPECT_FALSE (root().exists());
    ::chmod (chosen.dest.getFullPathName().toRawUTF8(), 0755);
}

// A track whose files can't be written is left out and named at the end;
// the tracks after it and the XML are written. Its older file stays.
TEST_F (CdjExportTest, ATrackThatCantBeWrittenIsLeftOutAndNamedAndTheRestIsWritten)
{
    addTheTwoTracks();
    const auto folder = root().getChildFile ("Artist One - Track One");
    ASSERT_TRUE (folder.createDirectory());
    const auto olderVocals = folder.getChildFile ("Artist One - Track One [Vocals].wav");
    const auto olderFull = folder.getChildFile ("Artist One - Track One [Full].wav");
    // Plain text in place of audio makes it easy to see later whether the export replaced a file
    // or left it alone.
    ASSERT_TRUE (olderVocals.replaceWithText ("an older export"));
    ASSERT_TRUE (olderFull.replaceWithText ("an older full track"));
    const auto xmlFile = root().getChildFile ("Tunelark stems.xml");
    const auto leftOut = juce::String ("\n\n1 track couldn't be written and was left out: Artist One - Track One.");

    // A damaged stem (no audio format opens it), then a missing full track
    // after its stems were written.
    const auto stem = tunelark::stemFileFor ("A", StemKind::vocals);
    // The order of the rounds matters. In the first the vocals fail, so both older files stay. In
    // the second the stems are written and replace the older vocals, and the full track fails, so
    // the older full file must still be there.
    for (const bool damagedStem : { true, false })
    {
        if (damagedStem)
            ASSERT_TRUE (stem.replaceWithText ("fLaC but not really"));
        else
        {
            // Mends the stem damaged in the first round, so this time the missing source file is
            // the only thing that fails.
            ASSERT_TRUE (writeFlac (stem, makeSines (44100, 44100, { 220.0, 440.0 }), 44100));
            ASSERT_TRUE (juce::File (state->library.findTrack ("A")->path).deleteFile());
        }
        testing::internal::CaptureStdout();
        auto& box = exportAndWait ({ "A", "B" }, options (0, true, true), "Stems exported for CDJ");
        const auto printed = juce::String (testing::internal::GetCapturedStdout());
        const auto failed = damagedStem ? olderVocals : olderFull;
        EXPECT_TRUE (printed.contains ("[cdj] left out A: Couldn't write " + failed.getFullPathName() + "\n")) << printed;
        // The sentence about the track left out comes between the path and the CDJ hint. The full
        // stop is therefore added by hand and substring (1) takes it off the hint. The 7 files are
        // the second track's six stems and its full file.
        EXPECT_TRUE (textOf (box).startsWith ("1 track (7 files) are in " + root().getFullPathName() + "." + leftOut + juce::String (cdjSentence).substring (1)))
            << textOf (box);
        close (box);

        const auto back = tunelark::Interop::readRekordboxXml (xmlFile);
        ASSERT_TRUE (back.error.isEmpty());
        ASSERT_EQ (back.playlists.size(), 1u) << "only the track that was written";
        EXPECT_EQ (back.playlists[0].name, "Tunelark stems / Intro- Part 1");
        EXPECT_EQ (back.tracks.size(), 7u);
        EXPECT_EQ (failed.loadFileAsString(), damagedStem ? "an older export" : "an older full track");
    }
    // The older vocals were text, which soxi could not read, so an answer of 24 shows that the
    // second round replaced them.
    EXPECT_EQ (run ({ "soxi", "-b", olderVocals.getFullPathName() }), "24") << "the stems before the full track were written";
    for (const auto& relative : filesBelow (root()))
        EXPECT_FALSE (juce::File (relative).getFileName().startsWithChar ('.')) << relative;
}

// A long title in a script of three bytes a character: the folder and file
// names are cut by bytes to what the file system holds, at a character, and
// the export and its XML are whole. FAT and exFAT count UTF-16 units instead.
TEST_F (CdjExportTest, LongNamesAreCutToWhatTheFileSystemHolds)
{
    // 130 characters of three bytes are 390 bytes. Even after the cut to 120 characters they are
    // 360, still more than the 255 bytes a Linux file name can have, so the byte limit has to act
    // too.
    juce::String title;
    for (int i = 0; i < 130; ++i)
        title += (juce::juce_wchar) (0x4e00 + i);
    addTrack ("C", {}, title, 4);
    addTrack ("D", {}, title + "!", 4); // the same folder name once cut: numbered

    auto& box = exportAndWait ({ "C", "D" }, options (0, true, true), "Stems exported for CDJ");
    EXPECT_TRUE (textOf (box).startsWith ("2 tracks (10 files) are in ")) << textOf (box);
    close (box);

    const auto names = filesBelow (root());
    // Two tracks of four stems and a full file, and the XML: 2 * 5 + 1.
    EXPECT_EQ (names.size(), 11) << names.joinIntoString ("\n");
    // Each folder and file name must stay within 239 bytes, which leaves 16 of the 255 for what
    // the temporary copy adds to the name.
    for (const auto& relative : names)
        for (const auto& part : juce::StringArray::fromTokens (relative, "/", ""))
            EXPECT_LE (part.getNumBytesAsUTF8(), (size_t) (255 - 16)) << part << ": no room for its temporary copy";
    const auto back = tunelark::Interop::readRekordboxXml (root().getChildFile ("Tunelark stems.xml"));
    EXPECT_EQ (back.tracks.size(), 10u);
    ASSERT_EQ (back.playlists.size(), 2u);
    // Both titles are cut to the same text, so without a number the second track would share the
    // first one's folder and playlist name.
    EXPECT_NE (back.playlists[0].name, back.playlists[1].name);

    // The same cut in UTF-16 units: the whole 120 characters fit, and
    // characters beyond the basic plane count two.
    const auto room = CdjExport::folderNameRoom;
    EXPECT_EQ (CdjExport::folderName ({}, title, true), title.substring (0, 120));
    // Integer division first gives the whole characters that fit, then their bytes. With a room of
    // 200, say, that would be 66 characters and 198 bytes, never a character cut in two.
    EXPECT_EQ (CdjExport::folderName ({}, title, false).getNumBytesAsUTF8(), (size_t) (room / 3 * 3));
    juce::String emoji;
    for (int i = 0; i < 120; ++i)
        emoji += (juce::juce_wchar) 0x1f3a7;
    // This character takes two UTF-16 units or four bytes in UTF-8, while length() counts it once,
    // so half or a quarter of the room is left as characters.
    EXPECT_EQ (CdjExport::folderName ({}, emoji, true).length(), room / 2);
    EXPECT_EQ (CdjExport::folderName ({}, emoji, false).length(), room / 4);
}

// A drive that fills up half-way through a file: the file that was there
// before stays whole, and nothing half-written is left beside it.
TEST_F (CdjExportTest, AFullDriveKeepsTheOlderFile)
{
    addTheTwoTracks();
    const auto older = root().getChildFile ("Artist One - Track One/Artist One - Track One [Vocals].wav");
    ASSERT_TRUE (older.getParentDirectory().createDirectory() && older.replaceWithText ("an older export"));

    // A file-size limit fails writes past it as a full disk would; the
    // signal it raises becomes a plain write error.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    getrlimit (RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // A second is 44100 * 2 * 3 = 264,600 bytes, so writing stops about 0.38 s into the first
    // stem, with the file clearly begun.
    limit.rlim_cur = 100000; // a second of 24-bit stereo takes 265 kB
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
    CdjExport::exportTo (*state, { "A" }, options (0, true, true), nullptr);
    // The outcome is kept and asserted further down, because an assertion here would leave the
    // test with the size limit and the ignored signal still set for the whole process.
    const auto failed = pumpUntil ([] { return findBox ("Something went wrong") != nullptr; }, 30000);
    setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);

    ASSERT_TRUE (failed);
    auto* box = findBox ("Something went wrong");
    EXPECT_EQ (textOf (*box), "Couldn't write " + older.getFullPathName());
    close (*box);
    EXPECT_EQ (older.loadFileAsString(), "an older export");
    // The older file is all there is: no temporary file, no other stem and no XML.
    EXPECT_EQ (filesBelow (root()), juce::StringArray ("Artist One - Track One/Artist One - Track One [Vocals].wav"));
}

// Three requests with nothing to export, each with its own message: an unknown track, an unsplit
// track without the model, and an unsplit track given straight to exportTo.
TEST_F (CdjExportTest, ShowTellsWhatItCantExport)
{
    addTrack ("U", "Someone", "Unsplit", 0);

    CdjExport::show (*state, { "nope" }, nullptr);
    ASSERT_TRUE (pumpUntil ([] { return findBox ("Something went wrong") != nullptr; }, 5000));
    EXPECT_EQ (textOf (*findBox ("Something went wrong")), "Nothing to export.");
    // The next wait looks for the same title, so a box left open would satisfy it at once with the
    // old text.
    close (*findBox ("Something went wrong"));

    // Without the model nothing is queued, and the box says what is missing.
    CdjExport::show (*state, { "U" }, nullptr);
    ASSERT_TRUE (pumpUntil ([] { return findBox ("Something went wrong") != nullptr; }, 5000));
    EXPECT_EQ (textOf (*findBox ("Something went wrong")),
               "These tracks aren't split into stems yet. " + StemService::checkModel (state->stems.stemCount()));
    close (*findBox ("Something went wrong"));
    EXPECT_FALSE (state->stems.isSplitting ("U"));

    // exportTo doesn't ask for a split as show does; it only reports that there is nothing to
    // write.
    CdjExport::exportTo (*state, { "U" }, options (0, true, true), nullptr);
    ASSERT_TRUE (pumpUntil ([] { return findBox ("Something went wrong") != nullptr; }, 5000));
    EXPECT_EQ (textOf (*findBox ("Something went wrong")), "None of these tracks are split into stems yet. Split them first, then export.");
    close (*findBox ("Something went wrong"));
}

// The dialog must count what is ready, send the rest to splitting, start from the stored choices
// and store them again on export.
TEST_F (CdjExportTest, TheDialogCountsTheStemsAndKeepsItsChoices)
{
    addTheTwoTracks();
    addTrack ("U", "Someone", "Unsplit", 0);
    testsupport::SplitHold hold (state->stems); // the split asked for stays running
    // The service only looks for the model files before it queues a split.
    installModels();
    // The list ends at index 2, so 7 tests a stored value out of range. No value is set for the
    // full track, which shows its default, switched on.
    state->settings().setValue ("cdj.format", 7);
    state->settings().setValue ("cdj.xml", false);

    CdjExport::show (*state, { "A", "U", "B", "nope" }, nullptr);
    ASSERT_TRUE (pumpUntil ([] { return findBox ("Export stems for CDJ") != nullptr; }, 5000));
    auto* dialog = findBox ("Export stems for CDJ");
    EXPECT_TRUE (state->stems.isSplitting ("U")) << "the unsplit track went to splitting";
    // The 10 stems are 4 + 6. The full files aren't counted, and the unknown id appears in neither
    // number.
    EXPECT_EQ (textBlockOf (*dialog), juce::String::fromUTF8 ("2 tracks \xc2\xb7 10 stems\n1 selected track isn't split yet: they're "
                                                              "splitting now; export them again when they're ready."));

    auto* dest = dialog->getComboBoxComponent ("dest");
    auto* format = dialog->getComboBoxComponent ("format");
    ASSERT_TRUE (dest != nullptr && format != nullptr);
    EXPECT_EQ (dest->getItemText (dest->getNumItems() - 1), juce::String::fromUTF8 ("Choose a folder\xe2\x80\xa6"));
    // Stops before the last entry, which is the folder chooser. On a machine without USB drives
    // the loop has nothing to check and the test still holds.
    for (int i = 0; i + 1 < dest->getNumItems(); ++i)
        EXPECT_TRUE (dest->getItemText (i).startsWith ("USB: "));
    EXPECT_EQ (format->getSelectedItemIndex(), 2) << "a stored format out of range is held to the last";
    EXPECT_EQ (format->getItemText (0), "WAV 24-bit (CDJ-3000, CDJ-2000NXS2, XDJ-XZ)");
    ASSERT_EQ (dialog->getNumCustomComponents(), 2);
    auto* full = dynamic_cast<juce::ToggleButton*> (dialog->getCustomComponent (0));
    auto* xml = dynamic_cast<juce::ToggleButton*> (dialog->getCustomComponent (1));
    ASSERT_TRUE (full != nullptr && xml != nullptr);
    EXPECT_EQ (full->getButtonText(), "Also the full track");
    EXPECT_TRUE (full->getToggleState());
    EXPECT_FALSE (xml->getToggleState());

    saveSnapshot (*dialog, "cdj-dialog.png");

    // Export keeps the choices; choosing a folder opens the chooser, and
    // dismissing it exports nothing.
    format->setSelectedItemIndex (1);
    full->setToggleState (false, juce::dontSendNotification);
    dest->setSelectedItemIndex (dest->getNumItems() - 1);
    dialog->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([] { return !anyWindowNamed ("Export stems for CDJ"); }, 5000));
    EXPECT_EQ (state->settings().getIntValue ("cdj.format"), 1);
    // The default passed is true, so a choice that was never stored would fail here and not pass
    // as switched off.
    EXPECT_FALSE (state->settings().getBoolValue ("cdj.full", true));
    EXPECT_FALSE (state->settings().getBoolValue ("cdj.xml", true));
    auto* chooser = exporttest::waitForWindow ("Export stems for CDJ to");
    ASSERT_NE (chooser, nullptr);
    // Zero is the result of a dismissed window, where the 1 above stands for the dialog's Export
    // button.
    chooser->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([] { return !anyWindowNamed ("Export stems for CDJ to"); }, 5000));
    pumpFor (100);
    EXPECT_FALSE (root().exists()) << "a dismissed chooser exports nothing";
}

// The error box names a folder in the title's own script, drawn from the
// fallback faces as the rest of the screen draws it, not as boxes.
TEST_F (CdjExportTest, TheErrorBoxDrawsNamesInOtherScripts)
{
    // Fonts of the default names looked up before the program's look and
    // feel was the default, as anything drawn earlier in the process may have.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // Asking for the typeface forces the lookup now, while the program's look and feel is not in
    // place; making the Font alone would not show the effect.
    for (const auto& font : { juce::Font (15.0f), juce::Font (16.5f, juce::Font::bold), juce::Font (12.0f) })
        font.getTypefacePtr();
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    juce::String title;
    // Twelve neighbouring CJK characters, each of which must be found in a fallback face.
    for (int i = 0; i < 12; ++i)
        title += (juce::juce_wchar) (0x6771 + i);
    addTrack ("C", {}, title, 4);
    const auto chosen = options (0, true, true);
    // A destination without write rights brings up an error box that names the track's folder, and
    // so the title, as in the read-only test above.
    ASSERT_EQ (::chmod (chosen.dest.getFullPathName().toRawUTF8(), 0555), 0);
    const auto wasRoot = ::geteuid() == 0;
    if (wasRoot)
        ::setfsuid (65534);
    CdjExport::exportTo (*state, { "C" }, chosen, nullptr);
    if (wasRoot)
        ::setfsuid (0);
    ASSERT_TRUE (pumpUntil ([] { return findBox ("Something went wrong") != nullptr; }, 30000));
    auto* box = findBox ("Something went wrong");
    EXPECT_TRUE (textOf (*box).contains (title)) << textOf (*box);
    saveSnapshot (*box, "cdj-error-cjk.png");

    // Each character has an outline of its own in the fonts the box draws
    // with, not the box a face draws for what it lacks.
    auto& look = box->getLookAndFeel();
    // Message and title use different fonts, so each must find the characters by itself.
    for (const auto& font : { look.getAlertWindowMessageFont(), look.getAlertWindowTitleFont() })
    {
        // Gives a character's shape as text, so that shapes can be compared. If the face doesn't
        // answer with exactly one glyph, the path stays empty and the check for an empty drawing
        // fails.
        const auto outline = [&font] (juce::juce_wchar c)
        {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            font.getTypefacePtr()->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
            juce::Path path;
            if (glyphs.size() == 1)
                font.getTypefacePtr()->getOutlineForGlyph (glyphs[0], path);
            return path.toString();
        };
        // The shape a face gives for a character it lacks. A drawn outline alone proves nothing,
        // since that box has an outline too, so each character is also compared with this one.
        const auto missing = outline ((juce::juce_wchar) 0x10fffd); // mapped by no face
        for (auto c = title.getCharPointer(); !c.isEmpty(); ++c)
        {
            const auto drawn = outline (*c);
            EXPECT_FALSE (drawn.isEmpty()) << "U+" << juce::String::toHexString ((int) *c);
            EXPECT_NE (drawn, missing) << "U+" << juce::String::toHexString ((int) *c);
        }
    }
    close (*box);
    ::chmod (chosen.dest.getFullPathName().toRawUTF8(), 0755);
}
