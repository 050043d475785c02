/*
 * Most of these checks are tables: a row holds an input and the expected result, and a loop runs
 * the rows, with a trace or message to tell which one failed. They cover the transition presets
 * with their lengths, names and stem curves, then the evaluation and editing of gain curves, and
 * last the choice of a playback rate that brings one tempo to another. The tests share no state,
 * so they can run alone or in any order.
 */
#include "mix/GainCurve.h"
#include "mix/TempoMatch.h"
#include "mix/TransitionSpec.h"

#include <gtest/gtest.h>

using namespace tunelark;
using Points = std::vector<GainCurve::Point>;

namespace
{
// Sets the points directly instead of through the constructor, which sorts them, so an edit starts
// from exactly the list in its row.
GainCurve curve (Points points)
{
    GainCurve c;
    c.points = std::move (points);
    return c;
}
} // namespace

TEST (TransitionPresets, HaveTheirLengthsAndNames)
{
    // Without a bar count the preset's own length applies; a given count replaces it, even 0. The
    // number 9 belongs to no preset and falls back to 16 bars.
    const std::tuple<int, std::optional<int>, int> lengths[]{
        { TransitionSpec::blend, std::nullopt, 16 },
        { TransitionSpec::bassSwap, std::nullopt, 16 },
        { TransitionSpec::vocalOut, std::nullopt, 8 },
        { TransitionSpec::drumSwap, std::nullopt, 8 },
        { TransitionSpec::echoOut, std::nullopt, 4 },
        { TransitionSpec::cut, std::nullopt, 1 },
        { TransitionSpec::cut, 0, 0 },
        { TransitionSpec::blend, 3, 3 },
        { 9, std::nullopt, 16 },
    };
    for (const auto& [preset, bars, expected] : lengths)
    {
        const TransitionSpec spec (preset, bars, TransitionSpec::hold);
        EXPECT_EQ (spec.bars, expected) << preset;
        EXPECT_EQ (spec.tempoMode, TransitionSpec::hold);
        EXPECT_FALSE (spec.isCustom);
    }
    // An unknown preset gets a length but no curves, so looking up a stem in it finds nothing.
    EXPECT_TRUE (TransitionSpec (9).outgoing.empty());
    EXPECT_TRUE (TransitionSpec (9).incoming.empty());

    for (int preset = 0; preset < 6; ++preset)
        EXPECT_EQ (parseTransitionPreset (transitionPresetName (preset)), std::optional<int> (preset));
    // The round trip above would still pass if names and numbers were shifted together; this pins
    // one name to its number.
    EXPECT_EQ (parseTransitionPreset ("bassSwap"), std::optional<int> (1));
    EXPECT_FALSE (parseTransitionPreset ("Blend").has_value());
    EXPECT_FALSE (parseTransitionPreset ("").has_value());
}

TEST (TransitionPresets, ShapeEachStem)
{
    // Gains of the outgoing and incoming stem at a few points of the transition.
    struct Row
    {
        int preset;
        StemKind stem;
        double x;
        double out, in;
    };
    // x runs from 0 to 1 over the transition. In bassSwap the outgoing drums are still at 1
    // halfway and at 0.5 by 0.75, while the incoming ones read 0.5 and 0.75. In vocalOut both
    // vocals are at 0 at 0.25 and at 0.74, and the incoming one is at full gain at 0.75.
    const Row table[]{
        { TransitionSpec::blend, StemKind::vocals, 0.25, 0.75, 0.25 }, { TransitionSpec::blend, StemKind::bass, 0.49, 1, 0 },
        { TransitionSpec::blend, StemKind::bass, 0.5, 0, 1 }, // the later of two points at one x wins
        { TransitionSpec::bassSwap, StemKind::drums, 0.5, 1, 0.5 },    { TransitionSpec::bassSwap, StemKind::drums, 0.75, 0.5, 0.75 },
        { TransitionSpec::bassSwap, StemKind::vocals, 0.4, 0.6, 0 },   { TransitionSpec::vocalOut, StemKind::vocals, 0.25, 0, 0 },
        { TransitionSpec::vocalOut, StemKind::vocals, 0.74, 0, 0 },    { TransitionSpec::vocalOut, StemKind::vocals, 0.75, 0, 1 },
        { TransitionSpec::drumSwap, StemKind::drums, 0.5, 0, 1 },      { TransitionSpec::drumSwap, StemKind::other, 0.5, 0.5, 0.5 },
        { TransitionSpec::echoOut, StemKind::other, 0.125, 0.5, 0 },   { TransitionSpec::echoOut, StemKind::bass, 0.25, 0, 1 },
        { TransitionSpec::cut, StemKind::other, 0.5, 0, 1 },
    };
    for (const auto& row : table)
    {
        const TransitionSpec spec (row.preset);
        SCOPED_TRACE (transitionPresetName (row.preset) + " " + stemName (row.stem) + " at " + juce::String (row.x));
        // valueAt returns an optional that is empty for a curve without points, so the dereference
        // relies on the preset giving this stem at least one.
        EXPECT_NEAR (*spec.outgoing.at (row.stem).valueAt (row.x), row.out, 1e-12);
        EXPECT_NEAR (*spec.incoming.at (row.stem).valueAt (row.x), row.in, 1e-12);
    }

    for (int preset = 0; preset < 6; ++preset)
    {
        const TransitionSpec spec (preset);
        EXPECT_EQ (spec.outgoing.size(), 4u) << "no preset names guitar or piano";
        // Compared exactly, unlike the table above, as even a tiny remainder would leave the stem
        // faintly audible past the end.
        for (const auto& [stem, c] : spec.outgoing)
            EXPECT_EQ (*c.valueAt (1), 0.0) << "every outgoing curve ends silent";
        for (const auto& [stem, c] : spec.incoming)
            EXPECT_EQ (*c.valueAt (0), 0.0) << "every incoming curve starts silent";
    }

    // Guitar is in no preset, so a merge would leave it in the map and break the equality.
    StemCurves out{ { StemKind::guitar, GainCurve() } }, in;
    applyTransitionPreset (TransitionSpec::cut, out, in);
    EXPECT_EQ (out, TransitionSpec (TransitionSpec::cut).outgoing) << "the maps are replaced, not merged";
}

TEST (GainCurves, EvaluateAndEdit)
{
    EXPECT_FALSE (GainCurve().valueAt (0.5).has_value());
    // The two points at x = 1 keep the order they were given in, 0.2 before 0.4, which matters
    // because the later one sets the value there.
    EXPECT_EQ (GainCurve ({ { 1, 0.2 }, { 0, 0.8 }, { 1, 0.4 } }).points, (Points{ { 0, 0.8 }, { 1, 0.2 }, { 1, 0.4 } }))
        << "made from points: a stable sort by x";

    struct Row
    {
        const char* what;
        Points start;
        // Returns the index of the point it touched. The movePoint rows return a fixed number
        // instead, so for them only the points are a real check.
        std::function<int (GainCurve&)> edit;
        int index;
        Points after;
    };
    // A new point is kept 0.0001 inside the ends: x = 0 becomes 0.0001 and x = 3 becomes 0.9999.
    // Gains are limited to 0 to 1, so 1.5 and 7 end as 1. setPoint at 0.5 with a radius of 0.1
    // removes 0.45 and 0.55 but not 0.35. erasePointsBetween accepts its ends in either order and
    // leaves one point at the second, here x = 1.
    const Row table[]{
        { "addPoint at 0 takes the value just inside",
          { { 0, 0 }, { 1, 1 } },
          [] (GainCurve& c) { return c.addPoint (0); },
          1,
          { { 0, 0 }, { 0.0001, 0.0001 }, { 1, 1 } } },
        { "addPoint on an empty curve", {}, [] (GainCurve& c) { return c.addPoint (0.5); }, 0, { { 0.5, 1 } } },
        { "addPoint past the end with a gain",
          { { 0, 0 }, { 1, 1 } },
          [] (GainCurve& c) { return c.addPoint (3, 1.5); },
          1,
          { { 0, 0 }, { 0.9999, 1 }, { 1, 1 } } },
        { "addPoint after equal x",
          { { 0, 0 }, { 0.5, 0.2 }, { 1, 1 } },
          [] (GainCurve& c) { return c.addPoint (0.5, 0.7); },
          2,
          { { 0, 0 }, { 0.5, 0.2 }, { 0.5, 0.7 }, { 1, 1 } } },
        { "setPoint replaces near points",
          { { 0.35, 1 }, { 0.45, 1 }, { 0.55, 1 }, { 0.9, 1 } },
          [] (GainCurve& c) { return c.setPoint (0.5, 0.3, 0.1); },
          1,
          { { 0.35, 1 }, { 0.5, 0.3 }, { 0.9, 1 } } },
        { "setPoint clamps", { { 1, 1 } }, [] (GainCurve& c) { return c.setPoint (-2, 7, 0.1); }, 0, { { 0, 1 }, { 1, 1 } } },
        { "erasePointsBetween clears the stroke",
          { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 } },
          [] (GainCurve& c) { return c.erasePointsBetween (3.5, 1, 0.2, 0.01); },
          1,
          { { 0, 1 }, { 1, 0.2 }, { 4, 1 } } },
        { "movePoint of the first point stops at 0",
          { { 0.2, 1 }, { 0.5, 1 } },
          [] (GainCurve& c)
          {
              GainCurve::movePoint (c.points, 0, -3, 0.5, 0.01);
              return 0;
          },
          0,
          { { 0, 0.5 }, { 0.5, 1 } } },
        { "movePoint stops short of its neighbour",
          { { 0, 1 }, { 0.4, 1 }, { 0.6, 1 } },
          [] (GainCurve& c)
          {
              // The neighbour at 0.6 less the gap of 0.05 stops the move at 0.55, and the gain of
              // -1 is raised to 0.
              GainCurve::movePoint (c.points, 1, 0.9, -1, 0.05);
              return 1;
          },
          1,
          { { 0, 1 }, { 0.55, 0 }, { 0.6, 1 } } },
        { "movePoint between close neighbours goes to the middle",
          { { 0, 1 }, { 0.05, 1 }, { 0.1, 1 } },
          [] (GainCurve& c)
          {
              // A gap of 0.1 from both 0 and 0.1 leaves no room, as the lower limit would be 0.1
              // and the upper 0, so the point takes the middle, 0.05.
              GainCurve::movePoint (c.points, 1, 0.2, 1, 0.1);
              return 1;
          },
          1,
          { { 0, 1 }, { 0.05, 1 }, { 0.1, 1 } } },
        { "movePoint of the last point has no upper limit",
          { { 0, 1 }, { 4, 1 } },
          [] (GainCurve& c)
          {
              // x may go beyond 1 here, so a curve is not bound to the 0 to 1 span of a
              // transition.
              GainCurve::movePoint (c.points, 1, 12, 1, 0.1);
              return 1;
          },
          1,
          { { 0, 1 }, { 12, 1 } } },
        { "movePoint outside the list does nothing",
          { { 0, 1 } },
          [] (GainCurve& c)
          {
              GainCurve::movePoint (c.points, 3, 0.5, 0.5, 0.1);
              return -1;
          },
          -1,
          { { 0, 1 } } },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        auto c = curve (row.start);
        EXPECT_EQ (row.edit (c), row.index);
        // Stops the test on a mismatch, since the loop below indexes both lists by the size of
        // one.
        ASSERT_EQ (c.points.size(), row.after.size());
        for (size_t i = 0; i < c.points.size(); ++i)
        {
            EXPECT_NEAR (c.points[i].x, row.after[i].x, 1e-9) << i;
            EXPECT_NEAR (c.points[i].gain, row.after[i].gain, 1e-9) << i;
        }
    }

    // Points are sorted, gains limited to 0 to 1, and x limited only from below: -2 becomes 0
    // while 2 stays.
    EXPECT_EQ (GainCurve::sanitised ({ { 2, 1.7 }, { -2, 0.5 }, { 1, -1 } }).points, (Points{ { 0, 0.5 }, { 1, 0 }, { 2, 1 } }));
}

TEST (TempoMatch, AllowsHalfAndDoubleTime)
{
    struct Row
    {
        const char* what;
        double source, target, maxPercent;
        double rate, bpm;
        bool halfOrDouble, withinRange;
    };
    // The target may be taken as it is, halved or doubled. For 70 to 128 the half, 64, needs a
    // rate of 0.914: within 16 %, but beyond 8 %, where the rate stops at 0.92 and gives 64.4.
    // From 100 to 140 the direct tempo wins although 70 is fewer BPM away, as 1.4 is a smaller
    // ratio than 100 / 70. In each row bpm is source times rate, so a source of 0 gives 0 at an
    // unchanged rate.
    const Row table[]{
        { "normal", 124, 128, 8, 128.0 / 124, 128, false, true },
        { "normal, beyond the range", 100, 140, 8, 1.08, 108, false, false },
        { "normal, the nearest of the three", 120, 90, 50, 0.75, 90, false, true },
        { "double time", 128, 64, 100, 1, 128, true, true },
        { "half time", 70, 128, 16, 64.0 / 70, 64, true, true },
        { "half time, clamped", 70, 128, 8, 0.92, 64.4, true, false },
        { "the same tempo", 125, 125, 0, 1, 125, false, true },
        { "no tempo to match", 0, 128, 8, 1, 0, false, false },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        const auto m = tempoMatch (row.source, row.target, row.maxPercent);
        EXPECT_NEAR (m.rate, row.rate, 1e-12);
        EXPECT_NEAR (m.bpm, row.bpm, 1e-9);
        EXPECT_EQ (m.halfOrDouble, row.halfOrDouble);
        EXPECT_EQ (m.withinRange, row.withinRange);
    }
}
