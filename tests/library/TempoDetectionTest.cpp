#include "library/TempoDetection.h"
#include "library/AnalysisSignal.h"
#include "library/GridFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tunelark;
using namespace analysisfixtures;

namespace
{
struct Detected
{
    std::optional<BeatGrid> grid;
    std::vector<TrackedBeat> beats;
    std::vector<BeatGrid::Anchor> anchors;

    // The grid as the analysis delivers it: anchors start from the tracked first beat.
    BeatGrid delivered() const
    {
        auto g = *grid;
        g.anchors = anchors;
        if (!anchors.empty())
            g.firstBeat = trackedFirstBeat (beats, rate, *grid);
        return g;
    }
};

Detected detect (const std::vector<float>& samples)
{
    Detected d;
    const auto envelope = onsetEnvelope (samples);
    d.grid = estimateTempo (envelope, rate);
    if (d.grid)
    {
        d.beats = trackBeats (envelope, rate, *d.grid);
        d.anchors = detectGridAnchors (d.beats, rate, *d.grid);
    }
    return d;
}

// The largest distance of click b from beat b of the grid, for the first `count` clicks.
double worstBeatError (const BeatGrid& grid, const std::vector<double>& clicks, size_t count)
{
    double worst = 0;
    for (size_t b = 0; b < std::min (count, clicks.size()); ++b)
        worst = std::max (worst, std::abs (grid.timeAt ((double) b) - clicks[b]));
    return worst;
}

// The largest distance of a click from the nearest beat of the grid.
double worstDistanceToBeat (const BeatGrid& grid, const std::vector<double>& clicks)
{
    double worst = 0;
    for (const auto click : clicks)
        worst = std::max (worst, std::abs (snapToBeat (grid, click) - click));
    return worst;
}
} // namespace

TEST (TempoDetection, SteadyClickTracksGiveTheirTempoAndFirstBeatWithoutAnchors)
{
    struct Case
    {
        double bpm, firstClick;
    };
    // Tempi on and off the half-BPM search steps, the slowest and fastest kept.
    for (const auto c : { Case{ 78, 0.3 }, Case{ 90, 0.5 }, Case{ 100.3, 0.5 }, Case{ 124, 1.0 }, Case{ 128, 0.25 }, Case{ 137.7, 0.1 },
                          Case{ 174, 0.6 }, Case{ 180, 0.05 } })
    {
        SCOPED_TRACE (c.bpm);
        const auto clicks = steadyBeats (c.bpm, c.firstClick, 45);
        const auto d = detect (clickTrack (clicks, 45));
        ASSERT_TRUE (d.grid.has_value());
        EXPECT_NEAR (d.grid->bpm, c.bpm, 0.05);
        EXPECT_TRUE (d.grid->anchors.empty());
        EXPECT_TRUE (d.anchors.empty());
        // The first beat is the earliest grid position: the first click less whole beats.
        const auto period = 60.0 / c.bpm;
        const auto expected = std::fmod (c.firstClick, period);
        auto error = std::remainder (d.grid->firstBeat - expected, period);
        EXPECT_NEAR (error, 0.0, 0.008);
        EXPECT_LT (worstDistanceToBeat (d.delivered(), clicks), 0.012);
    }
}

TEST (TempoDetection, ARampAndAJumpGiveAnchorsThatFollowTheClicks)
{
    struct Case
    {
        const char* name;
        std::vector<double> clicks;
        // A jump inside the 8 beats between two anchors is followed only at
        // the anchors, and the anchors next to it are smoothed across it.
        double anchorTolerance, beatTolerance;
    };
    const Case cases[] = {
        { "ramp 120 to 130", rampBeats (120, 130, 0.5, 120), 0.01, 0.015 },
        { "ramp 128 down to 118", rampBeats (128, 118, 0.2, 100), 0.01, 0.015 },
        { "jump 120 to 128", jumpBeats (120, 128, 60, 0.5, 120), 0.035, 0.06 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto seconds = c.clicks.back() + 1;
        const auto d = detect (clickTrack (c.clicks, seconds));
        ASSERT_TRUE (d.grid.has_value());
        ASSERT_FALSE (d.anchors.empty());

        const auto grid = d.delivered();
        EXPECT_NEAR (grid.firstBeat, c.clicks[0], 0.01);
        for (const auto& [beat, seconds] : d.anchors)
        {
            EXPECT_EQ (std::fmod (beat, 8.0), 0.0);
            EXPECT_NEAR (seconds, c.clicks[(size_t) beat], c.anchorTolerance);
        }
        // Every step between anchors keeps within half and double the tempo.
        BeatGrid::Anchor from{ 0, grid.firstBeat };
        for (const auto& anchor : d.anchors)
        {
            const auto local = (anchor.second - from.second) / (anchor.first - from.first);
            EXPECT_GT (local, 0.5 * 60 / grid.bpm);
            EXPECT_LT (local, 2.0 * 60 / grid.bpm);
            from = anchor;
        }
        // Up to the last anchor (beyond it the last segment goes straight on).
        const auto covered = (size_t) d.anchors.back().first + 1;
        EXPECT_LT (worstBeatError (grid, c.clicks, covered), c.beatTolerance);

        // The steady grid alone would be far off somewhere along the track.
        EXPECT_GT (worstDistanceToBeat (*d.grid, c.clicks), 0.05);
    }
}

TEST (TempoDetection, EnvelopeLengthsAndTies)
{
    // 64 frames are too few for a tempo; 65 are enough.
    EXPECT_FALSE (estimateTempo (std::vector<float> (64, 1.0f), rate).has_value());
    ASSERT_TRUE (estimateTempo (std::vector<float> (65, 1.0f), rate).has_value());

    // All candidates alike: the earliest wins everywhere. The coarse search
    // keeps 78, the fine one the lowest of 77..79, and the first phase.
    const auto flat = estimateTempo (std::vector<float> (400, 0.0f), rate);
    ASSERT_TRUE (flat.has_value());
    EXPECT_DOUBLE_EQ (flat->bpm, 77.0);
    EXPECT_NEAR (flat->firstBeat, 512.0 / rate, 1e-12);

    // Nothing to track in silence.
    EXPECT_TRUE (trackBeats (std::vector<float> (4000, 0.0f), rate, { 120, 0.5, {} }).empty());
}

TEST (TempoDetection, NoAnchorsFromTooFewOrTooFewMatchedBeats)
{
    BeatGrid grid{ 120, 0.5, {} };
    const auto beatsOf = [&] (int count, int matchedEvery, double drift)
    {
        std::vector<TrackedBeat> beats;
        for (int b = 0; b < count; ++b)
            beats.push_back ({ ((0.5 + b * 0.5 + drift * b * b) * rate - 512) / 256, b % matchedEvery == 0 });
        return beats;
    };
    // A strongly drifting set of beats gives anchors...
    EXPECT_FALSE (detectGridAnchors (beatsOf (200, 1, 0.0004), rate, grid).empty());
    // ...but not with fewer than 32 beats or fewer than a third of them matched.
    EXPECT_TRUE (detectGridAnchors (beatsOf (31, 1, 0.0004), rate, grid).empty());
    EXPECT_TRUE (detectGridAnchors (beatsOf (200, 4, 0.0004), rate, grid).empty());
    // A steady set gives none.
    EXPECT_TRUE (detectGridAnchors (beatsOf (200, 1, 0), rate, grid).empty());
}

TEST (TempoDetection, StopsWhenAsked)
{
    const auto samples = clickTrack (steadyBeats (120, 0.5, 30), 30);
    const auto envelope = onsetEnvelope (samples);
    const StopCheck stop = [] { return true; };
    EXPECT_FALSE (estimateTempo (envelope, rate, stop).has_value());
    EXPECT_TRUE (trackBeats (envelope, rate, { 120, 0.5, {} }, stop).empty());
    EXPECT_TRUE (onsetEnvelope (samples, stop).empty());
}

namespace
{
// Of the beats from each true beat to the next (those `skip` leaves), the
// largest relative difference of the grid's local beat length from the true one.
double worstLocalTempoError (const BeatGrid& grid, const std::vector<double>& beats, const std::function<bool (size_t)>& skip = {})
{
    double worst = 0;
    for (size_t b = 0; b + 1 < beats.size(); ++b)
        if (!skip || !skip (b))
            worst = std::max (worst, std::abs (grid.secondsPerBeatAt (beats[b]) / (beats[b + 1] - beats[b]) - 1.0));
    return worst;
}
} // namespace

TEST (BeatGrids, SteadyDrumTracksGetOneStraightGridOnTheKick)
{
    for (const auto& c : steadyKickFixtures())
    {
        SCOPED_TRACE (c.name);
        const auto made = sections (c.parts, c.first);
        const auto& kicks = made.beats;
        const auto bpm = c.parts.front().bpm;
        const auto grid = analyse (drumTrack (kicks, c.pattern, made.seconds, c.noise));
        EXPECT_TRUE (grid.anchors.empty());
        EXPECT_NEAR (grid.bpm, bpm, bpm * 0.002);
        EXPECT_LT (worstLocalTempoError (grid, kicks), 0.01);
        // On the kicks, not on the off-beat.
        EXPECT_LT (worstDistanceToBeat (grid, kicks), 0.015);
    }
}

TEST (BeatGrids, TracksWhoseTempoMovesGetAnchorsThatFollowTheChange)
{
    const DrumPattern house = [] (int) { return kickAnd ({ { 0.5, Drum::hat, 0.5f }, { 0.5, Drum::bass, 0.4f } }); };
    struct Case
    {
        const char* name;
        std::vector<double> kicks;
        double changeAt;  // seconds; beats within 16 of it are not held to the tolerance
        double beatError; // largest distance of a kick from the grid's nearest beat
    };
    const Case cases[] = {
        { "a step from 120 to 126", jumpBeats (120, 126, 75, 0.5, 150), 75, 0.06 },
        { "a slow drift of 2 %", rampBeats (125, 127.5, 0.5, 180), -100, 0.015 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto seconds = c.kicks.back() + 1;
        const auto grid = analyse (drumTrack (c.kicks, house, seconds));
        EXPECT_FALSE (grid.anchors.empty());
        const auto nearChange = [&] (size_t b) { return std::abs (c.kicks[b] - c.changeAt) < 16 * 0.5; };
        EXPECT_LT (worstLocalTempoError (grid, c.kicks, nearChange), 0.02);
        EXPECT_LT (worstDistanceToBeat (grid, c.kicks), c.beatError);
    }
}

// The three tracks of Debian's asc-music and funnyboat's song are sequenced
// at one tempo from end to end.
TEST (BeatGrids, SteadyRealTracksGetNoAnchors)
{
    struct Case
    {
        const char* path;
        double bpm;
    };
    const Case cases[] = {
        { "/usr/share/games/asc/music/frontiers.mp3", 160 },
        { "/usr/share/games/asc/music/machine_wars.mp3", 120 },
        { "/usr/share/games/asc/music/time_to_strike.mp3", 120 },
        { "/usr/share/games/funnyboat/data/JDruid-Trip_on_the_Funny_Boat.ogg", 130.7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const juce::File file (c.path);
        ASSERT_TRUE (file.existsAsFile()) << "tools/setup installs asc-music and funnyboat";
        const auto decoded = decodeMono (file, rate);
        ASSERT_TRUE (decoded.has_value());
        const auto grid = analyse (decoded->samples);
        EXPECT_TRUE (grid.anchors.empty());
        EXPECT_NEAR (grid.bpm, c.bpm, c.bpm * 0.01);
    }
}

// A tracked path that jumps to 4/3 of the tempo is the tracker gone off onto a
// figure unless it confirmed the new tempo there; a confirmed change bends the grid.
TEST (BeatGrids, APathThatJumpsByAFigureRatioBendsNoGridUnlessTheTrackerConfirmedIt)
{
    const BeatGrid grid{ 120, 0.5, {} };
    const auto path = [] (bool confirmed)
    {
        std::vector<TrackedBeat> beats;
        double t = 0.5;
        for (int b = 0; b < 200; ++b, t += b <= 64 ? 0.5 : 0.375)
            beats.push_back ({ (t * rate - 512) / 256, true, confirmed && b == 64 });
        return beats;
    };
    EXPECT_TRUE (detectGridAnchors (path (false), rate, grid).empty());
    const auto anchors = detectGridAnchors (path (true), rate, grid);
    ASSERT_FALSE (anchors.empty());
    EXPECT_NEAR (anchors.back().second, 0.5 + 64 * 0.5 + (anchors.back().first - 64) * 0.375, 0.01);
}
