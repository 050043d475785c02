// The index of tracks by path that a large import keeps: one table of places.

#include "library/PathIndex.h"

#include <gtest/gtest.h>

namespace
{
tunelark::Track at (const juce::String& path)
{
    tunelark::Track t;
    t.path = path;
    return t;
}
} // namespace

TEST (PathIndex, FindsTheFirstPlaceOfEachPathThroughEveryGrowth)
{
    std::vector<tunelark::Track> tracks;
    tunelark::PathIndex index;
    // Each path twice, the second far later, so the table grows many times
    // between them and places of one path are moved in every order.
    for (int i = 0; i < 5000; ++i)
        tracks.push_back (at ("/music/" + juce::String (i) + ".flac"));
    for (int i = 4999; i >= 0; i -= 3)
        tracks.push_back (at ("/music/" + juce::String (i) + ".flac"));
    for (size_t i = 0; i < tracks.size(); ++i)
        index.add (tracks, i);
    EXPECT_EQ (index.size(), tracks.size());
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (index.find (tracks, "/music/" + juce::String (i) + ".flac"), i);
    EXPECT_EQ (index.find (tracks, "/music/1.FLAC"), -1) << "paths match exactly";
    EXPECT_EQ (index.find (tracks, "/music/ü.flac"), -1);

    // A track whose file changed leaves the next place of its old path.
    tracks[4999].path = "/elsewhere/4999.flac";
    EXPECT_EQ (index.find (tracks, "/music/4999.flac"), 5000);
    // Places past the end of a shorter list are never given.
    tracks.resize (5000);
    EXPECT_EQ (index.find (tracks, "/music/4999.flac"), -1);
    EXPECT_EQ (index.find (tracks, "/music/12.flac"), 12);

    index.clear();
    EXPECT_TRUE (index.empty());
    EXPECT_EQ (index.find (tracks, "/music/12.flac"), -1);
    index.reserve (100);
    index.add (tracks, 12);
    EXPECT_EQ (index.find (tracks, "/music/12.flac"), 12);
}
