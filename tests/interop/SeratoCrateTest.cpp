#include "interop/SeratoCrate.h"

#include "interop/SeratoFixtures.h"

#include <gtest/gtest.h>

using namespace tunelark::Interop;
using namespace seratofixtures;

namespace
{
juce::StringArray parse (const std::string& bytes)
{
    return parseSeratoCrate (juce::MemoryBlock (bytes.data(), bytes.size()));
}
} // namespace

TEST (SeratoCrate, ListsEveryTrackPathInFileOrder)
{
    // What Serato writes: a version record, column records, then the tracks.
    const auto crate = record ("vrsn", utf16 (u"1.0/Serato ScratchLive Crate")) +
                       record ("ovct", record ("tvcn", utf16 (u"song")) + record ("tvcw", std::string ("\0"
                                                                                                       "0",
                                                                                                       2))) +
                       track (u"Music/House/a.mp3") + track (u"Music/b.flac") + track (u"Music/House/a.mp3") + track (u"");
    EXPECT_EQ (parse (crate), juce::StringArray ({ "Music/House/a.mp3", "Music/b.flac", "Music/House/a.mp3", "" }));
}

TEST (SeratoCrate, ReadsThePathTextAsStored)
{
    const struct
    {
        std::string ptrk;
        const char* path;
    } cases[]{
        { utf16 (u"C:/Music/a.mp3"), "C:/Music/a.mp3" },
        { std::string ("\0a\0b\0c\0", 7), "abc" },                       // an odd last byte is left out
        { utf16 (u"ab") + std::string (2, '\0') + utf16 (u"cd"), "ab" }, // a zero unit ends the path
        { utf16 (u"\U0001F3B5.mp3"), "\xf0\x9f\x8e\xb5.mp3" },           // a surrogate pair is one character
        { utf16 (u"caf\u00e9"), "caf\xc3\xa9" },
        { std::string ("\xd8\x00\0a", 4), "\xef\xbf\xbd"
                                          "a" }, // a lone surrogate becomes U+FFFD
    };
    for (const auto& c : cases)
    {
        const auto paths = parse (record ("otrk", record ("ptrk", c.ptrk)));
        ASSERT_EQ (paths.size(), 1);
        EXPECT_EQ (paths[0], juce::String::fromUTF8 (c.path));
    }
}

TEST (SeratoCrate, TakesPathsOnlyFromTrackRecords)
{
    const auto crate = record ("osrt", record ("ptrk", utf16 (u"not/a/track.mp3"))) // another top-level record
                       + record ("otrk", record ("ttyp", utf16 (u"mp3")))           // a track without a path
                       + record ("otrk", record ("ptrk", utf16 (u"one.mp3")) + record ("ptrk", utf16 (u"two.mp3"))) +
                       record ("ptrk", utf16 (u"loose.mp3")); // a path outside any track
    EXPECT_EQ (parse (crate), juce::StringArray ({ "one.mp3", "two.mp3" }));
}

TEST (SeratoCrate, ACutRecordEndsTheWalk)
{
    const auto whole = track (u"a.mp3") + track (u"b.mp3");
    const auto cut = track (u"c.mp3");
    for (size_t keep = 0; keep < cut.size(); ++keep)
        EXPECT_EQ (parse (whole + cut.substr (0, keep)), juce::StringArray ({ "a.mp3", "b.mp3" })) << keep;

    // A length that runs past the end stops the walk even when more bytes follow.
    auto lying = record ("otrk", record ("ptrk", utf16 (u"x.mp3")));
    lying[4] = '\x7f';
    EXPECT_TRUE (parse (whole + lying).size() == 2);

    // A track whose inner record is cut keeps what came before it inside.
    auto inner = record ("ptrk", utf16 (u"d.mp3")) + record ("ptrk", utf16 (u"e.mp3"));
    inner.resize (inner.size() - 1);
    EXPECT_EQ (parse (record ("otrk", inner)), juce::StringArray ({ "d.mp3" }));

    EXPECT_TRUE (parse ({}).isEmpty());
}

TEST (SeratoCrate, WalksRecordsWithTheirTagsAndLengths)
{
    const auto bytes = record ("abcd", "12345") + record (std::string ("\0\1\2\3", 4), "") + record ("last", "x") + "tail";
    std::vector<std::pair<std::string, std::string>> seen;
    forEachSeratoTag (reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size(),
                      [&seen] (const std::string& tag, const unsigned char* payload, size_t length)
                      { seen.emplace_back (tag, std::string (reinterpret_cast<const char*> (payload), length)); });
    const std::vector<std::pair<std::string, std::string>> expected{ { "abcd", "12345" },
                                                                     { std::string ("\0\1\2\3", 4), "" },
                                                                     { "last", "x" } };
    EXPECT_EQ (seen, expected);
}
