/*
 * Checks the functions that turn short codes into music terms and back: Camelot codes into keys
 * and key names, which pairs of keys mix, stem names, the stems of a split, and a track's duration
 * and artist line. Most tests walk a table of inputs with expected results, so a further rule is
 * usually one more row. The key tests reach their keys through keyFromCamelot, so a fault in its
 * reading shows up in several of them at once.
 */
#include "library/MusicalKey.h"
#include "library/StemKind.h"
#include "library/Track.h"

#include <gtest/gtest.h>

using namespace tunelark;

TEST (MusicalKeys, ReadCamelotCodes)
{
    // Reading is lenient about form and strict about value. A lower-case letter, a leading zero or
    // space, and even a stray character between number and letter still give 8A, but a number
    // outside 1 to 12, a missing part or a letter other than A or B gives no key.
    const std::pair<const char*, std::optional<MusicalKey>> table[]{
        { "8A", MusicalKey{ 9, true } },
        { "8a", MusicalKey{ 9, true } },
        { "8B", MusicalKey{ 0, false } },
        { "12B", MusicalKey{ 4, false } },
        { "1A", MusicalKey{ 8, true } },
        { "1B", MusicalKey{ 11, false } },
        { "5A", MusicalKey{ 0, true } },
        { "11A", MusicalKey{ 6, true } },
        { "08A", MusicalKey{ 9, true } },
        { "8xA", MusicalKey{ 9, true } },
        { " 8A", MusicalKey{ 9, true } },
        { "0A", std::nullopt },
        { "13B", std::nullopt },
        { "8", std::nullopt },
        { "A", std::nullopt },
        { "AA", std::nullopt },
        { "8C", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [code, key] : table)
        EXPECT_EQ (keyFromCamelot (code), key) << "\"" << code << "\"";

    // Every code names the key whose name the wheel gives it.
    const char* names[] = { "B", "F#", "C#", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E" };
    const char* minors[] = { "Abm", "Ebm", "Bbm", "Fm", "Cm", "Gm", "Dm", "Am", "Em", "Bm", "F#m", "C#m" };
    for (int n = 1; n <= 12; ++n)
    {
        // The index is the wheel number less one: 8B must read as "C" (names[7]) and 8A as "Am"
        // (minors[7]).
        const auto major = *keyFromCamelot (std::to_string (n) + "B");
        const auto minor = *keyFromCamelot (std::to_string (n) + "A");
        EXPECT_EQ (keyName (major.pitchClass, major.minor), names[n - 1]) << n;
        EXPECT_EQ (keyName (minor.pitchClass, minor.minor), minors[n - 1]) << n;
    }
}

TEST (MusicalKeys, TellWhichKeysMix)
{
    // Dereferences without a check, so the table may hold only codes that read as keys.
    const auto code = [] (const char* c) { return *keyFromCamelot (c); };
    // Keys mix when one step apart: the other letter at the same number, or the same letter at a
    // neighbouring number, with 12 and 1 being neighbours. 8A with 9B changes both and fails, and
    // 3B with 5B is two steps.
    const std::tuple<const char*, const char*, bool> table[]{
        { "8A", "8B", true },  { "8A", "7A", true },   { "8A", "9A", true },  { "8A", "8A", true },
        { "12A", "1A", true }, { "8A", "10A", false }, { "8A", "9B", false }, { "8A", "7B", false },
        { "8B", "9B", true },  { "1B", "12B", true },  { "3B", "5B", false },
    };
    for (const auto& [a, b, compatible] : table)
    {
        const auto x = code (a), y = code (b);
        EXPECT_EQ (keysCompatible (x.pitchClass, x.minor, y.pitchClass, y.minor), compatible) << a << " with " << b;
    }
}

TEST (MusicalKeys, TrackKeyIsItsCamelotCode)
{
    Track track;
    EXPECT_FALSE (track.camelotKey().has_value());
    track.key = "8B";
    EXPECT_EQ (track.camelotKey(), (MusicalKey{ 0, false }));
    track.key = "8A";
    EXPECT_EQ (track.camelotKey(), (MusicalKey{ 9, true }));
    // A text that is set but is no valid code counts the same as no key.
    track.key = "13A";
    EXPECT_FALSE (track.camelotKey().has_value());
}

TEST (StemNames, MatchExactlyAndListTheSplit)
{
    // Name and kind must convert both ways for the values 0 to 5; a kind added to the enum needs a
    // higher bound here.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (stemKindFromName (stemName ((StemKind) i).toStdString()), std::optional<StemKind> ((StemKind) i));
    EXPECT_EQ (stemKindFromName ("piano"), std::optional<StemKind> (StemKind::piano));
    for (const char* other : { "Vocals", "vocals ", " bass", "", "keys" })
        EXPECT_FALSE (stemKindFromName (other).has_value()) << other;
    // A value outside the enum still gets a usable name.
    EXPECT_EQ (stemName ((StemKind) 9), "other");

    // Vectors compare element by element, so the order of the stems is checked as well as the set.
    const std::vector<StemKind> four{ StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    const std::vector<StemKind> six{
        StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::guitar, StemKind::piano, StemKind::other
    };
    EXPECT_EQ (stemKindsFor (0), four);
    EXPECT_EQ (stemKindsFor (4), four);
    EXPECT_EQ (stemKindsFor (6), six);
    EXPECT_EQ (stemKindsFor (7), six);
}

TEST (TrackText, DurationAndArtistLine)
{
    // Seconds are cut, not rounded (59.9 gives 0:59), and minutes run on past the hour instead of
    // starting an hours field.
    const std::pair<double, const char*> durations[]{ { 59.9, "0:59" }, { 61, "1:01" }, { 3600, "60:00" }, { 0, "0:00" } };
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ (formatDuration (seconds), text) << seconds;

    Track t;
    EXPECT_EQ (t.artistAndAlbum(), "");
    // The separator appears only when both parts are there, so an album alone stands without it.
    t.album = "Album";
    EXPECT_EQ (t.artistAndAlbum(), "Album");
    t.artist = "Artist";
    EXPECT_EQ (t.artistAndAlbum(), juce::String::fromUTF8 ("Artist \xc2\xb7 Album"));
}
