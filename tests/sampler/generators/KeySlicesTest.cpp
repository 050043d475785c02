#include "sampler/generators/KeySlices.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;

TEST (KeyText, CamelotTonics)
{
    const std::pair<const char*, int> reads[] = { { "8A", 9 },  { " 8a ", 9 }, { "8 A", 9 }, { "8B", 0 }, { "08b", 0 },
                                                  { "12A", 1 }, { "1B", 11 },  { "1A", 8 },  { "+3B", 1 } };
    for (const auto& [text, tonic] : reads)
    {
        const auto key = parseKey (text);
        ASSERT_TRUE (key.has_value()) << text;
        EXPECT_EQ (*key, tonic) << text;
    }
    for (auto text : { "13A", "0B", "-8A", "8", "8C", "B", "", "   " })
        EXPECT_FALSE (parseKey (text).has_value()) << "'" << text << "'";
}

namespace
{
void expectSlices (const std::vector<Slice>& got, const std::vector<Slice>& want)
{
    ASSERT_EQ (got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NEAR (got[i].first, want[i].first, 1e-9) << i;
        EXPECT_NEAR (got[i].second, want[i].second, 1e-9) << i;
    }
}
} // namespace

TEST (BeatSlices, WithoutAnchorsFollowTheTempo)
{
    tunelark::BeatGrid grid;
    grid.bpm = 120;
    grid.firstBeat = 0.5;
    expectSlices (chopStarts (grid, 0.7, 2, 1, 100), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    // A start a hair past a beat counts as on it.
    expectSlices (chopStarts (grid, 1.0000001, 2, 1, 100), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    // The end cuts the last slice, or stops the list.
    expectSlices (chopStarts (grid, 0.7, 2, 1, 1.75), { { 1.0, 1.5 }, { 1.5, 1.75 } });
    expectSlices (chopStarts (grid, 0.7, 2, 1, 1.5), { { 1.0, 1.5 } });
    expectSlices (chopStarts (grid, 0.7, 3, 0.5, 100), { { 1.0, 1.25 }, { 1.25, 1.5 }, { 1.5, 1.75 } });
    // A slice that would start before the track stops the list.
    expectSlices (chopStarts (grid, -3, 2, 1, 100), {});

    EXPECT_TRUE (chopStarts (grid, 0.7, 0, 1, 100).empty());
    EXPECT_TRUE (chopStarts (grid, 0.7, 2, 0, 100).empty());
    grid.bpm = 0;
    EXPECT_TRUE (chopStarts (grid, 0.7, 2, 1, 100).empty());
}

TEST (BeatSlices, FollowTheAnchors)
{
    // Half a second a beat up to beat 4, then 0.75 s, and on at that pace.
    tunelark::BeatGrid grid;
    grid.bpm = 120;
    grid.firstBeat = 0;
    grid.anchors = { { 4, 2.0 }, { 8, 5.0 } };
    expectSlices (chopStarts (grid, 2.9, 3, 1, 100), { { 3.5, 4.25 }, { 4.25, 5.0 }, { 5.0, 5.75 } });
    expectSlices (chopStarts (grid, 0.1, 3, 2, 100), { { 0.5, 1.5 }, { 1.5, 2.75 }, { 2.75, 4.25 } });
}

TEST (BeatSlices, OneAnchorAtBeatZeroStillGivesWholeBeats)
{
    // The line through beat 0 and an anchor at beat 0 has no slope; the grid
    // goes on at the tempo instead of giving slices of no length.
    tunelark::BeatGrid grid;
    grid.bpm = 120;
    grid.firstBeat = 0.3;
    grid.anchors = { { 0, 0.3 } };
    expectSlices (chopStarts (grid, 0.3, 3, 1, 100), { { 0.3, 0.8 }, { 0.8, 1.3 }, { 1.3, 1.8 } });
    expectSlices (chopStarts (grid, 0.31, 2, 2, 3.0), { { 0.8, 1.8 }, { 1.8, 2.8 } });
}
