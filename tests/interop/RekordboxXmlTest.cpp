/*
 * Checks the import of rekordbox XML: which documents are refused, and how tracks, keys, tempo
 * markers, cue marks and playlists are read. Small documents are put together as text and given to
 * the reader, mostly through a helper that wraps collection and playlist elements in a complete
 * document. A second helper puts one track into that document and returns it as read, for the
 * tests of tempo markers and marks. Only the end of the rejection test reads from real files.
 */
#include "interop/RekordboxXml.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tunelark::Interop;

namespace
{
// The texts go in unescaped, so callers must pass well-formed elements.
juce::String document (const juce::String& collection, const juce::String& playlists = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\"><PRODUCT Name=\"rekordbox\"/>"
           "<COLLECTION>" +
           collection + "</COLLECTION><PLAYLISTS>" + playlists + "</PLAYLISTS></DJ_PLAYLISTS>";
}

// One track at /m/a.mp3 with these TEMPO elements and attributes.
RekordboxTrack trackWith (const juce::String& children, const juce::String& attributes = {})
{
    const auto collection =
        readRekordboxXmlText (document ("<TRACK TrackID=\"1\" Location=\"file:///m/a.mp3\" " + attributes + ">" + children + "</TRACK>"));
    EXPECT_TRUE (collection.error.isEmpty());
    EXPECT_EQ (collection.tracks.size(), 1u);
    // The checks above don't stop the helper, because a fatal gtest assertion can't be used in a
    // function that returns a value. With no track read, an empty one is returned so that the
    // calling test goes on to fail by its own checks.
    return collection.tracks.empty() ? RekordboxTrack{} : collection.tracks[0];
}
} // namespace

TEST (RekordboxXml, RejectsWhatIsNoRekordboxDocument)
{
    // The character references lie outside what XML allows: 1114112 is 0x110000, one past the last
    // Unicode code point, D800 is half of a surrogate pair, and zero is no XML character.
    const char* const texts[]{
        "",
        "not xml at all",
        "<html><body>x</body></html>",
        "<DJ_PLAYLISTS><COLLECTION>",              // cut short
        "<DJ_PLAYLISTS a=b></DJ_PLAYLISTS>",       // an unquoted attribute
        "<DJ_PLAYLISTS>x<?pi y?>z</DJ_PLAYLISTS>", // an instruction inside the root
        "<DJ_PLAYLISTS a=\"&#1114112;\"/>",        // no such character
        "<DJ_PLAYLISTS a=\"&#xD800;\"/>",
        "<DJ_PLAYLISTS>&#0;</DJ_PLAYLISTS>",
        "<!DOCTYPE DJ_PLAYLISTS [<!ENTITY x \"xx\">]><DJ_PLAYLISTS/>", // a DTD, which could expand or name files
    };
    for (const auto* text : texts)
    {
        const auto collection = readRekordboxXmlText (text);
        EXPECT_EQ (collection.error, "Not a rekordbox XML file") << text;
        EXPECT_TRUE (collection.tracks.empty() && collection.playlists.empty()) << text;
    }

    // Deeper than any library is refused before JUCE's recursive parser sees it.
    const auto nest = [] (int depth)
    {
        // The root is a level of its own, so depth - 1 elements inside it make the wanted depth.
        return "<DJ_PLAYLISTS>" + juce::String::repeatedString ("<a>", depth - 1) + juce::String::repeatedString ("</a>", depth - 1) +
               "</DJ_PLAYLISTS>";
    };
    // The limit is inclusive: a document of exactly maxXmlDepth levels is read, and one level more
    // is refused.
    EXPECT_EQ (plainXmlDepth (nest (maxXmlDepth)), maxXmlDepth);
    EXPECT_TRUE (readRekordboxXmlText (nest (maxXmlDepth)).error.isEmpty());
    EXPECT_EQ (readRekordboxXmlText (nest (maxXmlDepth + 1)).error, "Not a rekordbox XML file");

    EXPECT_TRUE (readRekordboxXmlText ("<dj_playlists/>").error.isEmpty()) << "element names ignore case";
    // Hexadecimal and decimal references both work, also for a character beyond U+FFFF, and a
    // location that is a plain path is taken without a URL scheme.
    EXPECT_EQ (readRekordboxXmlText ("<DJ_PLAYLISTS><COLLECTION><TRACK Location=\"/&#x1F3B5;&#233;.mp3\"/></COLLECTION></DJ_PLAYLISTS>")
                   .tracks.at (0)
                   .path,
               juce::String::fromUTF8 ("/\xf0\x9f\x8e\xb5\xc3\xa9.mp3"));

    testsupport::TempFolder temp;
    // A file that isn't there and a folder give the same error as bad content, so callers have one
    // case to handle.
    EXPECT_EQ (readRekordboxXml (temp.file ("missing.xml")).error, "Not a rekordbox XML file");
    EXPECT_EQ (readRekordboxXml (temp.folder()).error, "Not a rekordbox XML file");
    // A byte order mark is accepted, and the XML declaration may be missing.
    temp.file ("lib.xml").replaceWithText (juce::String::fromUTF8 ("\xef\xbb\xbf") +
                                           "<DJ_PLAYLISTS><COLLECTION><TRACK Location=\"file:///m/x.mp3\"/></COLLECTION></DJ_PLAYLISTS>");
    EXPECT_EQ (readRekordboxXml (temp.file ("lib.xml")).tracks.size(), 1u);
}

TEST (RekordboxXml, ReadsTracksAndTheirTexts)
{
    // The second track has no location and is dropped, so index 1 below is TrackID 3 and index 2
    // is TrackID 4. Unusable values don't cost a track its entry: a negative time becomes 0, and a
    // tempo that is no number, or is absurdly large like 1e308, is left unset. The last element is
    // in lower case and still counts.
    const auto collection = readRekordboxXmlText (document (
        "<TRACK TrackID=\"1\" Name=\"Song &amp; Dance\" Artist=\"DJ\" Album=\"LP\" Genre=\"House\" Comments=\"warm\" TotalTime=\"215\""
        " AverageBpm=\"127.50\" Tonality=\"Am\" Location=\"file://localhost/C:/My%20Music/a.mp3\"/>"
        "<TRACK TrackID=\"2\" Name=\"No location\"/>"
        "<TRACK TrackID=\"3\" Location=\"file:///home/me/caf%C3%A9.flac\" AverageBpm=\"nonsense\" TotalTime=\"-5\"/>"
        "<track TrackID=\"4\" Location=\"/plain/path.wav\" AverageBpm=\"1e308\"/>"));
    ASSERT_EQ (collection.tracks.size(), 3u);
    const auto& a = collection.tracks[0];
    EXPECT_EQ (a.path, "C:\\My Music\\a.mp3");
    EXPECT_EQ (a.title, "Song & Dance");
    // Joined so that one comparison covers four fields; a swapped or missing one changes the text.
    EXPECT_EQ (a.artist + a.album + a.genre + a.comments, "DJLPHousewarm");
    EXPECT_EQ (a.duration, 215);
    EXPECT_EQ (a.bpm, 127.5);
    EXPECT_FALSE (a.grid.has_value());
    EXPECT_EQ (a.key, "8A");
    EXPECT_EQ (collection.tracks[1].path, juce::String::fromUTF8 ("/home/me/caf\xc3\xa9.flac"));
    EXPECT_FALSE (collection.tracks[1].bpm.has_value());
    EXPECT_EQ (collection.tracks[1].duration, 0);
    EXPECT_FALSE (collection.tracks[2].bpm.has_value()) << "a tempo no track has is no tempo";
}

TEST (RekordboxXml, ReadsKeysInEveryNotation)
{
    // Three notations lead to the Camelot key: note names, Camelot itself and Open Key, which ends
    // in "m" or "d". An Open Key number moves on by 7 round a circle of 12: 1m gives 8A, and 12d
    // gives 19 - 12 = 7B. "AM" in capitals is still A minor. Numbers outside 1 to 12, even ones
    // too long for an integer, and texts with anything left over give an empty key.
    const std::pair<const char*, const char*> cases[]{
        { "Am", "8A" },
        { "A min", "8A" },
        { "am", "8A" },
        { "8A", "8A" },
        { "8a", "8A" },
        { "1m", "8A" },
        { "F#", "2B" },
        { "Gb", "2B" },
        { "7d", "2B" },
        { "Bbm", "3A" },
        { "B", "1B" },
        { "AM", "8A" },
        { "C", "8B" },
        { "E", "12B" },
        { "C#m", "12A" },
        { "Abm", "1A" },
        { "12d", "7B" },
        { " 5m ", "12A" },
        { "F\xe2\x99\xaf"
          "m",
          "11A" },
        { "E\xe2\x99\xad", "5B" },
        { "G major", "9B" },
        { "Cmaj7", "" },
        { "13A", "" },
        { "8", "" },
        { "8AB", "" },
        { "H", "" },
        { "", "" },
        { "0A", "" },
        { "99999999999999999999A", "" },
    };
    for (const auto& [tonality, camelot] : cases)
        EXPECT_EQ (camelotFromTonality (juce::String::fromUTF8 (tonality)), camelot) << tonality;
}

TEST (RekordboxXml, TempoMarkersBecomeTheBeatGrid)
{
    // firstBeat and tempo belong to the grid, trackTempo to the track itself. An anchor pairs a
    // beat number with its time in seconds.
    struct Case
    {
        const char* what;
        const char* markers;
        const char* attributes;
        double firstBeat, tempo;
        std::vector<tunelark::BeatGrid::Anchor> anchors;
        double trackTempo;
    };
    // Battito is the marker's beat in its bar, and the grid must start on a downbeat. Beat 3 at 2
    // s and 120 BPM goes two beats back to 1 s. Beat 2 at 0.05 s would land before zero, so it
    // goes three beats on. With a tempo change, 30 s at 128 BPM are 64 beats and the remaining 270
    // s at 130 BPM are 585, which puts the closing anchor at beat 649. The moved marker has 239.99
    // s left, or 479.98 beats, rounded to 480.
    const Case cases[]{
        { "one marker", "<TEMPO Inizio=\"0.05\" Bpm=\"128\" Battito=\"1\"/>", "", 0.05, 128, {}, 128 },
        { "starting on beat 2 of a bar", "<TEMPO Inizio=\"0.05\" Bpm=\"128\" Battito=\"2\"/>", "", 0.05 + 3 * 60.0 / 128, 128, {}, 128 },
        { "starting on beat 3, late enough", "<TEMPO Inizio=\"2\" Bpm=\"120\" Battito=\"3\"/>", "", 1, 120, {}, 120 },
        { "the same tempo where it belongs",
          "<TEMPO Inizio=\"0\" Bpm=\"120\" Battito=\"1\"/><TEMPO Inizio=\"60\" Bpm=\"120\" Battito=\"1\"/>",
          "TotalTime=\"300\"",
          0,
          120,
          {},
          120 },
        { "the same tempo moved",
          "<TEMPO Inizio=\"0\" Bpm=\"120\" Battito=\"1\"/><TEMPO Inizio=\"60.01\" Bpm=\"120\" Battito=\"1\"/>",
          "TotalTime=\"300\"",
          0,
          120,
          { { 120, 60.01 }, { 600, 60.01 + 480 * 0.5 } },
          120 },
        { "a tempo change, out of order",
          "<TEMPO Inizio=\"30\" Bpm=\"130\" Battito=\"1\"/><TEMPO Inizio=\"0\" Bpm=\"128\" Battito=\"1\"/><TEMPO Inizio=\"9\" Bpm=\"0\"/>",
          "TotalTime=\"300\" AverageBpm=\"129\"",
          0,
          129,
          { { 64, 30 }, { 649, 300 } },
          129 },
        { "a short tail still closes four beats on",
          "<TEMPO Inizio=\"0\" Bpm=\"120\"/><TEMPO Inizio=\"10\" Bpm=\"60\"/>",
          "TotalTime=\"10\"",
          0,
          120,
          { { 20, 10 }, { 24, 14 } },
          120 },
    };
    for (const auto& c : cases)
    {
        const auto track = trackWith (c.markers, c.attributes);
        ASSERT_TRUE (track.grid.has_value()) << c.what;
        EXPECT_NEAR (track.grid->firstBeat, c.firstBeat, 1e-9) << c.what;
        EXPECT_EQ (track.grid->bpm, c.tempo) << c.what;
        EXPECT_EQ (track.bpm, c.trackTempo) << c.what;
        ASSERT_EQ (track.grid->anchors.size(), c.anchors.size()) << c.what;
        // Beat numbers must be whole and are compared exactly; times come from divisions and get a
        // tolerance.
        for (size_t i = 0; i < c.anchors.size(); ++i)
        {
            EXPECT_EQ (track.grid->anchors[i].first, c.anchors[i].first) << c.what;
            EXPECT_NEAR (track.grid->anchors[i].second, c.anchors[i].second, 1e-9) << c.what;
        }
    }

    // Beat by beat, the grid puts every beat where the markers do: 128 BPM up
    // to 30 s, then 130 BPM to the end.
    const auto track =
        trackWith ("<TEMPO Inizio=\"0\" Bpm=\"128\"/><TEMPO Inizio=\"30\" Bpm=\"130\"/>", "TotalTime=\"300\" AverageBpm=\"129\"");
    ASSERT_TRUE (track.grid.has_value());
    // Both directions are checked, time from beat and beat from time. Beat 64 is the seam: 64 * 60
    // / 128 is exactly 30 s, so either formula gives the same time there.
    for (int beat = 0; beat <= 649; ++beat)
    {
        const auto expected = beat <= 64 ? beat * 60.0 / 128 : 30 + (beat - 64) * 60.0 / 130;
        ASSERT_NEAR (track.grid->timeAt (beat), expected, 1e-6) << beat;
        ASSERT_NEAR (track.grid->beatAt (expected), beat, 1e-6) << beat;
    }

    // Markers no tempo can come from give no grid.
    for (const auto* markers :
         { "", "<TEMPO Bpm=\"0\"/>", "<TEMPO Bpm=\"-120\"/>", "<TEMPO Inizio=\"1e300\" Bpm=\"120\"/>", "<TEMPO Bpm=\"1e300\"/>" })
        EXPECT_FALSE (trackWith (markers).grid.has_value()) << markers;
}

TEST (RekordboxXml, ReadsCuesAndLoopsInDocumentOrder)
{
    // Nine marks go in and seven come out, because types 1 and 2 are skipped. A missing type
    // counts as a cue, and the number 8 is out of range and becomes -1, a mark without a pad. Type
    // 4 without an end is a plain cue, an end on type 0 is ignored, and a start that is no number
    // becomes 0.
    const auto track = trackWith ("<POSITION_MARK Name=\"Drop\" Type=\"0\" Start=\"12.346\" Num=\"3\"/>"
                                  "<POSITION_MARK Type=\"4\" Start=\"20\" End=\"27.5\" Num=\"2\"/>"
                                  "<POSITION_MARK Type=\"1\" Start=\"1\" Num=\"1\"/>"
                                  "<POSITION_MARK Type=\"2\" Start=\"2\" Num=\"1\"/>"
                                  "<POSITION_MARK Start=\"3\" Num=\"8\"/>"
                                  "<POSITION_MARK Type=\"3\" Start=\"4\" Num=\"-1\"/>"
                                  "<POSITION_MARK Type=\"4\" Start=\"5\" Num=\"3\"/>"
                                  "<POSITION_MARK Type=\"0\" Start=\"nan\" Num=\"4\"/>"
                                  "<POSITION_MARK Type=\"0\" Start=\"6\" End=\"9\" Num=\"0\"/>");
    const struct
    {
        int num;
        double start;
        bool isLoop;
        double end;
        const char* name;
    } expected[]{ { 3, 12.346, false, 0, "Drop" }, { 2, 20, true, 27.5, "" }, { -1, 3, false, 0, "" }, { -1, 4, false, 0, "" },
                  { 3, 5, false, 0, "" },          { 4, 0, false, 0, "" },    { 0, 6, false, 0, "" } };
    ASSERT_EQ (track.marks.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& mark = track.marks[i];
        EXPECT_EQ (mark.num, expected[i].num) << i;
        EXPECT_EQ (mark.start, expected[i].start) << i;
        EXPECT_EQ (mark.isLoop, expected[i].isLoop) << i;
        // The end has a meaning only for loops, so it isn't compared for cues.
        if (mark.isLoop)
        {
            EXPECT_EQ (mark.end, expected[i].end) << i;
        }
        EXPECT_EQ (mark.name, expected[i].name) << i;
    }
}

TEST (RekordboxXml, PlaylistsKeepTheirFoldersAndFiles)
{
    // ROOT is left out of the names, a node without a type counts as a folder, an empty folder
    // gives no playlist, and a playlist inside a playlist is ignored. Key 9 matches no track and
    // is skipped, while the repeated key 1 stays twice. With KeyType 1 the key is the location
    // itself, which needn't be in the collection.
    const auto collection = readRekordboxXmlText (
        document ("<TRACK TrackID=\"1\" Location=\"file:///m/a.mp3\"/><TRACK TrackID=\"2\" Location=\"file:///m/b.mp3\"/>"
                  "<TRACK TrackID=\"3\"/><TRACK TrackID=\"2\" Location=\"file:///m/b2.mp3\"/>",
                  "<NODE Type=\"0\" Name=\"ROOT\">"
                  "<NODE Type=\"0\" Name=\"Gigs\"><NODE Name=\"2024\"><NODE Type=\"1\" Name=\"Club\" KeyType=\"0\">"
                  "<TRACK Key=\"1\"/><TRACK Key=\"3\"/><TRACK Key=\"2\"/><TRACK Key=\"1\"/><TRACK Key=\"9\"/>"
                  "<NODE Type=\"1\" Name=\"Inside a playlist\"/></NODE></NODE><NODE Type=\"0\" Name=\"Empty folder\"/></NODE>"
                  "<NODE Type=\"1\" Name=\"By location\" KeyType=\"1\"><TRACK Key=\"file:///elsewhere/x%20y.wav\"/></NODE>"
                  "<NODE Type=\"1\" Name=\"Nothing\"/>"
                  "</NODE>"));
    // Only the track without a location is missing: both tracks with TrackID 2 stay in the
    // collection, although playlists can reach just the later one.
    ASSERT_EQ (collection.tracks.size(), 3u);
    ASSERT_EQ (collection.playlists.size(), 3u);
    EXPECT_EQ (collection.playlists[0].name, "Gigs / 2024 / Club");
    EXPECT_EQ (collection.playlists[0].paths, juce::StringArray ({ "/m/a.mp3", "/m/b2.mp3", "/m/a.mp3" }))
        << "a track without location is dropped with its entries; a later TrackID wins";
    EXPECT_EQ (collection.playlists[1].name, "By location");
    EXPECT_EQ (collection.playlists[1].paths, juce::StringArray ({ "/elsewhere/x y.wav" }));
    EXPECT_EQ (collection.playlists[2].name, "Nothing");
    EXPECT_TRUE (collection.playlists[2].paths.isEmpty());
}
