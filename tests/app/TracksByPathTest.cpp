// The import's index of the library's tracks by path, kept over the slices of
// a large import while the library changes under it.

#include "app/TracksByPath.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr auto noLimit = std::numeric_limits<double>::infinity();

tunelark::Track track (const juce::String& id, const juce::String& path)
{
    tunelark::Track t;
    t.id = id;
    t.path = path;
    return t;
}

juce::String idAt (tunelark::TracksByPath& index, tunelark::Library& library, const juce::String& path)
{
    const auto* found = index.find (library, path);
    return found != nullptr ? found->id : "none";
}
} // namespace

TEST (TracksByPath, FindsTheFirstTrackOfAPathAsTheLibraryChanges)
{
    testsupport::ScopedDataFolder data;
    tunelark::Library library;
    for (int i = 0; i < 3000; ++i)
        library.tracks.push_back (track ("T" + juce::String (i), "/music/" + juce::String (i) + ".mp3"));
    library.tracks.push_back (track ("again", "/music/7.mp3"));

    tunelark::TracksByPath index;
    // Made over several slices when the time runs out.
    EXPECT_FALSE (index.catchUp (library, 0));
    ASSERT_TRUE (index.catchUp (library, noLimit));
    EXPECT_EQ (idAt (index, library, "/music/7.mp3"), "T7") << "the first of a path";
    EXPECT_EQ (idAt (index, library, "/music/2999.mp3"), "T2999");
    EXPECT_EQ (idAt (index, library, "/music/7.MP3"), "none") << "paths match exactly";
    EXPECT_EQ (idAt (index, library, ""), "none");

    // Tracks added at the end come in at the next look.
    library.tracks.push_back (track ("new", "/music/new.mp3"));
    EXPECT_EQ (idAt (index, library, "/music/new.mp3"), "none");
    ASSERT_TRUE (index.catchUp (library, noLimit));
    EXPECT_EQ (idAt (index, library, "/music/new.mp3"), "new");

    // A track taken out ahead of the others: what moved is found where it is now.
    library.tracks.erase (library.tracks.begin() + 3);
    ASSERT_TRUE (index.catchUp (library, noLimit));
    EXPECT_EQ (idAt (index, library, "/music/3.mp3"), "none");
    EXPECT_EQ (idAt (index, library, "/music/2000.mp3"), "T2000");
    EXPECT_EQ (idAt (index, library, "/music/new.mp3"), "new");

    // The first track of a path removed between looks: the next one of it.
    library.tracks.erase (library.tracks.begin() + 6); // T7
    EXPECT_EQ (idAt (index, library, "/music/7.mp3"), "again");
    // A track moved to another file: not given for the old one.
    library.findTrack ("T100")->path = "/elsewhere/100.mp3";
    EXPECT_EQ (idAt (index, library, "/music/100.mp3"), "none");
    ASSERT_TRUE (index.catchUp (library, noLimit));
    EXPECT_EQ (idAt (index, library, "/elsewhere/100.mp3"), "T100");

    // The list replaced by one of the same length.
    for (auto& t : library.tracks)
        t = track ("R" + t.id, t.path + ".flac");
    ASSERT_TRUE (index.catchUp (library, noLimit));
    EXPECT_EQ (idAt (index, library, "/music/5.mp3.flac"), "RT5");
    EXPECT_EQ (idAt (index, library, "/music/5.mp3"), "none");
}
