/*
 * Checks the export to rekordbox XML, from library tracks to entries and from entries to the text
 * of the document. The first tests build entries from tracks and look at loop ends, marks and
 * grids. The golden test compares a whole document, and later ones read the written text back
 * through the import or JUCE's XML parser. The sample collection and playlists are shared by the
 * golden test and the read-back, so a change to them must be carried into both.
 */
#include "interop/RekordboxXml.h"

#include "library/AnalysisFixtures.h"
#include "library/AnalysisSignal.h"
#include "library/TempoDetection.h"
#include "library/Track.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tunelark::Interop;
using tunelark::BeatGrid;

namespace
{
// Without a tempo the first beat and the anchors are still stored, which lets a test show that
// they make no grid on their own. The detected anchor has an unlikely position, so it would stand
// out if it were exported.
tunelark::Track trackWithGrid (std::optional<double> bpm, double firstBeat, std::vector<BeatGrid::Anchor> anchors = {})
{
    tunelark::Track track;
    track.id = "T";
    track.path = "/music/t.flac";
    track.bpm = bpm;
    track.firstBeat = firstBeat;
    track.gridAnchors = std::move (anchors);
    track.detectedAnchors = { { 1.0, 99.0 } }; // never exported
    return track;
}

// Whether an end is given decides between loop and cue; a cue's end stays 0.
RekordboxMark mark (int num, double start, const juce::String& name, std::optional<double> end = {})
{
    RekordboxMark m;
    m.num = num;
    m.start = start;
    m.name = name;
    m.isLoop = end.has_value();
    m.end = end.value_or (0.0);
    return m;
}

// The collection and playlists that the document test and the read-back share.
std::vector<RekordboxTrack> sampleTracks()
{
    // Has no title, so the file name has to stand in for it, and a tempo without a grid, which
    // gives an AverageBpm but no TEMPO element.
    RekordboxTrack untitled;
    untitled.path = "/Music/Artist - Song.mp3";
    untitled.duration = 215.5;
    untitled.bpm = 127.5;
    untitled.key = "8a";
    // A cue, a loop and a mark without a pad. The start of 12.3456 shows the rounding to three
    // decimals, 12.346.
    untitled.marks = { mark (3, 12.3456, "Drop"), mark (0, 4.0, "Loop", 8.0), mark (-1, 1.0, {}) };

    RekordboxTrack accented;
    // The path mixes characters that need percent escapes, XML escapes or both, and its extension
    // has a capital letter, which must still be recognised as a WAV file.
    accented.path = juce::String::fromUTF8 ("/Music/Caf\xc3\xa9 & Co/Track #1+'.Wav");
    accented.title = "Track <1>";
    accented.artist = "A \"B\"";
    accented.album = "LP";
    accented.genre = "House";
    accented.comments = "tab\there";
    accented.duration = 180.0;
    // The track's own tempo is left unset here, so AverageBpm has to come from the grid.
    accented.grid = BeatGrid{ 128.0, 0.05, {} };
    accented.key = "12B";

    RekordboxTrack drifting;
    drifting.path = "/m/x.ogg";
    drifting.title = "Drift";
    drifting.duration = 300.0;
    drifting.bpm = 129.0;
    // 64 beats in the first 30 s are 128 BPM, and the 585 beats in the next 270 s are 130 BPM. The
    // tempo entries must carry these two, not the 129 the track shows.
    drifting.grid = BeatGrid{ 129.0, 0.0, { { 64.0, 30.0 }, { 649.0, 300.0 } } };
    // No such key exists on the wheel of 12, so the tonality is written empty.
    drifting.key = "13A";
    // The tiny negative start must appear as 0.000 without a minus sign, and 9 is no pad number,
    // so it is written as -1.
    drifting.marks = { mark (7, -0.0001, "Start"), mark (9, 2.5, "Nine") };

    // The first track appears twice on purpose. Both entries are written with TrackID 1, and since
    // numbers follow the position in the list, the last track gets 4 and 3 is never used.
    return { untitled, accented, untitled, drifting };
}

std::vector<RekordboxPlaylist> samplePlaylists()
{
    // A slash separates folders with or without spaces round it, so "AC/DC - Song" becomes the
    // playlist "DC - Song" in a folder "AC". The file extra.m4a isn't among the sample tracks and
    // needs an entry of its own. A name with nothing left between its slashes becomes "Playlist".
    return { { "Sets / Friday", { "/Music/Artist - Song.mp3", juce::String::fromUTF8 ("/Music/Caf\xc3\xa9 & Co/Track #1+'.Wav") } },
             { " Sets/Saturday ", { "/m/x.ogg", "/m/extra.m4a" } },
             { "AC/DC - Song", { "/m/x.ogg" } },
             { " / ", {} } };
}
} // namespace

TEST (RekordboxEntries, LoopEndsFollowTheGrid)
{
    // Start and end are in seconds, the loop's length is in beats.
    struct Case
    {
        const char* what;
        tunelark::Track track;
        double start, beats, end;
    };
    // The loop's length is counted along the grid. At 128 BPM 16 beats last 7.5 s, so 10.5 becomes
    // 18. In the last case the second from 29 to 30 holds 64 / 30, about 2.13 beats; the other
    // 5.87 run at the next segment's 270 / 585 s a beat and end near 32.71. A single tempo for the
    // whole loop would miss that.
    const Case cases[]{
        { "no tempo: half a second a beat", trackWithGrid ({}, 0.0), 12.0, 4, 14.0 },
        { "128 BPM without anchors", trackWithGrid (128.0, 0.5), 10.5, 16, 18.0 },
        { "one anchor: the line through the first beat and it", trackWithGrid (120.0, 0.5, { { 8.0, 4.5 } }), 2.5, 2, 3.5 },
        { "a cue before the first beat: the first segment extended", trackWithGrid (120.0, 0.5, { { 8.0, 4.5 }, { 16.0, 8.5 } }), 0.1, 1,
          0.6 },
        { "across two anchors", trackWithGrid (128.0, 0.0, { { 64.0, 30.0 }, { 649.0, 300.0 } }), 29.0, 8,
          30.0 + (8 - 64.0 / 30.0) * 270.0 / 585.0 },
    };
    for (const auto& c : cases)
    {
        // The table is const, so the cue and its loop go into a copy.
        auto track = c.track;
        track.hotCues[1] = c.start;
        track.hotCueLoops[1] = c.beats;
        const RekordboxTrack entry (track);
        ASSERT_EQ (entry.marks.size(), 1u) << c.what;
        EXPECT_TRUE (entry.marks[0].isLoop) << c.what;
        EXPECT_NEAR (entry.marks[0].end, c.end, 1e-9) << c.what;
        EXPECT_EQ (entry.grid.has_value(), track.bpm.has_value()) << c.what;
    }
}

TEST (RekordboxEntries, CopyTheTrackWithHotCuesInPadOrderThenTheCuePoint)
{
    // Pad 5 is filled before pad 2, so the order of the marks can't come from the order of
    // assignment.
    auto track = trackWithGrid (126.0, 0.25, { { 32.0, 15.5 } });
    track.path = "/music/a b.wav";
    track.title = "Title";
    track.artist = "Artist";
    track.album = "Album";
    track.genre = "Techno";
    track.comment = "Comment";
    track.duration = 200.5;
    track.key = "8A";
    track.hotCues[5] = 40.0;
    track.hotCueNames[5] = "Drop";
    track.hotCues[2] = 20.0;
    track.hotCueNames[2] = "Build";
    track.hotCueLoops[2] = 4.0;
    track.hotCueLoops[6] = 8.0; // a loop length without a hot cue adds nothing
    track.cuePoint = 0.25;

    const RekordboxTrack entry (track);
    EXPECT_EQ (entry.path, "/music/a b.wav");
    EXPECT_EQ (entry.title, "Title");
    EXPECT_EQ (entry.artist + entry.album + entry.genre + entry.comments, "ArtistAlbumTechnoComment");
    EXPECT_EQ (entry.duration, 200.5);
    EXPECT_EQ (entry.bpm, 126.0);
    ASSERT_TRUE (entry.grid.has_value());
    EXPECT_EQ (entry.grid->bpm, 126.0);
    EXPECT_EQ (entry.grid->firstBeat, 0.25);
    EXPECT_EQ (entry.grid->anchors, track.gridAnchors) << "the edited grid, not the detected one";
    EXPECT_EQ (entry.key, "8A");

    // The cue point comes last, as a mark numbered -1 without a name, although it lies earlier in
    // the track than both hot cues.
    ASSERT_EQ (entry.marks.size(), 3u);
    EXPECT_EQ (entry.marks[0].num, 2);
    EXPECT_EQ (entry.marks[0].name, "Build");
    EXPECT_TRUE (entry.marks[0].isLoop);
    EXPECT_EQ (entry.marks[1].num, 5);
    EXPECT_EQ (entry.marks[1].start, 40.0);
    EXPECT_FALSE (entry.marks[1].isLoop);
    EXPECT_EQ (entry.marks[2].num, -1);
    EXPECT_EQ (entry.marks[2].start, 0.25);
    EXPECT_TRUE (entry.marks[2].name.isEmpty());
    EXPECT_FALSE (entry.marks[2].isLoop);

    // The first beat and the anchors are still set here; taking away the tempo alone must be
    // enough to leave out the grid.
    track.key = {};
    track.bpm.reset();
    const RekordboxTrack plain (track);
    EXPECT_TRUE (plain.key.isEmpty());
    EXPECT_FALSE (plain.bpm.has_value() || plain.grid.has_value());
}

// The whole document, byte for byte: the attribute order, the wrap of
// attributes once a line passes 60 characters, numbers, kinds, locations,
// tempo markers, marks, shared TrackIDs, the bare entry of a playlist-only
// path, and the folder tree with its counts.
TEST (RekordboxXmlWriter, WritesTheGoldenDocument)
{
    // Some values to trace: 215.5 s round up to 216, key "8a" becomes "Am", and 13A leaves the
    // tonality empty. Entries counts five: the four sample tracks, with the repeated one counted
    // twice, and the path found only in a playlist. Playlist keys are TrackIDs, so they have to
    // agree with the numbers above them.
    const juce::String golden (R"(<?xml version="1.0" encoding="UTF-8"?>

<DJ_PLAYLISTS Version="1.0.0">
  <PRODUCT Name="Tunelark" Version="1.0" Company="Tunelark"/>
  <COLLECTION Entries="5">
    <TRACK TrackID="1" Name="Artist - Song" Artist="" Album="" Genre=""
           Kind="MP3 File" TotalTime="216" AverageBpm="127.50" Comments=""
           Location="file://localhost/Music/Artist%20-%20Song.mp3" Tonality="Am">
      <POSITION_MARK Name="Drop" Type="0" Start="12.346" Num="3"/>
      <POSITION_MARK Name="Loop" Type="4" Start="4.000" End="8.000" Num="0"/>
      <POSITION_MARK Name="" Type="0" Start="1.000" Num="-1"/>
    </TRACK>
    <TRACK TrackID="2" Name="Track &lt;1&gt;" Artist="A &quot;B&quot;" Album="LP"
           Genre="House" Kind="WAV File" TotalTime="180" AverageBpm="128.00"
           Comments="tab&#9;here" Location="file://localhost/Music/Caf%C3%A9%20%26%20Co/Track%20%231%2B%27.Wav"
           Tonality="E">
      <TEMPO Inizio="0.050" Bpm="128.000" Metro="4/4" Battito="1"/>
    </TRACK>
    <TRACK TrackID="1" Name="Artist - Song" Artist="" Album="" Genre=""
           Kind="MP3 File" TotalTime="216" AverageBpm="127.50" Comments=""
           Location="file://localhost/Music/Artist%20-%20Song.mp3" Tonality="Am">
      <POSITION_MARK Name="Drop" Type="0" Start="12.346" Num="3"/>
      <POSITION_MARK Name="Loop" Type="4" Start="4.000" End="8.000" Num="0"/>
      <POSITION_MARK Name="" Type="0" Start="1.000" Num="-1"/>
    </TRACK>
    <TRACK TrackID="4" Name="Drift" Artist="" Album="" Genre="" Kind="OGG File"
           TotalTime="300" AverageBpm="129.00" Comments="" Location="file://localhost/m/x.ogg"
           Tonality="">
      <TEMPO Inizio="0.000" Bpm="128.000" Metro="4/4" Battito="1"/>
      <TEMPO Inizio="30.000" Bpm="130.000" Metro="4/4" Battito="1"/>
      <POSITION_MARK Name="Start" Type="0" Start="0.000" Num="7"/>
      <POSITION_MARK Name="Nine" Type="0" Start="2.500" Num="-1"/>
    </TRACK>
    <TRACK TrackID="5" Name="extra" Artist="" Album="" Genre="" Kind="M4A File"
           TotalTime="0" AverageBpm="0.00" Comments="" Location="file://localhost/m/extra.m4a"
           Tonality=""/>
  </COLLECTION>
  <PLAYLISTS>
    <NODE Type="0" Name="ROOT" Count="3">
      <NODE Type="0" Name="Sets" Count="2">
        <NODE Name="Friday" Type="1" KeyType="0" Entries="2">
          <TRACK Key="1"/>
          <TRACK Key="2"/>
        </NODE>
        <NODE Name="Saturday" Type="1" KeyType="0" Entries="2">
          <TRACK Key="4"/>
          <TRACK Key="5"/>
        </NODE>
      </NODE>
      <NODE Type="0" Name="AC" Count="1">
        <NODE Name="DC - Song" Type="1" KeyType="0" Entries="1">
          <TRACK Key="4"/>
        </NODE>
      </NODE>
      <NODE Name="Playlist" Type="1" KeyType="0" Entries="0"/>
    </NODE>
  </PLAYLISTS>
</DJ_PLAYLISTS>)");
    // The raw string has bare line feeds, while the document uses CRLF throughout and also ends
    // with one.
    EXPECT_EQ (writeRekordboxXml (sampleTracks(), samplePlaylists()), golden.replace ("\n", "\r\n") + "\r\n");

    // With nothing to export both sections are still there, with counts of zero, and elements
    // without children close themselves.
    const juce::String empty (R"(<?xml version="1.0" encoding="UTF-8"?>

<DJ_PLAYLISTS Version="1.0.0">
  <PRODUCT Name="Tunelark" Version="1.0" Company="Tunelark"/>
  <COLLECTION Entries="0"/>
  <PLAYLISTS>
    <NODE Type="0" Name="ROOT" Count="0"/>
  </PLAYLISTS>
</DJ_PLAYLISTS>)");
    EXPECT_EQ (writeRekordboxXml ({}, {}), empty.replace ("\n", "\r\n") + "\r\n");
}

TEST (RekordboxXmlWriter, ReadsBackThroughTheImport)
{
    testsupport::TempFolder temp;
    const auto file = temp.file ("collection.xml");
    // Written as UTF-8 without a byte order mark. The last argument makes JUCE use bare line
    // feeds, so the import here sees other line ends than the writer's.
    ASSERT_TRUE (file.replaceWithText (writeRekordboxXml (sampleTracks(), samplePlaylists()), false, false, "\n"));
    // This extra check for well-formed XML runs only where the tool is installed; the rest of the
    // test doesn't depend on it.
    if (testsupport::haveProgram ("xmllint"))
    {
        juce::String output;
        EXPECT_TRUE (testsupport::runProgram ({ "xmllint", "--noout", file.getFullPathName() }, &output)) << output;
    }

    const auto back = readRekordboxXml (file);
    ASSERT_TRUE (back.error.isEmpty()) << back.error;
    const auto written = sampleTracks();
    ASSERT_EQ (back.tracks.size(), 5u);
    // Runs over the four sample tracks only. The fifth entry read back is the bare one for the
    // playlist-only file.
    for (size_t i = 0; i < written.size(); ++i)
    {
        EXPECT_EQ (back.tracks[i].path, written[i].path);
        // Only the key that doesn't exist gets lost on the way.
        EXPECT_EQ (back.tracks[i].key.isEmpty(), written[i].key == "13A") << i;
    }
    // The import gets the file name as a real title, so an empty title doesn't survive the round
    // trip.
    EXPECT_EQ (back.tracks[0].title, "Artist - Song");
    EXPECT_EQ (back.tracks[1].title, "Track <1>");
    EXPECT_EQ (back.tracks[1].artist, "A \"B\"");
    EXPECT_EQ (back.tracks[1].comments, "tab\there");
    // The key went in as "8a", was written as "Am" and comes back in the usual spelling.
    EXPECT_EQ (back.tracks[0].key, "8A");
    EXPECT_EQ (back.tracks[1].key, "12B");

    // The drifting grid comes back with its anchors.
    const auto& drift = back.tracks[3];
    ASSERT_TRUE (drift.grid.has_value());
    EXPECT_NEAR (drift.grid->firstBeat, 0.0, 1e-9);
    // Only two tempo entries are written, at 0 s and 30 s. The import makes the second anchor
    // itself from the total time: 270 s at 130 BPM are 585 beats, so beat 649 at 300 s.
    ASSERT_EQ (drift.grid->anchors.size(), 2u);
    EXPECT_NEAR (drift.grid->anchors[0].first, 64, 1e-9);
    EXPECT_NEAR (drift.grid->anchors[0].second, 30, 1e-6);
    EXPECT_NEAR (drift.grid->anchors[1].first, 649, 1e-9);
    EXPECT_NEAR (drift.grid->anchors[1].second, 300, 1e-3);
    EXPECT_EQ (drift.bpm, 129.0);
    ASSERT_TRUE (back.tracks[1].grid.has_value());
    EXPECT_NEAR (back.tracks[1].grid->firstBeat, 0.05, 1e-9);
    EXPECT_EQ (back.tracks[1].grid->bpm, 128.0);

    // Cues, loops and the memory cue.
    const auto& marks = back.tracks[0].marks;
    ASSERT_EQ (marks.size(), 3u);
    EXPECT_EQ (marks[0].num, 3);
    EXPECT_EQ (marks[0].name, "Drop");
    EXPECT_NEAR (marks[0].start, 12.346, 1e-9);
    EXPECT_FALSE (marks[0].isLoop);
    EXPECT_TRUE (marks[1].isLoop);
    EXPECT_EQ (marks[1].end, 8.0);
    EXPECT_EQ (marks[2].num, -1);

    // Each playlist becomes one line of text, so that a single comparison covers names, paths and
    // order.
    juce::StringArray playlists;
    for (const auto& playlist : back.playlists)
        playlists.add (playlist.name + ": " + playlist.paths.joinIntoString (", "));
    // The names come back in a tidied form, with " / " between the parts and no outer spaces.
    const juce::StringArray expected{ "Sets / Friday: /Music/Artist - Song.mp3, " + written[1].path,
                                      "Sets / Saturday: /m/x.ogg, /m/extra.m4a", "AC / DC - Song: /m/x.ogg", "Playlist: " };
    EXPECT_EQ (playlists, expected);
}

// A tag holding a control character would otherwise become a character
// reference that XML 1.0 forbids, and rekordbox would refuse the whole file.
TEST (RekordboxXmlWriter, LeavesOutCharactersAnXmlDocumentCantHold)
{
    RekordboxTrack track;
    track.path = "/m/a.wav";
    // The character is added through charToString because in a literal the "B" would be read as
    // part of the hex escape. The artist below also holds a tab, which XML allows and which must
    // survive as a reference.
    track.title = juce::String ("A") + juce::String::charToString (1) + "B";
    track.artist = juce::String ("C") + juce::String::charToString (0x1b) + "D\tE";
    const auto text = writeRekordboxXml ({ track }, { { juce::String ("List") + juce::String::charToString (2), { "/m/a.wav" } } });
    EXPECT_TRUE (text.contains ("Name=\"AB\"")) << text;
    EXPECT_TRUE (text.contains ("Artist=\"CD&#9;E\"")) << text;
    // 27 is the decimal form of 0x1b.
    EXPECT_FALSE (text.contains ("&#1;") || text.contains ("&#27;") || text.contains ("&#2;")) << text;

    testsupport::TempFolder temp;
    const auto file = temp.file ("collection.xml");
    ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
    if (testsupport::haveProgram ("xmllint"))
    {
        juce::String output;
        EXPECT_TRUE (testsupport::runProgram ({ "xmllint", "--noout", file.getFullPathName() }, &output)) << output;
    }
    const auto back = readRekordboxXml (file);
    ASSERT_EQ (back.tracks.size(), 1u);
    EXPECT_EQ (back.tracks[0].title, "AB");
    ASSERT_EQ (back.playlists.size(), 1u);
    EXPECT_EQ (back.playlists[0].name, "List");
}

// Numbers that aren't finite would be written as "inf" or "nan", which no
// reader takes for a number.
TEST (RekordboxXmlWriter, NumbersThatArentFiniteAreWrittenAsZero)
{
    RekordboxTrack track;
    track.path = "/m/a.wav";
    track.duration = std::numeric_limits<double>::quiet_NaN();
    track.bpm = std::numeric_limits<double>::infinity();
    // A loop, so that both the start and the end are written with a value that isn't finite.
    RekordboxMark bad;
    bad.num = 0;
    bad.start = std::numeric_limits<double>::quiet_NaN();
    bad.isLoop = true;
    bad.end = -std::numeric_limits<double>::infinity();
    track.marks = { bad };
    const auto text = writeRekordboxXml ({ track }, {});
    EXPECT_TRUE (text.contains ("TotalTime=\"0\"")) << text;
    EXPECT_TRUE (text.contains ("AverageBpm=\"0.00\"")) << text;
    EXPECT_TRUE (text.contains ("Start=\"0.000\" End=\"0.000\"")) << text;
    // Searches the whole document, which works because neither the path nor the element and
    // attribute names contain these letters in a row.
    EXPECT_FALSE (text.containsIgnoreCase ("inf") || text.containsIgnoreCase ("nan")) << text;
}

// The tempo entries of a grid the analysis bent say tempos near the one the
// track shows, not those of a path the beat tracker wandered off on.
TEST (RekordboxXmlWriter, AnAnalysedGridWritesTempoEntriesThatAgreeWithTheShownTempo)
{
    using namespace analysisfixtures;
    const auto kicks = jumpBeats (120, 126, 75, 0.5, 150);
    const auto samples = drumTrack (
        kicks,
        [] (int) {
            return std::vector<Hit>{ { 0, Drum::kick, 0.9f }, { 0.5, Drum::hat, 0.5f } };
        },
        151);
    // The bands are filled in while the envelope is computed, and the detection needs both, so the
    // order of these calls matters.
    tunelark::OnsetBands bands;
    const auto envelope = tunelark::onsetEnvelope (samples, {}, &bands);
    const auto detected = tunelark::detectGrid (envelope, bands, rate);
    ASSERT_TRUE (detected.has_value());
    const auto grid = *detected;
    // A grid without anchors has a single tempo, and the checks on the entries below would then
    // show nothing.
    ASSERT_FALSE (grid.anchors.empty());

    const auto xml = juce::parseXML (writeRekordboxXml ({ RekordboxTrack (trackWithGrid (grid.bpm, grid.firstBeat, grid.anchors)) }, {}));
    ASSERT_NE (xml, nullptr);
    const auto* track = xml->getChildByName ("COLLECTION")->getChildByName ("TRACK");
    ASSERT_NE (track, nullptr);
    const auto shown = track->getDoubleAttribute ("AverageBpm");
    // AverageBpm has two decimals, so rounding can move it by up to 0.005.
    EXPECT_NEAR (shown, grid.bpm, 0.005);
    int entries = 0;
    for (auto* tempo : track->getChildWithTagNameIterator ("TEMPO"))
    {
        ++entries;
        const auto bpm = tempo->getDoubleAttribute ("Bpm");
        // Together these allow 117.6 to 128.52 BPM, two percent beyond the two tempos of the
        // signal; the last check also keeps each entry within six percent of the shown tempo.
        EXPECT_GT (bpm, 120 * 0.98) << tempo->toString();
        EXPECT_LT (bpm, 126 * 1.02) << tempo->toString();
        EXPECT_NEAR (bpm / shown, 1.0, 0.06) << tempo->toString();
    }
    // One entry would mean that the tempo change was lost.
    EXPECT_GE (entries, 2);
}

// Tempo entries follow the grid as it places beats, so the bars rekordbox
// draws are the bars shown here: an anchor the grid passes over gives no
// entry, a first anchor on beat 0 takes the tempo after it, and each entry's
// beat in the bar is the grid's own count where it starts. Read back, the
// entries put every beat where the grid does.
TEST (RekordboxXmlWriter, TempoEntriesFollowTheGridsOwnBeatsAndBars)
{
    // The position is in seconds, and the beat counts from 1 within a bar of four.
    struct Entry
    {
        double position, bpm;
        int beat;
    };
    struct Case
    {
        const char* name;
        BeatGrid grid;
        std::vector<Entry> expected;
    };
    // An entry's tempo comes from the two anchors round it: beats 16 to 80 in 30 s are 64 beats,
    // or 128 BPM. Its beat is the remainder by four plus one, so an anchor on beat 10 gives 3.
    // With the out-of-order anchor passed over, beats 8 to 16 take 5 s, which is 96 BPM. The last
    // of several anchors only ends its segment and gets no entry of its own.
    const Case cases[]{
        { "a tempo change on a downbeat", { 120, 0.0, { { 16, 8.0 }, { 80, 38.0 } } }, { { 0, 120, 1 }, { 8, 128, 1 } } },
        { "a tempo change on the third beat", { 120, 0.0, { { 10, 5.0 }, { 74, 35.0 } } }, { { 0, 120, 1 }, { 5, 128, 3 } } },
        { "an anchor out of order is passed over",
          { 120, 0.0, { { 8, 4.0 }, { 6, 5.0 }, { 16, 9.0 }, { 24, 13.0 } } },
          { { 0, 120, 1 }, { 4, 96, 1 }, { 9, 120, 1 } } },
        { "an anchor at the time of the one before is passed over",
          { 120, 0.0, { { 8, 4.0 }, { 9, 4.0 }, { 16, 7.75 } } },
          { { 0, 120, 1 }, { 4, 128, 1 } } },
        { "a lone anchor on beat 0 moves the first beat", { 120, 0.5, { { 0, 2.0 } } }, { { 2.0, 120, 1 } } },
        { "a first anchor on beat 0 takes the tempo after it", { 120, 0.5, { { 0, 2.0 }, { 8, 6.0 }, { 16, 9.75 } } },
          { { 2.0, 120, 1 }, { 6.0, 128, 1 } } },
    };
    for (const auto& c : cases)
    {
        RekordboxTrack entry;
        entry.path = "/m/t.wav";
        // The import needs a total time to place the anchor that closes the last tempo.
        entry.duration = 60;
        entry.grid = c.grid;
        const auto xml = juce::parseXML (writeRekordboxXml ({ entry }, {}));
        ASSERT_NE (xml, nullptr) << c.name;
        std::vector<Entry> written;
        for (auto* tempo : xml->getChildByName ("COLLECTION")->getChildByName ("TRACK")->getChildWithTagNameIterator ("TEMPO"))
            written.push_back (
                { tempo->getDoubleAttribute ("Inizio"), tempo->getDoubleAttribute ("Bpm"), tempo->getIntAttribute ("Battito") });
        ASSERT_EQ (written.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < written.size(); ++i)
        {
            // Half of the third decimal, the most that rounding in the document can change.
            EXPECT_NEAR (written[i].position, c.expected[i].position, 0.0005) << c.name << " entry " << i;
            EXPECT_NEAR (written[i].bpm, c.expected[i].bpm, 0.0005) << c.name << " entry " << i;
            EXPECT_EQ (written[i].beat, c.expected[i].beat) << c.name << " entry " << i;
        }

        // The import of the same text: beats where the grid has them, and
        // its downbeats where the grid's bars start.
        const auto back = readRekordboxXmlText (writeRekordboxXml ({ entry }, {}));
        ASSERT_EQ (back.tracks.size(), 1u) << c.name;
        ASSERT_TRUE (back.tracks[0].grid.has_value()) << c.name;
        const auto& grid = *back.tracks[0].grid;
        // The beat of the original grid on which the imported one starts, rounded because written
        // positions are. A multiple of four means that the bars of both begin on the same beats.
        const auto shift = std::round (c.grid.beatAt (grid.firstBeat));
        EXPECT_EQ ((long long) shift % 4, 0) << c.name << ": the first downbeat read back is one of the grid's";
        // The tempo changes in the table come at beat 16 at the latest, so 40 beats cover both
        // sides of each, and also the stretch after the last change.
        for (double beat = 0; beat < 40; beat += 1)
            EXPECT_NEAR (grid.timeAt (beat), c.grid.timeAt (beat + shift), 0.002) << c.name << " beat " << beat;
    }
}
