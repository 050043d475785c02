/*
 * Checks the conversion between beats and seconds on a piecewise straight beat grid, then the
 * snapping built on it and the making of a grid from a track. A table of grids with known points
 * drives the conversion test, which reads each point in both directions and then sweeps the grid
 * for gaps or reversals. The snapping and track tests use a few hand-worked values instead.
 */
#include "library/BeatGrid.h"
#include "library/Track.h"

#include <gtest/gtest.h>

using tunelark::BeatGrid;

namespace
{
struct GridCase
{
    const char* what;
    BeatGrid grid;
    std::vector<std::pair<double, double>> beatsAndTimes;  // beat, expected seconds
    // Looked up by time, not by beat. No listed time falls on a joint between two slopes, where
    // the beat length would be ambiguous.
    std::vector<std::pair<double, double>> secondsPerBeat; // at seconds, expected beat length
};

BeatGrid grid (double bpm, double firstBeat, std::vector<BeatGrid::Anchor> anchors)
{
    BeatGrid g;
    g.bpm = bpm;
    g.firstBeat = firstBeat;
    g.anchors = std::move (anchors);
    return g;
}
} // namespace

TEST (BeatGrid, TurnsBeatsIntoSecondsAndBack)
{
    // The bpm counts only where no anchor gives a slope. With beat 0 at 0.5 s and an anchor at
    // beat 4, 2.9 s, a beat lasts (2.9 - 0.5) / 4 = 0.6 s despite the 120 bpm, so beat 8 falls at
    // 5.3 s.
    const GridCase table[]{
        { "no anchors", grid (120, 0.5, {}), { { 0, 0.5 }, { 3, 2.0 }, { -1, 0 }, { 2.5, 1.75 } }, { { 10, 0.5 } } },
        { "one anchor: the line through beat 0 and it, both ways",
          grid (120, 0.5, { { 4, 2.9 } }),
          { { 0, 0.5 }, { 2, 1.7 }, { 4, 2.9 }, { 8, 5.3 }, { -1, -0.1 } },
          { { 1, 0.6 }, { 9, 0.6 } } },
        { "two anchors",
          grid (120, 0.5, { { 4, 2.5 }, { 8, 4.5 } }),
          { { 2, 1.5 }, { 6, 3.5 }, { 10, 5.5 } },
          { { 1.5, 0.5 }, { 3.5, 0.5 }, { 5.5, 0.5 } } },
        { "three anchors with a tempo change",
          grid (120, 0, { { 4, 2 }, { 8, 4 }, { 16, 7.2 } }),
          { { 2, 1 }, { 6, 3 }, { 12, 5.6 }, { 20, 8.8 } },
          { { 3, 0.5 }, { 5, 0.4 }, { 9, 0.4 } } },
        { "an anchor at beat 0, alone: 60 / bpm from it",
          grid (100, 0.2, { { 0, 0.2 } }),
          { { 0, 0.2 }, { 5, 3.2 }, { -2, -1.0 } },
          { { 1, 0.6 }, { -1, 0.6 } } },
        { "an anchor at beat 0 before others: earlier beats follow the first real segment",
          grid (120, 1.0, { { 0, 1.0 }, { 4, 3.0 }, { 8, 4.6 } }),
          { { -2, 0 }, { 0, 1.0 }, { 2, 2.0 }, { 6, 3.8 }, { 10, 5.4 } },
          { { 0.5, 0.5 }, { 3.5, 0.4 } } },
        { "two anchors at one beat: the earlier one holds",
          grid (120, 0, { { 4, 2 }, { 4, 2.3 }, { 8, 4 } }),
          { { 4, 2 }, { 6, 3 }, { 10, 5 } },
          { { 2.2, 0.5 }, { 5, 0.5 } } },
        { "two anchors at one beat at the end: beyond them the last real slope",
          grid (120, 0, { { 4, 1.6 }, { 8, 3.2 }, { 8, 3.6 } }),
          { { 8, 3.2 }, { 10, 4.0 } },
          { { 3.4, 0.4 }, { 5, 0.4 } } },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        for (const auto& [beat, seconds] : row.beatsAndTimes)
        {
            EXPECT_NEAR (row.grid.timeAt (beat), seconds, 1e-9) << "beat " << beat;
            EXPECT_NEAR (row.grid.beatAt (seconds), beat, 1e-9) << "at " << seconds << " s";
        }
        for (const auto& [seconds, length] : row.secondsPerBeat)
            EXPECT_NEAR (row.grid.secondsPerBeatAt (seconds), length, 1e-9) << "at " << seconds << " s";

        // Every beat has one time and every time one beat: strictly rising, and
        // the two conversions undo each other everywhere.
        auto previous = row.grid.timeAt (-20);
        // Quarter steps are exact in binary, so the sweep lands precisely on whole beats and
        // anchors, where a jump or a flat stretch would show.
        for (double beat = -19.75; beat <= 40; beat += 0.25)
        {
            const auto seconds = row.grid.timeAt (beat);
            EXPECT_GT (seconds, previous) << "beat " << beat;
            EXPECT_NEAR (row.grid.beatAt (seconds), beat, 1e-9);
            previous = seconds;
        }
    }
}

TEST (BeatGrid, SnapsToTheNearestBeat)
{
    const auto straight = grid (120, 0.5, {});
    EXPECT_DOUBLE_EQ (tunelark::snapToBeat (straight, 2.2), 2.0);
    EXPECT_DOUBLE_EQ (tunelark::snapToBeat (straight, 2.3), 2.5);
    // 2.25 and 0.5 are exact in binary, so this is a true tie: beat 3.5 goes to beat 4.
    EXPECT_DOUBLE_EQ (tunelark::snapToBeat (straight, 2.25), 2.5) << "halves round away from zero";

    // 3.3 s is beat 4 + 1.3 / 0.6, about 6.17. At a plain 120 bpm it would snap to 3.5 s instead.
    const auto anchored = grid (120, 0, { { 4, 2 }, { 8, 4.4 } });
    EXPECT_NEAR (tunelark::snapToBeat (anchored, 3.3), 3.2, 1e-9); // beat 6, on the 0.6 s segment
}

TEST (BeatGrid, ComesFromATrackOnlyWithATempo)
{
    tunelark::Track track;
    track.gridAnchors = { { 4, 2.0 } };
    // Differs from the working anchor, so the comparison below can tell which list was used.
    track.detectedAnchors = { { 8, 9.0 } };
    EXPECT_FALSE (track.beatGrid().has_value());

    track.bpm = 128;
    track.firstBeat = 0.3;
    const auto g = track.beatGrid();
    ASSERT_TRUE (g.has_value());
    EXPECT_EQ (g->bpm, 128);
    EXPECT_EQ (g->firstBeat, 0.3);
    EXPECT_EQ (g->anchors, track.gridAnchors) << "the working grid, never the detected one";

    // The detected anchor is still set here, so an empty result shows there is no falling back to
    // it.
    track.gridAnchors.clear();
    EXPECT_TRUE (track.beatGrid()->anchors.empty());
}
