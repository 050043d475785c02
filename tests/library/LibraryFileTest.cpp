/*
 * Checks how tracks and mixes become the text of library.json and come back from it, down to
 * single bytes, and what the reader makes of text that is odd, cut short or spoilt. Filled-in
 * sample records go through one of two writers (libraryToVar with the framework's JSON, or
 * libraryToText) and one of two readers (readLibraryText or readLibraryTextByFramework), and
 * field-by-field helpers compare the results. The framework's pair serves as the yardstick for the
 * direct pair. Tests that write times fix the time zone first, because the stored text carries the
 * local offset.
 */
#include "library/LibraryFile.h"
#include "app/SmartCrate.h"
#include "library/Library.h"
#include "library/LibraryFileRules.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <ctime>
#include <functional>

using namespace testsupport;
using namespace tunelark;

namespace
{
// A fixed local time zone for the scope. A POSIX rule needs no zone database:
// Central European time, with daylight saving from the last Sunday of March.
class ScopedTimeZone
{
public:
    // Changing TZ alone isn't enough: tzset() makes the C library read it again, so it runs in the
    // body, after env has been set up. In a POSIX rule the sign is turned round, so CET-1 is one
    // hour ahead of UTC; M3.5.0 is the last Sunday of March, and the /3 puts the change in October
    // at 03:00.
    explicit ScopedTimeZone (const char* zone = "CET-1CEST,M3.5.0,M10.5.0/3") : env ("TZ", zone) { tzset(); }

private:
    // Holds no data and exists for its destructor. A tzset() in ScopedTimeZone's own destructor
    // would run before the members are destroyed, while TZ still names the scope's zone, and the C
    // library would keep that zone for the tests that follow.
    struct Reread
    {
        ~Reread() { tzset(); }
    };
    // Members are destroyed in the reverse of their declaration, so this one has to stay above
    // env. Swapped, tzset() would run before TZ is put back.
    Reread reread; // destroyed last, once the old zone is back
    ScopedEnv env;
};

// Months count from 1 here and from 0 in juce::Time, so March is passed as 3 and handed on as 2.
// The last argument asks for local time, so the same numbers give another instant in another zone:
// build the ScopedTimeZone before calling this.
juce::Time localTime (int year, int month, int day, int hours, int minutes, int seconds, int ms)
{
    return juce::Time (year, month - 1, day, hours, minutes, seconds, ms, true);
}

// Keeps the points just as given, unsorted and unclamped, so an expected curve states the exact
// order and values the reader must arrive at.
GainCurve curve (std::vector<GainCurve::Point> points)
{
    GainCurve c;
    c.points = std::move (points);
    return c;
}

// Every field away from its default, so a field the writer or reader drops shows.
Track fullTrack()
{
    // stemProgress and stemCount are left at their defaults on purpose of the comparison: they
    // aren't stored, so any other value would be lost on the way and expectSameTrack would fail.
    Track t;
    t.id = "6F1C2A9E-3B7D-4C55-8E21-0A9B7C6D5E4F";
    // The title mixes quotes, which need escaping, with characters of two, three and four bytes in
    // UTF-8; the artist below adds a backslash.
    t.title = juce::String::fromUTF8 ("Night \"Drive\" \xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5 \xe4\xb8\xad"); // an emoji lies beyond 16 bits
    t.artist = "Ana\\B";
    t.path = "/music/night drive.flac";
    t.duration = 245.123456789;
    t.bpm = 127.98765;
    t.firstBeat = 0.123;
    t.detectedFirstBeat = 0.125;
    t.gridAnchors = { { 0, 0.123 }, { 64, 30.1 }, { 128.5, 60.25 } };
    t.detectedAnchors = { { 32, 15.0 } };
    t.importedGrid = true;
    t.importedKey = true;
    t.vocalPresence = 0.42;
    // The gaps matter as much as the values: a slot is known by its place in the list, so an empty
    // one has to come back empty without moving the 16.0 out of the eighth slot.
    t.hotCueLoops = { 4.0, std::nullopt, 0.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 16.0 };
    t.cuePoint = 1.75;
    t.key = "11B";
    t.rating = 4;
    t.energy = 0.83;
    // Both states here are ones the file keeps. With analysing or splitting the track would come
    // back as pending or notSplit, and the round trip would not compare equal.
    t.analysis = AnalysisState::failed;
    t.stemStatus = StemStatus::ready;
    // The value ends in 123 milliseconds, so a time that is cut to whole seconds on the way shows
    // up.
    t.addedAt = juce::Time (1709251200123);
    t.album = "Album";
    t.albumArtist = "Album Artist";
    t.label = "Label";
    t.isrc = "USRC17607839";
    t.genre = "House";
    t.composer = "Composer";
    t.comment = "line one\nline two\ttab";
    t.year = 2019;
    t.license = "CC BY 4.0";
    t.sourceURL = "https://example.org/track.mp3";
    t.storeId = "store-77";
    t.hotCues = { 1.0, std::nullopt, 30.5, std::nullopt, std::nullopt, 99.0, std::nullopt, 120.25 };
    t.hotCueNames = { "Intro", "", "Drop", "", "", "", "", "Outro" };
    t.fileSize = 21474836480; // beyond an int
    t.fileModified = 1709251200123;
    return t;
}

// The first entry has its fields set and the second has little more than its id and track, so one
// mix covers both stored values and defaults. The second entry names a track that the libraries in
// these tests don't hold; the reader must keep such an entry as it is.
Mix fullMix()
{
    Mix m;
    m.id = "A1B2C3D4-0000-4000-8000-000000000001";
    m.name = "Friday set";
    m.masterBPM = 126.5;
    m.followTempo = true;
    m.createdAt = juce::Time (1700000000999);

    MixEntry e;
    e.id = "E-1";
    e.track = "6F1C2A9E-3B7D-4C55-8E21-0A9B7C6D5E4F";
    // Six bars differ from the four that echoOut brings by itself, so a reader that ignored the
    // stored length and took the preset's would be noticed.
    e.transition = TransitionSpec (TransitionSpec::echoOut, 6, TransitionSpec::hold);
    e.transition.outgoing[StemKind::guitar] = curve ({ { 0, 1 }, { 0.3, 0.2 }, { 1, 0 } });
    e.transition.isCustom = true;
    e.offsetBars = -3;
    // A stored gain of 0.0 has to stay in the map. Dropping piano because its value is zero would
    // make the maps differ.
    e.stemGains = { { StemKind::vocals, 0.75 }, { StemKind::piano, 0.0 } };
    e.stemAutomation[StemKind::drums] = curve ({ { 0, 0.5 }, { 8, 1 } });
    e.automation[filterLane] = curve ({ { 2, 0.25 } });
    e.automation[crushLane] = curve ({ { 0, 0 }, { 4, 0.6 } });
    e.cueIn = 12.5;
    e.cueOut = 200.75;
    e.joined = true;

    MixEntry second;
    second.id = "E-2";
    second.track = "other-track";
    m.entries = { e, second };
    return m;
}

// Uses EXPECT rather than ASSERT, so one run names each differing field. Doubles are compared
// exactly, without a tolerance. A field added to Track needs a line here as well, or neither the
// round trips nor the comparisons of the two readers would notice that it is lost.
void expectSameTrack (const Track& a, const Track& b)
{
    EXPECT_EQ (a.id, b.id);
    EXPECT_EQ (a.title, b.title);
    EXPECT_EQ (a.artist, b.artist);
    EXPECT_EQ (a.path, b.path);
    EXPECT_EQ (a.duration, b.duration);
    EXPECT_EQ (a.bpm, b.bpm);
    EXPECT_EQ (a.firstBeat, b.firstBeat);
    EXPECT_EQ (a.detectedFirstBeat, b.detectedFirstBeat);
    EXPECT_EQ (a.gridAnchors, b.gridAnchors);
    EXPECT_EQ (a.detectedAnchors, b.detectedAnchors);
    EXPECT_EQ (a.importedGrid, b.importedGrid);
    EXPECT_EQ (a.importedKey, b.importedKey);
    EXPECT_EQ (a.vocalPresence, b.vocalPresence);
    EXPECT_EQ (a.hotCueLoops, b.hotCueLoops);
    EXPECT_EQ (a.cuePoint, b.cuePoint);
    EXPECT_EQ (a.key, b.key);
    EXPECT_EQ (a.rating, b.rating);
    EXPECT_EQ (a.energy, b.energy);
    EXPECT_EQ (a.analysis, b.analysis);
    EXPECT_EQ (a.stemStatus, b.stemStatus);
    // These two aren't stored, so after reading they should hold the defaults on both sides. The
    // check fails if a reader starts to fill them in.
    EXPECT_EQ (a.stemProgress, b.stemProgress);
    EXPECT_EQ (a.stemCount, b.stemCount);
    EXPECT_EQ (a.addedAt, b.addedAt);
    EXPECT_EQ (a.album, b.album);
    EXPECT_EQ (a.albumArtist, b.albumArtist);
    EXPECT_EQ (a.label, b.label);
    EXPECT_EQ (a.isrc, b.isrc);
    EXPECT_EQ (a.genre, b.genre);
    EXPECT_EQ (a.composer, b.composer);
    EXPECT_EQ (a.comment, b.comment);
    EXPECT_EQ (a.year, b.year);
    EXPECT_EQ (a.license, b.license);
    EXPECT_EQ (a.sourceURL, b.sourceURL);
    EXPECT_EQ (a.storeId, b.storeId);
    EXPECT_EQ (a.hotCues, b.hotCues);
    EXPECT_EQ (a.hotCueNames, b.hotCueNames);
    EXPECT_EQ (a.fileSize, b.fileSize);
    EXPECT_EQ (a.fileModified, b.fileModified);
}

void expectSameTransition (const TransitionSpec& a, const TransitionSpec& b)
{
    EXPECT_EQ (a.preset, b.preset);
    EXPECT_EQ (a.bars, b.bars);
    EXPECT_EQ (a.tempoMode, b.tempoMode);
    EXPECT_EQ (a.outgoing, b.outgoing);
    EXPECT_EQ (a.incoming, b.incoming);
    EXPECT_EQ (a.isCustom, b.isCustom);
}

// Entries are compared in order, by index, so a mix whose entries came back rearranged doesn't
// pass.
void expectSameMix (const Mix& a, const Mix& b)
{
    EXPECT_EQ (a.id, b.id);
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.masterBPM, b.masterBPM);
    EXPECT_EQ (a.followTempo, b.followTempo);
    EXPECT_EQ (a.createdAt, b.createdAt);
    // Fatal, because the loop indexes both lists by the length of the first. It leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ (a.entries.size(), b.entries.size());
    for (size_t i = 0; i < a.entries.size(); ++i)
    {
        const auto& x = a.entries[i];
        const auto& y = b.entries[i];
        EXPECT_EQ (x.id, y.id);
        EXPECT_EQ (x.track, y.track);
        expectSameTransition (x.transition, y.transition);
        EXPECT_EQ (x.offsetBars, y.offsetBars);
        EXPECT_EQ (x.stemGains, y.stemGains);
        EXPECT_EQ (x.stemAutomation, y.stemAutomation);
        EXPECT_EQ (x.automation, y.automation);
        EXPECT_EQ (x.cueIn, y.cueIn);
        EXPECT_EQ (x.cueOut, y.cueOut);
        EXPECT_EQ (x.joined, y.joined);
    }
}

// A failed parse is reported with its text but doesn't end the test, and the result is returned
// all the same. It keeps a mistyped row in a table from passing quietly as an empty value.
juce::var parse (const juce::String& json)
{
    juce::var result;
    EXPECT_TRUE (juce::JSON::parse (json, result).wasOk()) << json;
    return result;
}

// Through text, the way the file goes.
Track roundTrip (const Track& t)
{
    // Goes by trackToVar, the framework's text and trackFromVar, for one track and without
    // touching the disk. Neither libraryToText nor readLibraryText takes part, so they need tests
    // of their own.
    return trackFromVar (parse (juce::JSON::toString (trackToVar (t))));
}
} // namespace

// The only round trip here that compares full and default records after going through
// Library::save and Library::load on disk. The plain track and the empty mix show that what the
// writer leaves out is read back as the same default.
TEST (LibraryFile, EveryFieldRoundTripsThroughTheFile)
{
    ScopedDataFolder data;
    ScopedTimeZone zone;

    Track plain; // all defaults
    plain.id = "plain";
    Library library;
    library.tracks = { fullTrack(), plain };
    library.mixes = { fullMix(), Mix() };
    ASSERT_TRUE (library.save());

    Library reread;
    reread.load();
    // A file that was just written whole must load without anything to tell the user.
    EXPECT_TRUE (reread.loadNotice().isEmpty());
    ASSERT_EQ (reread.tracks.size(), 2u);
    ASSERT_EQ (reread.mixes.size(), 2u);
    expectSameTrack (reread.tracks[0], library.tracks[0]);
    expectSameTrack (reread.tracks[1], library.tracks[1]);
    expectSameMix (reread.mixes[0], library.mixes[0]);
    expectSameMix (reread.mixes[1], library.mixes[1]);
}

TEST (LibraryFile, TheAnalysedFilesStampIsOptional)
{
    // A file from before stamps were kept reads with none, and writes none back.
    const auto old = trackFromVar (juce::JSON::parse (R"({"id": "a", "path": "/m/a.wav", "analysis": "done"})"));
    EXPECT_FALSE (old.fileSize.has_value());
    EXPECT_FALSE (old.fileModified.has_value());
    // Both writers are asked, since either could start to write a stamp the track doesn't have:
    // trackToVar here and libraryToText in the next line.
    EXPECT_FALSE (juce::JSON::toString (trackToVar (old)).contains ("fileSize"));
    EXPECT_FALSE (libraryToText ({ old }, {}).find ("fileModified") != std::string::npos);

    // Anything but a whole number is no stamp, so no file matches it.
    for (const auto* value : { "\"12\"", "1.5", "null", "true", "[1]", "1e400" })
    {
        // Null gives no stamp here, whereas a null cuePoint reads as 0.0. The value 1e400 is
        // beyond a double and 1.5 has a fraction, so neither counts as a whole number.
        const auto t = trackFromVar (juce::JSON::parse (juce::String (R"({"fileSize": )") + value + R"(, "fileModified": )" + value + "}"));
        EXPECT_FALSE (t.fileSize.has_value()) << value;
        EXPECT_FALSE (t.fileModified.has_value()) << value;
    }
    const auto t = trackFromVar (juce::JSON::parse (R"({"fileSize": 21474836480, "fileModified": 1709251200123})"));
    EXPECT_EQ (t.fileSize, 21474836480);
    EXPECT_EQ (t.fileModified, 1709251200123);
}

// These states describe work under way in a running program. Read back after a restart, analysing
// becomes pending and splitting becomes notSplit, as no such work is running then.
TEST (LibraryFile, RunTimeAndInProgressStatesAreNotStored)
{
    auto t = fullTrack();
    t.analysis = AnalysisState::analysing;
    t.stemStatus = StemStatus::splitting;
    t.stemProgress = 0.6;
    t.stemCount = 6;

    const auto back = roundTrip (t);
    EXPECT_EQ (back.analysis, AnalysisState::pending);
    EXPECT_EQ (back.stemStatus, StemStatus::notSplit);
    EXPECT_EQ (back.stemProgress, 0.0);
    EXPECT_EQ (back.stemCount, 0);

    // The text is searched as well, because a reader that skips these keys would hide a writer
    // that stores them.
    const auto text = juce::JSON::toString (trackToVar (t));
    EXPECT_FALSE (text.contains ("stemProgress"));
    EXPECT_FALSE (text.contains ("stemCount"));
}

// The clocks go from 02:00 to 03:00 on 31 March 2024. So 03:30:00.250+02:00 is 01:30:00.250 UTC
// and 01:59:59.999+01:00 is 00:59:59.999 UTC, half an hour and 251 ms apart although the wall
// clock shows an hour and a half. An offset taken from today's date instead of the time's own
// would fail on one of the two.
TEST (LibraryFile, TimesKeepTheirHourAcrossDaylightSaving)
{
    ScopedTimeZone zone;
    const std::pair<juce::Time, const char*> table[]{
        { localTime (2024, 1, 15, 12, 0, 0, 0), "2024-01-15T12:00:00.000+01:00" },
        { localTime (2024, 3, 31, 3, 30, 0, 250), "2024-03-31T03:30:00.250+02:00" },  // just after the change
        { localTime (2024, 3, 31, 1, 59, 59, 999), "2024-03-31T01:59:59.999+01:00" }, // just before it
        { localTime (2024, 10, 27, 4, 0, 0, 0), "2024-10-27T04:00:00.000+01:00" },
        { juce::Time (0), "1970-01-01T01:00:00.000+01:00" },
    };
    for (const auto& [time, text] : table)
    {
        EXPECT_EQ (timeToText (time), text);
        EXPECT_EQ (timeFromText (text), time) << text;
    }

    // Nested inside the first zone and destroyed before it, so the two undo their changes in the
    // right order. An offset of zero is written as Z, not +00:00, and text that is no time reads
    // as time 0 instead of failing.
    ScopedTimeZone utc ("UTC0");
    EXPECT_EQ (timeToText (juce::Time (0)), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ (timeFromText ("not a time"), juce::Time (0));
    EXPECT_EQ (timeFromText (""), juce::Time (0));
}

// Pins down the layout itself: key order, two spaces a level, CRLF line ends and no line end after
// the last brace. It also fixes what is left out, such as an unset rating, album, cueOut or
// hotCueLoops, and what is written even at its default, such as energy at 0.5. Changing any of
// these changes the file's format.
TEST (LibraryFile, WritesTheExactBytes)
{
    ScopedDataFolder data;
    ScopedTimeZone zone;

    Track t;
    t.id = "T1";
    t.title = "Intro";
    t.artist = "Ana";
    t.path = "/music/intro.mp3";
    t.duration = 61.5;
    t.bpm = 128.0;
    t.firstBeat = 0.25;
    t.key = "8A";
    t.analysis = AnalysisState::done;
    t.addedAt = localTime (2024, 3, 31, 3, 30, 0, 250);
    // One set slot is enough for the whole list to be written: all eight places appear, with null
    // for the empty ones, so that the position still tells which cue it is.
    t.hotCues[0] = 1.5;

    Mix m;
    m.id = "M1";
    m.name = "Warm-up";
    m.createdAt = localTime (2024, 1, 15, 12, 0, 0, 0);
    MixEntry e;
    e.id = "E1";
    e.track = "T1";
    // No length is given, so the preset's own is used; for cut that is the \"bars\": 1 in the
    // expected text.
    e.transition = TransitionSpec (TransitionSpec::cut, std::nullopt, TransitionSpec::hold);
    // The whole map is assigned, not one curve added, so the expected text doesn't depend on which
    // curves the cut preset starts with.
    e.transition.outgoing = { { StemKind::vocals, curve ({ { 0, 1 }, { 1, 0 } }) } };
    // An emptied map is still written, as an empty object. The reader takes a stored map as the
    // whole map and falls back on the preset's when there is none, so leaving it out would bring
    // the preset's curves back.
    e.transition.incoming.clear();
    e.transition.isCustom = true;
    e.offsetBars = -1;
    e.stemGains[StemKind::drums] = 0.5;
    e.stemAutomation[StemKind::bass] = GainCurve(); // no points: not written
    e.cueIn = 2.0;
    e.joined = true;
    m.entries = { e };

    Library library;
    library.tracks = { t };
    library.mixes = { m };
    ASSERT_TRUE (library.save());

    // Doubles keep a decimal point even when whole (128.0, 0.0), while whole-number fields have
    // none (bars 1, offsetBars -1). The empty incoming object still takes two lines.
    const char* expected = "{\r\n"
                           "  \"version\": 1,\r\n"
                           "  \"tracks\": [\r\n"
                           "    {\r\n"
                           "      \"id\": \"T1\",\r\n"
                           "      \"title\": \"Intro\",\r\n"
                           "      \"artist\": \"Ana\",\r\n"
                           "      \"path\": \"/music/intro.mp3\",\r\n"
                           "      \"duration\": 61.5,\r\n"
                           "      \"bpm\": 128.0,\r\n"
                           "      \"firstBeat\": 0.25,\r\n"
                           "      \"key\": \"8A\",\r\n"
                           "      \"energy\": 0.5,\r\n"
                           "      \"analysis\": \"done\",\r\n"
                           "      \"stemStatus\": \"notSplit\",\r\n"
                           "      \"addedAt\": \"2024-03-31T03:30:00.250+02:00\",\r\n"
                           "      \"hotCues\": [\r\n"
                           "        1.5,\r\n"
                           "        null,\r\n"
                           "        null,\r\n"
                           "        null,\r\n"
                           "        null,\r\n"
                           "        null,\r\n"
                           "        null,\r\n"
                           "        null\r\n"
                           "      ]\r\n"
                           "    }\r\n"
                           "  ],\r\n"
                           "  \"mixes\": [\r\n"
                           "    {\r\n"
                           "      \"id\": \"M1\",\r\n"
                           "      \"name\": \"Warm-up\",\r\n"
                           "      \"masterBPM\": 124.0,\r\n"
                           "      \"followTempo\": false,\r\n"
                           "      \"createdAt\": \"2024-01-15T12:00:00.000+01:00\",\r\n"
                           "      \"entries\": [\r\n"
                           "        {\r\n"
                           "          \"id\": \"E1\",\r\n"
                           "          \"track\": \"T1\",\r\n"
                           "          \"transition\": {\r\n"
                           "            \"preset\": \"cut\",\r\n"
                           "            \"bars\": 1,\r\n"
                           "            \"tempoMode\": \"hold\",\r\n"
                           "            \"outgoing\": {\r\n"
                           "              \"vocals\": {\r\n"
                           "                \"points\": [\r\n"
                           "                  {\r\n"
                           "                    \"x\": 0.0,\r\n"
                           "                    \"gain\": 1.0\r\n"
                           "                  },\r\n"
                           "                  {\r\n"
                           "                    \"x\": 1.0,\r\n"
                           "                    \"gain\": 0.0\r\n"
                           "                  }\r\n"
                           "                ]\r\n"
                           "              }\r\n"
                           "            },\r\n"
                           "            \"incoming\": {\r\n"
                           "            },\r\n"
                           "            \"isCustom\": true\r\n"
                           "          },\r\n"
                           "          \"offsetBars\": -1,\r\n"
                           "          \"stemGains\": {\r\n"
                           "            \"drums\": 0.5\r\n"
                           "          },\r\n"
                           "          \"cueIn\": 2.0,\r\n"
                           "          \"joined\": true\r\n"
                           "        }\r\n"
                           "      ]\r\n"
                           "    }\r\n"
                           "  ]\r\n"
                           "}";

    // Loaded as raw data so that the CRLF line ends are compared as they are on disk, with no
    // conversion on the way.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (libraryFile().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String (expected));

    // Nothing is left beside it.
    EXPECT_EQ (data.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Each row is one rule for input the writer wouldn't produce: the track is still read, and only
// the odd value is replaced, clamped or dropped. A missing key and a null one are different cases:
// without energy the track gets 0.5, with null it gets 0.0.
TEST (LibraryFile, ReadsTracksTolerantly)
{
    struct Row
    {
        const char* json;
        std::function<void (const Track&)> check;
    };
    const Row table[]{
        { R"({})",
          [] (const Track& t)
          {
              // An empty object is a valid track. A missing bpm stays without a value, which is
              // not the same as a bpm of 0.
              EXPECT_EQ (t.energy, 0.5);
              EXPECT_EQ (t.analysis, AnalysisState::pending);
              EXPECT_FALSE (t.bpm.has_value());
              EXPECT_EQ (t.addedAt, juce::Time (0));
          } },
        { R"({"energy": null})", [] (const Track& t) { EXPECT_EQ (t.energy, 0.0); } },
        { R"({"rating": 9})", [] (const Track& t) { EXPECT_EQ (t.rating, 5); } },
        { R"({"rating": -2})", [] (const Track& t) { EXPECT_EQ (t.rating, 0); } },
        { R"({"bpm": null, "cuePoint": null, "detectedFirstBeat": null})",
          [] (const Track& t)
          {
              // Null doesn't mean the same for each optional number: bpm ends up without a value,
              // while cuePoint and detectedFirstBeat hold 0.0.
              EXPECT_FALSE (t.bpm.has_value());
              EXPECT_EQ (t.cuePoint, std::optional<double> (0.0));
              EXPECT_EQ (t.detectedFirstBeat, std::optional<double> (0.0));
          } },
        { R"({"hotCues": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]})",
          [] (const Track& t) { EXPECT_EQ (t.hotCues[7], std::optional<double> (8.0)); } },
        { R"({"hotCues": [1, null, 3], "hotCueLoops": [null, 2]})",
          [] (const Track& t)
          {
              // A short list fills the slots from the front and leaves the rest empty; null skips
              // a slot without closing the gap. In the row above, a list of ten fills the eight
              // slots and the 9 and 10 are ignored.
              EXPECT_EQ (t.hotCues[0], std::optional<double> (1.0));
              EXPECT_FALSE (t.hotCues[1].has_value());
              EXPECT_EQ (t.hotCues[2], std::optional<double> (3.0));
              for (int i = 3; i < 8; ++i)
                  EXPECT_FALSE (t.hotCues[(size_t) i].has_value());
              EXPECT_EQ (t.hotCueLoops[1], std::optional<double> (2.0));
          } },
        { R"({"hotCueNames": ["a", null, 3]})",
          [] (const Track& t)
          {
              // A null name becomes empty text, and a number is taken as its digits.
              EXPECT_EQ (t.hotCueNames[0], "a");
              EXPECT_EQ (t.hotCueNames[1], "");
              EXPECT_EQ (t.hotCueNames[2], "3");
          } },
        { R"({"gridAnchors": [[1], [4, 2.5], [1, 2, 3], "x", [8, 4.5]]})",
          [] (const Track& t)
          {
              // An anchor is a pair of exactly two values. [1], [1, 2, 3] and \"x\" are dropped
              // one by one, and the good pairs around them stay in order.
              const std::vector<BeatGrid::Anchor> expected{ { 4, 2.5 }, { 8, 4.5 } };
              EXPECT_EQ (t.gridAnchors, expected);
          } },
        { R"({"analysis": "Done", "stemStatus": "splitting"})",
          [] (const Track& t)
          {
              // State names are matched with their case, so \"Done\" is unknown and falls back to
              // pending. \"splitting\" isn't accepted from a file either.
              EXPECT_EQ (t.analysis, AnalysisState::pending);
              EXPECT_EQ (t.stemStatus, StemStatus::notSplit);
          } },
        { R"({"analysis": "failed", "stemStatus": "ready", "importedGrid": true})",
          [] (const Track& t)
          {
              EXPECT_EQ (t.analysis, AnalysisState::failed);
              EXPECT_EQ (t.stemStatus, StemStatus::ready);
              EXPECT_TRUE (t.importedGrid);
          } },
        { R"({"title": "\ud83c\udfb5 and \udfb5 alone"})", [] (const Track& t)
          { EXPECT_EQ (t.title, juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 and ") + juce::String::charToString (0xdfb5) + " alone"); } },
        { R"({"id": 42, "title": null, "year": "1999", "addedAt": "yesterday", "unknown": [1]})",
          [] (const Track& t)
          {
              // Texts and numbers are converted both ways: 42 becomes \"42\" and \"1999\" becomes
              // 1999. An unreadable date gives time 0, and an unknown key is passed over.
              EXPECT_EQ (t.id, "42");
              EXPECT_EQ (t.title, "");
              EXPECT_EQ (t.year, 1999);
              EXPECT_EQ (t.addedAt, juce::Time (0));
          } },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.json);
        row.check (trackFromVar (parse (row.json)));
    }
}

TEST (LibraryFile, ReadsMixEntriesTolerantly)
{
    // Wraps one entry in a mix and reads it the way a mix is read. at(0) throws when the entry was
    // dropped, so the test fails there instead of reading past the end of an empty list.
    const auto entryOf = [] (const char* json)
    { return mixFromVar (parse (juce::String ("{\"entries\": [") + json + "]}")).entries.at (0); };
    // Taken from the constructor rather than spelt out, so the first row asks only that a missing
    // transition equals the bassSwap preset, whatever its curves are.
    const auto bassSwapOut = TransitionSpec (TransitionSpec::bassSwap).outgoing;

    struct Row
    {
        const char* json;
        std::function<void (const MixEntry&)> check;
    };
    const Row table[]{
        { R"({})",
          [&] (const MixEntry& e)
          {
              EXPECT_EQ (e.transition.preset, TransitionSpec::bassSwap);
              EXPECT_EQ (e.transition.bars, 16);
              EXPECT_EQ (e.transition.tempoMode, TransitionSpec::ramp);
              EXPECT_EQ (e.transition.outgoing, bassSwapOut);
              EXPECT_FALSE (e.joined);
          } },
        { R"({"transition": {"preset": "Blend"}})",
          [] (const MixEntry& e)
          {
              // Preset names are matched with their case too: \"Blend\" is unknown, so the entry
              // gets bassSwap with that preset's 16 bars.
              EXPECT_EQ (e.transition.preset, TransitionSpec::bassSwap);
              EXPECT_EQ (e.transition.bars, 16);
          } },
        { R"({"transition": {"preset": "nope", "bars": 3, "tempoMode": "Hold"}})",
          [] (const MixEntry& e)
          {
              // Each part falls back on its own. The unknown preset turns into bassSwap and
              // \"Hold\" into ramp, but the stored 3 bars are still used.
              EXPECT_EQ (e.transition.preset, TransitionSpec::bassSwap);
              EXPECT_EQ (e.transition.bars, 3);
              EXPECT_EQ (e.transition.tempoMode, TransitionSpec::ramp);
          } },
        { R"({"transition": {"preset": "echoOut", "tempoMode": "instant"}})",
          [] (const MixEntry& e)
          {
              // With a known preset, what isn't stored comes from that preset: four bars and its
              // own incoming curves.
              EXPECT_EQ (e.transition.preset, TransitionSpec::echoOut);
              EXPECT_EQ (e.transition.bars, 4);
              EXPECT_EQ (e.transition.tempoMode, TransitionSpec::instant);
              EXPECT_EQ (e.transition.incoming, TransitionSpec (TransitionSpec::echoOut).incoming);
          } },
        { R"({"transition": "blend"})", [] (const MixEntry& e) { EXPECT_EQ (e.transition.preset, TransitionSpec::bassSwap); } },
        { R"({"transition": {"preset": "cut", "outgoing": {"bass": {"points": [{"x": 0.2, "gain": 0.4}]},
                                                            "Drums": {"points": []}},
                             "incoming": {"vocals": {"points": []}}}})",
          [] (const MixEntry& e)
          {
              // A stored map replaces the preset's whole map; fewer than two points read flat.
              const StemCurves flatBass{ { StemKind::bass, curve ({ { 0, 1 }, { 1, 1 } }) } };
              // A single point isn't enough for a transition curve: the stored bass gain of 0.4
              // gives way to full gain from 0 to 1, and so does the empty vocals list. \"Drums\"
              // with a capital names no stem and leaves no curve behind.
              const StemCurves flatVocals{ { StemKind::vocals, curve ({ { 0, 1 }, { 1, 1 } }) } };
              EXPECT_EQ (e.transition.outgoing, flatBass);
              EXPECT_EQ (e.transition.incoming, flatVocals);
          } },
        { R"({"transition": {"outgoing": {"other": {"points": [{"x": 1, "gain": 3}, {"x": -1, "gain": 0.5}, {"x": 1, "gain": 0}]}}}})",
          [] (const MixEntry& e)
          {
              // Sorted, ties in stored order, no clamping.
              EXPECT_EQ (e.transition.outgoing.at (StemKind::other), curve ({ { -1, 0.5 }, { 1, 3 }, { 1, 0 } }));
          } },
        { R"({"stemGains": {"vocals": 0.5, "Vocals": 0.1, "vocals ": 0.2, "piano": "0.25"}})",
          [] (const MixEntry& e)
          {
              // Stem names must match to the letter, so \"Vocals\" and \"vocals \" with a trailing
              // space are dropped and don't overwrite 0.5. The text \"0.25\" is read as a number.
              const std::map<StemKind, double> expected{ { StemKind::vocals, 0.5 }, { StemKind::piano, 0.25 } };
              EXPECT_EQ (e.stemGains, expected);
          } },
        { R"({"stemAutomation": {"drums": {"points": [{"bar": 4, "gain": 1.7}, {"bar": -2, "gain": 0.5}]},
                                 "bass": {"points": []}, "Other": {"points": [{"bar": 1, "gain": 1}]}},
              "automation": {"filter": {"points": [{"bar": 8, "gain": -1}, {"bar": 2, "gain": 0.3}]},
                             "Volume": {"points": [{"bar": 1, "gain": 1}]}, "crush": {"points": [{"bar": 0, "gain": 0.1}]}}})",
          [] (const MixEntry& e)
          {
              // Unlike transition curves, automation is clamped: bar -2 becomes 0 and gain 1.7
              // becomes 1. The points are then in order of bar, and a curve without points, like
              // that of bass, disappears.
              const std::map<StemKind, GainCurve> stems{ { StemKind::drums, curve ({ { 0, 0.5 }, { 4, 1 } }) } };
              EXPECT_EQ (e.stemAutomation, stems);
              // Lanes follow the same rules: gain -1 becomes 0, bar 2 comes before bar 8, and
              // \"Volume\" with a capital is no lane. One point is enough here, as crush shows,
              // where a transition curve needs two.
              const std::map<int, GainCurve> lanes{ { filterLane, curve ({ { 2, 0.3 }, { 8, 0 } }) },
                                                    { crushLane, curve ({ { 0, 0.1 } }) } };
              EXPECT_EQ (e.automation, lanes);
          } },
        { R"({"cueIn": null, "joined": 1, "offsetBars": 2.9})",
          [] (const MixEntry& e)
          {
              // A null cueIn is a cue at 0.0, while a missing cueOut is none at all. The number 1
              // counts as true, and 2.9 bars lose their fraction.
              EXPECT_EQ (e.cueIn, std::optional<double> (0.0));
              EXPECT_FALSE (e.cueOut.has_value());
              EXPECT_TRUE (e.joined);
              EXPECT_EQ (e.offsetBars, 2);
          } },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.json);
        row.check (entryOf (row.json));
    }

    EXPECT_EQ (mixFromVar (parse ("{}")).masterBPM, 124.0);
    // The 1 and the \"x\" are left out, and the object between them is still read.
    EXPECT_EQ (mixFromVar (parse (R"({"entries": [1, {"id": "e"}, "x"]})")).entries.size(), 1u) << "entries that aren't objects";
}

TEST (LibraryFile, ReadsWholeFilesTolerantly)
{
    // The counts say what is rescued and damaged says whether the text was whole; the two are
    // independent, so a row can have both records and damage.
    struct Row
    {
        const char* text;
        size_t tracks, mixes;
        bool damaged;
    };
    // Empty or blank text is an empty library, not damage, and so is a missing list. A list of the
    // wrong type or a version other than 1 counts as damage even where the JSON is valid, though
    // tracks beside it are still read. A broken track costs only itself: without the comma inside
    // b, both a and c come back, and the mix too. Elements that aren't objects are skipped without
    // being damage.
    const Row table[]{
        { "", 0, 0, false },
        { " \r\n\t", 0, 0, false },
        { R"({"version": 1})", 0, 0, false },
        // Valid JSON of a shape this program never wrote isn't taken for an empty library.
        { R"({"tracks": {"id": "x"}, "mixes": 3})", 0, 0, true },
        { R"({"tracks": [{"id": "a"}], "mixes": {"id": "m"}})", 1, 0, true },
        { R"({"version": 2, "tracks": [{"id": "a"}], "mixes": []})", 1, 0, true },
        { R"({"version": 1.5, "tracks": []})", 0, 0, true },
        { R"({"tracks": {}, "version": 7, "tracks": [{"id": "a"}], "version": 1})", 1, 0, false }, // the last value counts
        { R"({"tracks": [{"id": "a"}, {"id": "a"}, 7, null], "mixes": [{"id": "m"}]})", 2, 1, false }, // duplicate ids both load
        { "\xef\xbb\xbf{\"tracks\": [{\"id\": \"a\"}]}", 1, 0, false },
        // Damaged: what is still whole is read.
        { R"({"tracks": [{"id": "a"}, {"id": "b"}, {"id": "c", "title": "cut off)", 2, 0, true },
        { R"({"tracks": [{"id": "a"}, {"id": "b" "title": "x"}, {"id": "c"}], "mixes": [{"id": "m"}]})", 2, 1, true },
        { R"({"version": 1, "tracks": [], "mixes": [{"id": "m", "entries": [{"id": "e"}]}, {"id": )", 0, 1, true },
        { "[1, 2, 3]", 0, 0, true },
        { "not json at all", 0, 0, true },
        { "\"a string\"", 0, 0, true },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.text);
        const auto read = readLibraryText (row.text);
        EXPECT_EQ (read.tracks.size(), row.tracks);
        EXPECT_EQ (read.mixes.size(), row.mixes);
        EXPECT_EQ (read.damaged, row.damaged);
    }
}

// A mix's and a smart crate's name are kept to 200 characters (not bytes)
// when read, by both readers of the library file and from the crates' setting.
TEST (LibraryFile, MixAndCrateNamesLongerThanTheCapAreCutWhenRead)
{
    const auto e = juce::String::fromUTF8 ("\xc3\xa9"); // two bytes in UTF-8
    struct Row
    {
        juce::String name, kept;
    };
    // The rows stand on both sides of the limit. Two hundred two-byte characters make 400 bytes
    // and must stay whole, which a limit counted in bytes would not allow. In \"bcd\" after 199
    // letters only the b still fits.
    const Row table[]{
        { juce::String::repeatedString ("a", 199), juce::String::repeatedString ("a", 199) },
        { juce::String::repeatedString ("a", 200), juce::String::repeatedString ("a", 200) },
        { juce::String::repeatedString ("a", 201), juce::String::repeatedString ("a", 200) },
        { juce::String::repeatedString ("a", 199) + "bcd", juce::String::repeatedString ("a", 199) + "b" },
        { juce::String::repeatedString (e, 200), juce::String::repeatedString (e, 200) },
        { juce::String::repeatedString (e, 5000), juce::String::repeatedString (e, 200) },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (juce::String (row.name.length()) + " characters, " + juce::String ((int) row.name.getNumBytesAsUTF8()) + " bytes");
        // The var made from release() takes over the object, which is reference counted; until
        // then the unique_ptr owns it.
        auto mix = std::make_unique<juce::DynamicObject>();
        mix->setProperty ("id", "m");
        mix->setProperty ("name", row.name);
        const juce::var file (new juce::DynamicObject());
        file.getDynamicObject()->setProperty ("mixes", juce::Array<juce::var> ({ juce::var (mix.release()) }));
        const auto text = juce::JSON::toString (file, true).toStdString();
        // The name is put into the JSON at full length, so any cut seen here was made by the
        // reader, and both readers have to make the same one.
        for (const auto& read : { readLibraryText (text), readLibraryTextByFramework (text) })
        {
            ASSERT_EQ (read.mixes.size(), 1u);
            EXPECT_EQ (read.mixes[0].name, row.kept);
        }

        SmartCrate crate;
        crate.name = row.name;
        const auto crates = SmartCrate::listFromSetting (SmartCrate::listToSetting ({ crate }));
        ASSERT_EQ (crates.size(), 1u);
        EXPECT_EQ (crates[0].name, row.kept);
    }
}

TEST (LibraryFile, ACutOrSpoiltFileGivesWhatComesBeforeTheDamage)
{
    // Five full tracks that differ only in their ids, so the ids alone tell which of them were
    // rescued and in what order.
    std::vector<Track> tracks (5, fullTrack());
    for (size_t i = 0; i < tracks.size(); ++i)
        tracks[i].id = "t" + juce::String ((int) i);
    const auto good = juce::JSON::toString (libraryToVar (tracks, { fullMix() })).toStdString();
    ASSERT_EQ (readLibraryText (good).tracks.size(), 5u);

    // Cut anywhere, the file reads as damaged, and the more of it is left the
    // more whole tracks come back.
    size_t previous = 0;
    // Starts at 1, because a cut at 0 leaves empty text, which isn't damage. It stops short of the
    // full length, so the closing brace is missing in each round. The step of 13 bytes lets the
    // cuts fall inside names, numbers, escapes and characters.
    for (size_t cut = 1; cut < good.size(); cut += 13)
    {
        const auto read = readLibraryText (good.substr (0, cut));
        ASSERT_TRUE (read.damaged) << cut;
        ASSERT_GE (read.tracks.size(), previous) << cut;
        previous = read.tracks.size();
        // What comes back must be the first tracks of the list, unchanged in order, with no later
        // one in place of a lost one.
        for (size_t i = 0; i < read.tracks.size(); ++i)
            ASSERT_EQ (read.tracks[i].id, tracks[i].id) << cut;
    }
    // The last cut is at most 13 bytes from the end, long after the list of tracks, so all five
    // must have been whole by then.
    EXPECT_EQ (previous, 5u);

    // Spoilt bytes anywhere never stop the reader (the sanitizer builds watch
    // its memory use here).
    juce::Random random (3);
    // The fixed seed spoils the same bytes on each run, so a failure can be repeated. A round
    // replaces one to four bytes with characters that have a meaning in JSON, a zero byte or a
    // byte that isn't UTF-8; the eleventh choice is the literal's own terminating zero.
    for (int round = 0; round < 300; ++round)
    {
        auto spoilt = good;
        for (int n = 0; n < 1 + round % 4; ++n)
            spoilt[(size_t) random.nextInt ((int) spoilt.size())] = "{}[]\",:x\x00\xff"[random.nextInt (11)];
        // The result is ignored: after random damage there is no expected content, only the demand
        // that the call returns.
        readLibraryText (spoilt);
    }
}

// The framework would write numbers below 1 with 16 to 20 decimal places;
// the file keeps to 15, and the reader still takes any number of them.
TEST (LibraryFile, WritesNumbersWithAtMostFifteenDecimalPlaces)
{
    ScopedTimeZone zone;
    // The number of places shrinks as the whole part grows: 128/3 gets 14. The double nearest to
    // it is 42.666666666666664, so the last digit stays a 6. Zeros at the end are dropped, which
    // turns 0.30000000000000004 into 0.3, but one is kept after the point, as in 1.0.
    const std::pair<double, const char*> table[]{
        { 1.0 / 3.0, "0.333333333333333" },
        { 128.0 / 3.0, "42.66666666666666" },
        { 0.1 + 0.2, "0.3" },
        { 2.0 / 3.0, "0.666666666666667" },
        { -1.0 / 3.0, "-0.333333333333333" },
        { 0.0123456789012345678, "0.012345678901235" },
        { 1.0000001e-5, "0.000010000001" },
        { 9.99e-5, "0.0000999" },
        { 0.00123, "0.00123" },
        { 0.999999999999999, "0.999999999999999" },
        { 0.9999999999999999, "1.0" },
    };
    for (const auto& [value, text] : table)
    {
        Track t;
        t.id = "T";
        t.firstBeat = value;
        const auto written = libraryToText ({ t }, {});
        // The comma is part of the search. Without it, 0.3 would also be found at the start of
        // 0.30000000000000004.
        const auto expected = std::string ("\"firstBeat\": ") + text + ",";
        EXPECT_NE (written.find (expected), std::string::npos) << text << " in\n" << written;

        const auto read = readLibraryText (written);
        ASSERT_EQ (read.tracks.size(), 1u);
        // The dropped digits can't come back, so equality isn't asked for. The allowance grows
        // with the value, because larger numbers are given fewer places: for 42.67 it is about
        // 4.3e-14, and rounding at 14 places is off by at most 5e-15.
        EXPECT_NEAR (read.tracks[0].firstBeat, value, 1.0e-15 * std::max (1.0, std::abs (value))) << text;
    }

    // Every magnitude the layout gives its own number of places, halfway
    // cases included, rounds as printf and to_chars would.
    juce::Random random (11);
    std::vector<double> values;
    for (int i = 0; i < 3000; ++i)
        values.push_back ((random.nextBool() ? 1 : -1) * random.nextDouble() * std::pow (10.0, random.nextInt (11) - 5));
    // An odd number over 2 to the power k has exactly k decimals, the last a 5. Over 2^14 and
    // between 100 and 1000, where 13 places are written, the value lies precisely halfway between
    // two results, which is where a rounding shortcut would go wrong.
    for (int i = 0; i < 200; ++i)
        values.push_back (random.nextInt (200) + (2 * random.nextInt (32768) + 1) / std::pow (2.0, 14 + random.nextInt (4)));
    for (const auto value : values)
    {
        // Sizes outside this range and whole numbers are laid out differently and are compared in
        // the next test. The size is tested first because a double beyond an int's range must not
        // be cast to one.
        const auto size = std::abs (value);
        if (size <= 1.0e-5 || size >= 1.0e6 || (double) (int) value == value)
            continue;
        // The expected layout, worked out apart from the writer: 15 places below 10, then one
        // fewer for each further digit before the point, down to 10 places below a million.
        const auto places = size < 1 ? 15 : size < 10 ? 15 : size < 100 ? 14 : size < 1000 ? 13 : size < 1e4 ? 12 : size < 1e5 ? 11 : 10;
        char buffer[64];
        auto* end = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, places).ptr;
        // to_chars pads with zeros to the full number of places. They are taken off until one is
        // left after the point, so 2.500 becomes 2.5 and 3.000 becomes 3.0.
        while (end[-1] == '0' && end[-2] != '.')
            --end;
        Track t;
        t.firstBeat = value;
        const auto expected = "\"firstBeat\": " + std::string (buffer, end) + ",";
        ASSERT_NE (libraryToText ({ t }, {}).find (expected), std::string::npos) << expected;
    }

    // Many more places than that still read to the nearest double.
    const auto read =
        readLibraryText (R"({"tracks": [{"id": "a", "firstBeat": 0.33333333333333331483, "duration": 0.30000000000000004441}]})");
    ASSERT_EQ (read.tracks.size(), 1u);
    // Compared exactly, unlike the values above: with twenty places in the text nothing is lost,
    // and the reader has to hit the very same double.
    EXPECT_EQ (read.tracks[0].firstBeat, 1.0 / 3.0);
    EXPECT_EQ (read.tracks[0].duration, 0.1 + 0.2);
}

// libraryToText must give the same bytes as the framework's JSON of libraryToVar, since both stand
// for one file format. Where the two would differ on purpose, in decimals beyond the fifteenth,
// the values are rounded beforehand.
TEST (LibraryFile, WritesWhatTheFrameworksWriterWould)
{
    ScopedTimeZone zone;
    // Numbers of every magnitude the layout treats apart, ties and edges
    // included. Those below 1 that the framework would give more than 15
    // decimal places are the test above's.
    const double numbers[]{ 0.0,
                            -0.0,
                            1.0,
                            -3.0,
                            0.5,
                            2.5,
                            0.1,
                            1.0e-5,
                            1.0e-4,
                            0.0999999,
                            0.999999999999999999,
                            12.5,
                            99.99,
                            999.999999,
                            1234.5,
                            12345.6,
                            123456.789,
                            999999.9999999999,
                            1.0e6,
                            1.5e7,
                            -2.5e-7,
                            5e-324,
                            1.7e308,
                            NAN,
                            INFINITY,
                            -INFINITY,
                            128.00000000000003,
                            61.5,
                            0.3,
                            0.375 };
    // Random numbers between 1e-5 and 1 go to a 15-bit fraction, whose
    // decimal digits end within 15 places.
    const auto within15 = [] (double v) { return std::abs (v) > 1.0e-5 && std::abs (v) < 1.0 ? std::round (v * 32768.0) / 32768.0 : v; };

    std::vector<Track> tracks{ fullTrack(), Track() };
    // Texts longer than the writer's buffer, and a file several times longer.
    tracks[1].comment = juce::String::repeatedString (juce::String::fromUTF8 ("a\"\xc3\xa9\n\xf0\x9f\x8e\xb5"), 300000);
    tracks[1].title = juce::String::repeatedString ("b", 1 << 20);
    juce::Random random (7);
    for (int i = 0; i < 2000; ++i)
    {
        Track t;
        t.id = "t" + juce::String (i);
        // Texts with escapes, control characters, DEL, two- and three-byte characters and an emoji.
        const juce::juce_wchar chars[]{
            'a', '"', '\\', '/', '\a', '\b', '\f', '\n', '\r', '\t', 1, 31, 127, 0xe9, 0x4e2d, 0xfffd, 0x1f3b5
        };
        for (int c = 0; c < 12; ++c)
            t.title += juce::String::charToString (chars[random.nextInt ((int) std::size (chars))]);
        // Walks through the list again and again, so each number occurs many times among the 2000
        // tracks. NaN and the infinities have no form in JSON; the test asks only that both
        // writers treat them alike.
        t.duration = numbers[(size_t) i % std::size (numbers)];
        // Random doubles over twenty orders of magnitude.
        for (auto& slot : t.hotCues)
            slot = within15 ((random.nextBool() ? 1 : -1) * random.nextDouble() * std::pow (10.0, random.nextInt (20) - 10));
        t.bpm = within15 (random.nextDouble() * 200);
        // Runs from -1 to 5 and so goes below the range the reader allows. Writing isn't the place
        // where a rating is clamped, so both writers get it as it is.
        t.rating = i % 7 - 1;
        t.year = i % 3 == 0 ? 0 : -i;
        if (i % 5 == 0)
            t.detectedAnchors = { { within15 (random.nextDouble() * 1000), within15 (random.nextDouble()) } };
        tracks.push_back (t);
    }

    // Stems, lanes, presets and tempo modes outside their ranges share names
    // with the known ones.
    auto mix = fullMix();
    // Two map keys that give one name would put the same key into the object twice. The
    // framework's object replaces the first value, and the direct writer must come to the same
    // text. The maps are ordered by key, so stem -1 is met before the known stem and stem 9 after
    // it.
    auto& entry = mix.entries[0];
    entry.stemGains[static_cast<StemKind> (9)] = 0.125;
    entry.stemGains[StemKind::other] = 0.25;
    entry.stemAutomation[static_cast<StemKind> (-1)] = curve ({ { 1, 0.5 } });
    entry.stemAutomation[StemKind::other] = curve ({ { 2, 0.75 } });
    entry.automation[7] = curve ({ { 3, 0.1 } });
    entry.automation[volumeLane] = curve ({ { 4, 0.2 } });
    entry.transition.incoming[static_cast<StemKind> (12)] = curve ({});
    // Neither number is a known choice, and each still has to be written under a name, the same
    // one by both writers.
    entry.transition.preset = 17;
    entry.transition.tempoMode = -4;
    Mix empty;
    empty.masterBPM = 1e-9;

    // The second pair is an empty library, where the layout of empty lists is all there is to
    // compare.
    for (const auto& [t, m] : { std::pair<std::vector<Track>, std::vector<Mix>>{ tracks, { mix, empty } },
                                std::pair<std::vector<Track>, std::vector<Mix>>{ {}, {} } })
    {
        const auto expected = juce::JSON::toString (libraryToVar (t, m)).toStdString();
        const auto written = libraryToText (t, m);
        // The lengths are checked first because the loop indexes both texts by the length of one.
        // Comparing byte by byte keeps a failure readable: it prints 160 characters around the
        // first difference instead of megabytes of text.
        ASSERT_EQ (written.size(), expected.size());
        for (size_t i = 0; i < written.size(); ++i)
            ASSERT_EQ (written[i], expected[i]) << "first difference at " << i << ": " << written.substr (i > 80 ? i - 80 : 0, 160);
    }
}

// Whatever the text, readLibraryText must give the records and the damage flag that the
// framework's parser gives, also where that parser is stricter or laxer than JSON. The rows need
// no expected values of their own, so a new oddity can be added as plain text.
TEST (LibraryFile, TheDirectReaderReadsAsTheFrameworkDoes)
{
    ScopedTimeZone zone;
    std::vector<Track> tracks{ fullTrack(), Track() };
    const auto written = libraryToText (tracks, { fullMix(), Mix() });

    // The outer object, the list and the track b already make three levels, so depth - 3 brackets
    // bring the total to depth. A depth of 4 gives \"x\": [].
    const auto nested = [] (int depth)
    {
        return R"({"tracks": [{"id": "a"}, {"id": "b", "x": )" + std::string ((size_t) depth - 3, '[') +
               std::string ((size_t) depth - 3, ']') + R"(}, {"id": "c"}]})";
    };

    const std::string table[]{
        written,
        "\xef\xbb\xbf" + written,
        // Numbers: long mantissas (the framework keeps 18 digits, zeros after the point included), huge
        // and tiny exponents, integers around 31 and 64 bits, read as numbers and as text.
        R"({"tracks": [{"id": 0.000012345678901234567891, "duration": 0.000012345678901234567891, "bpm": 1234567890.12345678901234,
            "firstBeat": 1e-400, "cuePoint": -0.0, "energy": -0, "year": 4294967297, "rating": 2147483648},
           {"id": 123456789012345678901, "title": 18446744073709551615, "artist": -9223372036854775808, "path": 2147483647,
            "duration": 1E+2, "bpm": 1.5e-5, "year": -2147483649, "hotCues": [1.7976931348623157e308, 4.9e-324, 0.1e1, 12.50]},
           {"key": 1.00000000000000011102230246251565404236316680908203125, "genre": 9007199254740993}]})",
        // The same name twice: the last value counts, where the first stood.
        R"({"tracks": [{"id": "a", "title": "x", "id": "b", "energy": 0.2, "energy": null}], "tracks": [{"id": "c"}]})",
        R"({"tracks": [{"id": "a"}], "mixes": [{"id": "m"}], "tracks": 5, "mixes": {"id": "n"}})",
        R"({"tracks": [7, "x", null, [1.5, 2], {"id": "a", "duration": 3.25}, true]})",
        R"({"mixes": [{"entries": [{"stemAutomation": {"drums": {"points": [{"bar": 1, "gain": 1}]}, "drums": {"points": []}},
            "stemGains": {"bass": 0.5, "bass": 0.25}, "transition": {"preset": "cut", "preset": "blend", "bars": 2, "bars": null}}]}]})",
        // Escapes and characters.
        R"({"tracks": [{"id": "\u00e9\u4e2d\ud83c\udfb5\/\b\f\n\r\t\"\\", "title": "é中🎵", "key": "\uDFB5x"}]})",
        // What only the framework's parser takes, or only refuses.
        R"({"tracks": [{"id": 'single'}]})",
        // Grids, hot cues and names the way the writer leaves them, and not quite.
        R"({"tracks": [{"id": "a", "gridAnchors": [[0, 0.5], [64, 30.25]], "detectedAnchors": [[1.5, 2]], "hotCues": [1, null, 2.5],
            "hotCueLoops": [null, 4, 1, 2, 3, 4, 5, 6, 7, 8.5], "hotCueNames": ["In", "", "\ud83c\udfb5"], "duration": 3.5},
           {"id": "b", "gridAnchors": [[0, 0.5], [1, 2, 3], [4]], "detectedAnchors": [[1, "2"]], "hotCues": [true, 1.5, "3"],
            "hotCueLoops": 4, "hotCueNames": ["x", 7, null], "duration": 9.25},
           {"id": "c", "gridAnchors": [[1, 1]], "gridAnchors": [[2], [3, 3]], "hotCues": [9, 1], "hotCues": [1, false],
            "hotCueNames": [1], "hotCueNames": ["y"], "detectedAnchors": [[5, 5]], "detectedAnchors": 0, "energy": 0.25}]})",
        R"({"tracks": [{"id": "a", "hotCueNames": ["a\u0000b"]}, {"id": "c"}]})",
        R"({"tracks": [{"id": "a\u0000b"}, {"id": "c"}]})",
        R"({"tracks": [{"": 1, "id": "a"}]})",
        R"({"tracks": [{"id": "a", "title": "\a bell"}]})",
        R"({"tracks": [{"id": "a"}]} trailing words)",
        "{\"tracks\": [{\"id\": \"raw\ttab\"}]}",
        "{\"tracks\": [{\"id\": \"bad \xff byte\"}, {\"id\": \"b\"}]}",
        R"({"tracks": [{"id": "a", "bpm": - 5}]})",
        R"({"tracks": [{"id": "a", "bpm": 007}]})",
        R"([{"id": "a"}])",
        R"({"tracks": [{"id": "a"}, {"id": "b",)",
        "{\"tracks\": [{\"id\": \"a\"}, {\"id\": \"b\"\x0b}]}",
        // Nesting around the limit.
        nested (maxJsonDepth - 1),
        nested (maxJsonDepth),
        nested (maxJsonDepth + 1),
        nested (100000),
        "",
        "  \r\n",
    };
    for (const auto& text : table)
    {
        // Cut to 300 characters, as some rows hold a hundred thousand brackets.
        SCOPED_TRACE (text.substr (0, 300));
        const auto fast = readLibraryText (text);
        const auto framework = readLibraryTextByFramework (text);
        EXPECT_EQ (fast.damaged, framework.damaged);
        // Fatal, since the loops below index both results by the length of the first.
        ASSERT_EQ (fast.tracks.size(), framework.tracks.size());
        ASSERT_EQ (fast.mixes.size(), framework.mixes.size());
        for (size_t i = 0; i < fast.tracks.size(); ++i)
            expectSameTrack (fast.tracks[i], framework.tracks[i]);
        for (size_t i = 0; i < fast.mixes.size(); ++i)
            expectSameMix (fast.mixes[i], framework.mixes[i]);
    }

    // Two readers that agree could still be wrong in the same way, so the result is also held
    // against the track that was written.
    const auto read = readLibraryText (written);
    ASSERT_EQ (read.tracks.size(), 2u);
    expectSameTrack (read.tracks[0], tracks[0]);
}

namespace
{
// The direct reader takes the text itself (rather than leaving it to the
// framework's parser) and gives the framework's records.
void expectReadDirectlyAsTheFramework (const std::string& text)
{
    SCOPED_TRACE (text.substr (0, 300));
    const auto framework = readLibraryTextByFramework (text);
    // The texts given to this helper have to be whole. For damaged ones the direct reader isn't
    // expected to do the work alone.
    EXPECT_FALSE (framework.damaged);
    // In one go, and in pieces on several threads however the pieces fall.
    for (const size_t pieceBytes : { (size_t) 4 << 20, (size_t) 64, (size_t) 500 })
    {
        SCOPED_TRACE (pieceBytes);
        // A fresh result for each piece size, so records from one reading can't add to the next.
        // At 64 bytes a single written track spans several pieces, which puts the joins in the
        // middle of records.
        LibraryText direct;
        ASSERT_TRUE (readDirectly (text.data(), text.size(), direct, pieceBytes));
        ASSERT_EQ (direct.tracks.size(), framework.tracks.size());
        ASSERT_EQ (direct.mixes.size(), framework.mixes.size());
        for (size_t i = 0; i < direct.tracks.size(); ++i)
            expectSameTrack (direct.tracks[i], framework.tracks[i]);
        for (size_t i = 0; i < direct.mixes.size(); ++i)
            expectSameMix (direct.mixes[i], framework.mixes[i]);
    }
}
} // namespace

TEST (LibraryFile, TheDirectReaderTakesWhatTheWriterWritesAndAnyValueOfAnyKey)
{
    ScopedTimeZone zone;

    // A library of every kind of text and number the writer writes, in its
    // own layout and in the framework's one-line layout.
    std::vector<Track> tracks{ fullTrack(), Track() };
    juce::Random random (5);
    const juce::juce_wchar chars[]{ 'a', ' ', '"', '\\', '/', '\b', '\f', '\n', '\r', '\t', 1, 31, 127, 0xe9, 0x4e2d, 0xfffd, 0x1f3b5 };
    // Gives zero to seven characters, so empty text turns up as well. It draws from the same
    // random sequence as the loop below, so adding or moving a call changes the data of the tracks
    // after it.
    const auto someText = [&]
    {
        juce::String text;
        for (int c = random.nextInt (8); --c >= 0;)
            text += juce::String::charToString (chars[random.nextInt ((int) std::size (chars))]);
        return text;
    };
    for (int i = 0; i < 300; ++i)
    {
        // Starts from a full track and varies fields with different periods (2, 3, 4, 5, 6 and 8),
        // so that set and unset values meet in changing combinations.
        auto t = fullTrack();
        t.id = "t" + juce::String (i);
        t.title = someText();
        t.artist = i % 3 == 0 ? juce::String ("Shared artist") : someText();
        t.genre = i % 2 == 0 ? "House" : "";
        t.key = i % 4 == 0 ? "" : "8A";
        t.hotCueNames[(size_t) (i % 8)] = someText();
        t.duration = random.nextDouble() * std::pow (10.0, random.nextInt (14) - 7);
        t.bpm = i % 5 == 0 ? std::optional<double>() : std::optional<double> (random.nextDouble() * 200);
        t.hotCues[(size_t) (i % 8)] = i % 3 == 0 ? std::optional<double>() : std::optional<double> (-random.nextDouble());
        // fullTrack has three anchors, so this only shortens the list, to between none and all
        // three.
        t.gridAnchors.resize ((size_t) (i % 4));
        // Up to about 95 years either side of 1970, so times before the epoch, which are negative,
        // are read too.
        t.addedAt = juce::Time ((juce::int64) ((random.nextDouble() * 2 - 1) * 3.0e12));
        t.rating = i % 6;
        t.year = i % 3 == 0 ? 0 : 1950 + i;
        tracks.push_back (t);
    }
    const auto written = libraryToText (tracks, { fullMix(), Mix() });
    expectReadDirectlyAsTheFramework (written);
    // The same kind of library on one line, without the line ends and indents that mark the gap
    // between two tracks in the writer's layout. The reader must not need them.
    expectReadDirectlyAsTheFramework (juce::JSON::toString (libraryToVar (tracks, { fullMix() }), true).toStdString());
    // Where the pieces would start, the writer's layout between two tracks,
    // also inside a track and after the list.
    const std::string between = "},\r\n    {";
    auto deeper = written;
    // The step comes from written, whose length stays the same while deeper grows. The odd key
    // goes in front of the next id after each point, whether of a track, a mix or an entry, and
    // holds the gap between tracks at two depths.
    for (size_t at = written.size() / 5; at < written.size(); at += written.size() / 5)
    {
        const auto track = deeper.find ("\"id\"", at);
        if (track != std::string::npos)
            deeper.insert (track, "\"odd\": [{" + between + "}, {\"a\": [{" + between + "}]}], ");
    }
    // Puts the same gap after both lists, just before the brace that closes the file, where it
    // must not be taken for the start of more tracks.
    deeper.insert (deeper.rfind ('}'), ", \"more\": [{" + between + "}]");
    expectReadDirectlyAsTheFramework (deeper);
    // Here the gap is real: it yields a, an empty track, b and c, while the 7 and the \"x\" are
    // skipped. The gaps stand beside elements that aren't tracks, so counting by gaps alone would
    // go wrong.
    expectReadDirectlyAsTheFramework ("{\"tracks\": [7, {\"id\": \"a\"" + between + "}, \"x\", {\"id\": \"b\"" + between +
                                      "\"id\": \"c\"}]}");

    // Every key of a track with every kind of value, alone, given twice, and
    // beside the writer's own value.
    const char* const values[]{ "null",
                                "true",
                                "false",
                                "0",
                                "-0",
                                "7",
                                "-2",
                                "2147483648",
                                "-9223372036854775808",
                                "18446744073709551616",
                                "2.75",
                                "-0.0",
                                "1e3",
                                "1.5E-7",
                                "0.1234567890123456789",
                                "\"\"",
                                "\"x\"",
                                "\"7.5\"",
                                "\"done\"",
                                "\"failed\"",
                                "\"ready\"",
                                "\" 12 \"",
                                "\"\\ud83c\\udfb5 \\u00e9\\n\"",
                                "\"\\ud83c\"",
                                "\"\\udfb5\\ud83c\"",
                                "\"2024-03-31T03:30:00.000+02:00\"",
                                "\"2024-03-31T01:30:00.250Z\"",
                                "\"1999-12-31T23:59:59.999-05:30\"",
                                "\"2024-03-31T03:30:00+02:00\"",
                                "\"2024-03-31\"",
                                "\"2024-03-31T03:30:00.000+0200\"",
                                "\"2024-03-31T03:30:00.000Z trailing\"",
                                "\"2024-13-45T25:61:61.999Z\"",
                                "\"20240331T033000.000Z\"",
                                "[]",
                                "[1]",
                                "[1, 2]",
                                "[[1, 2]]",
                                "[[1, 2], [3], [4, 5, 6], \"x\", [\"7\", null]]",
                                "[null, 1, \"2\", true, [3], {}, 4, 5, 6, 7]",
                                "[\"a\", 1, null, \"\\ud83c\\udfb5\"]",
                                "{}",
                                "{\"a\": [1, {\"b\": null}]}" };
    const auto track = fullTrack();
    const auto writerText = libraryToText ({ track }, {});
    // Runs over the reader's own table of keys, so a key added there is tried with all the values
    // without a change here. If it holds text, its name belongs in the list below.
    for (int key = 0; key < trackKeyCount; ++key)
    {
        const auto name = "\"" + std::string (trackKeyName (key)) + "\"";
        SCOPED_TRACE (name);
        // An object where a text belongs reads as the framework's "Object 0x..." with its address: left out there.
        const auto isText =
            juce::StringArray{ "id",   "title", "artist",   "path",    "key",     "album",     "albumArtist", "label",
                               "isrc", "genre", "composer", "comment", "license", "sourceURL", "storeId",     "hotCueNames" }
                .contains (juce::String (std::string (trackKeyName (key))));
        for (const auto* value : values)
        {
            // Looks for a brace anywhere in the value, so lists that contain an object are left
            // out for text keys as well.
            if (isText && std::strchr (value, '{') != nullptr)
                continue;
            expectReadDirectlyAsTheFramework (R"({"tracks": [{)" + name + ": " + value + "}]}");
            // The title in between keeps the two from being neighbours. The later value counts,
            // and what the first one left behind, such as filled slots of a list, must not show
            // through.
            expectReadDirectlyAsTheFramework (R"({"tracks": [{)" + name + ": " + value + ", \"title\": \"t\", " + name + ": " + value +
                                              "}]}");
            // The writer's track with this value last, and with it first and the writer's after.
            auto last = writerText;
            // The last brace before \"mixes\" closes the only track, so the value lands at the end
            // of it and overrides the writer's own.
            last.insert (last.rfind ('}', last.find ("\"mixes\"")), ", " + name + ": " + value + " ");
            expectReadDirectlyAsTheFramework (last);
            auto first = writerText;
            // Here the value comes first and the writer's follows, so the track must read as if
            // the odd value had never been there.
            first.insert (first.find ("\"id\""), name + ": " + value + ", ");
            expectReadDirectlyAsTheFramework (first);
        }
    }
}

// At the limit all three tracks are read. One level more and b is given up as damage, but c and
// the mix behind it still come back, so the reader has to find the end of the part it skips
// without descending into it by recursion.
TEST (LibraryFile, NestingDeeperThanTheLimitIsDamageNotACrash)
{
    const auto nested = [] (int depth)
    {
        return R"({"tracks": [{"id": "a"}, {"id": "b", "x": )" + std::string ((size_t) depth - 3, '[') +
               std::string ((size_t) depth - 3, ']') + R"(}, {"id": "c"}], "mixes": [{"id": "m"}]})";
    };
    const struct
    {
        int depth;
        std::vector<juce::String> ids;
        bool damaged;
    } table[]{
        { maxJsonDepth, { "a", "b", "c" }, false },
        { maxJsonDepth + 1, { "a", "c" }, true },
        { 1000000, { "a", "c" }, true }, // the framework's parser alone would run the stack out here
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.depth);
        const auto read = readLibraryText (nested (row.depth));
        EXPECT_EQ (read.damaged, row.damaged);
        std::vector<juce::String> ids;
        for (const auto& t : read.tracks)
            ids.push_back (t.id);
        EXPECT_EQ (ids, row.ids);
        EXPECT_EQ (read.mixes.size(), 1u);
    }
}

TEST (LibraryFile, BrokenCharactersReadAsReplacementCharacters)
{
    // A Latin-1 byte where UTF-8 belongs, and a file cut inside a character:
    // the framework's text classes would read past the end of either.
    const auto replacement = juce::String::charToString (0xfffd);
    // The byte 0xe9 would open a three-byte character and swallow the quote and brace after it. It
    // must become one replacement character instead, with the quote still ending the title. A bad
    // byte alone isn't damage; a file that ends inside a character is, and only the whole track
    // before it is kept.
    const struct
    {
        std::string text;
        std::vector<juce::String> titles;
        bool damaged;
    } table[]{
        { "{\"tracks\": [{\"title\": \"Caf\xe9\"}, {\"title\": \"\xc3\xa9t\xc3\xa9\"}]}",
          { "Caf" + replacement, juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9") },
          false },
        { "{\"tracks\": [{\"title\": \"\xfd{\xfd\"}]}", { replacement + "{" + replacement }, false },
        { "{\"tracks\": [{\"title\": \"a\"}, {\"title\": \"\xf0\x9f", { "a" }, true },
        { "\xfd{\xfd", {}, true },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.text);
        const auto read = readLibraryText (row.text);
        EXPECT_EQ (read.damaged, row.damaged);
        std::vector<juce::String> titles;
        for (const auto& t : read.tracks)
            titles.push_back (t.title);
        EXPECT_EQ (titles, row.titles);
    }
}

TEST (LibraryFile, TimesAreWrittenAsTheFrameworksFieldsGiveThem)
{
    // The text built from the framework's own getters, one conversion each.
    const auto byGetters = [] (juce::Time time)
    {
        // Reads the local fields as if they were UTC, so the difference from the real time is the
        // zone's offset at that moment. In winter in Central Europe, 12:00 local is 11:00 UTC,
        // which gives 60 minutes.
        const auto wallClock = juce::Time (time.getYear(), time.getMonth(), time.getDayOfMonth(), time.getHours(), time.getMinutes(),
                                           time.getSeconds(), time.getMilliseconds(), false);
        const auto offsetMinutes = (int) std::lround ((double) (wallClock.toMilliseconds() - time.toMilliseconds()) / 60000.0);
        auto text =
            juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%02d.%03d", time.getYear(), time.getMonth() + 1, time.getDayOfMonth(),
                                     time.getHours(), time.getMinutes(), time.getSeconds(), time.getMilliseconds());
        if (offsetMinutes == 0)
            return text + "Z";
        // The sign is taken off before dividing and put back as a character, so the remainder
        // can't turn negative: 330 becomes +05:30 and -300 becomes -05:00.
        const auto size = std::abs (offsetMinutes);
        return text + juce::String::formatted ("%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', size / 60, size % 60);
    };

    // Zones ahead of and behind UTC, with and without daylight saving, one with a half hour in its
    // offset and one written as Z. In a POSIX rule -5:30 means ahead of UTC, so that zone reads
    // +05:30.
    for (const auto* zone : { "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30", "UTC0" })
    {
        ScopedTimeZone scoped (zone);
        // Seeded afresh for each zone, so all of them are tried with the same instants.
        juce::Random random (11);
        for (int i = 0; i < 2000; ++i)
        {
            // A century either side of 1970, milliseconds included, negative times too.
            const auto millis = (juce::int64) ((random.nextDouble() * 2 - 1) * 100 * 365.25 * 86400000.0);
            // The first five are -2 to 2 ms, right at the epoch. At -2 ms in UTC the text must be
            // 1969-12-31T23:59:59.998Z, which a division that rounds towards zero would get wrong.
            const auto time = juce::Time (i < 5 ? (juce::int64) i - 2 : millis);
            ASSERT_EQ (timeToText (time), byGetters (time)) << zone << " " << time.toMilliseconds();
        }
    }
}
