/*
 * Checks the arithmetic of a mix plan, with no audio involved. MixTimeline::build takes the items,
 * a master tempo and a flag for following the tracks' tempos, and gives clips, transitions and
 * barTimes, a table of seconds with 16 entries per bar that starts at originBar. The tests then
 * ask that timeline for tempo, times, gains and lane values at given bars. Bars have four beats
 * and last 240 / BPM seconds, and in a plain mix bar 0 is the first beat of the first track. Most
 * expected values are worked out by hand from that.
 */
#include "mix/MixTimeline.h"
#include "library/Mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tunelark;
using Item = MixTimeline::Item;

namespace
{
// A track of `bars` bars at `bpm`, its first beat `firstBeat` seconds in.
Item track (const char* id, double bars, std::optional<double> bpm = 120, double firstBeat = 0)
{
    Item item;
    item.entryId = id;
    item.bpm = bpm;
    item.firstBeat = firstBeat;
    // 240 / bpm is the length of a four-beat bar in seconds. A track without a tempo is measured
    // as if at 120 BPM, so 10 bars make 20 s.
    item.duration = firstBeat + bars * 240 / bpm.value_or (120);
    return item;
}

Item withTransition (Item item, int preset, std::optional<int> bars = std::nullopt, int mode = TransitionSpec::ramp)
{
    // The item comes in by value, so the caller's stays as it was. With no length given, the
    // transitions tested below run over 16 bars.
    item.transition = TransitionSpec (preset, bars, mode);
    return item;
}

GainCurve curve (std::vector<GainCurve::Point> points)
{
    // Takes the points as they are, none included: an empty curve is a case of its own in the gain
    // test.
    GainCurve c;
    c.points = std::move (points);
    return c;
}
} // namespace

TEST (MixTimeline, PlacesClipsAndTransitions)
{
    // What build should give for a row. startBars is where each file begins and firstBeatBars
    // where its first beat falls. They differ by the lead-in: 0.5 s at 120 BPM is a quarter bar.
    struct Expected
    {
        std::vector<double> startBars, firstBeatBars;
        std::vector<double> transitionStarts;
        std::vector<int> transitionBars;
        double originBar;
        size_t tableEntries;
    };
    struct Row
    {
        const char* what;
        std::vector<Item> items;
        Expected expected;
    };

    auto shortClip = track ("a", 0.5); // plays half a bar
    auto cuedClip = track ("a", 64);
    // 32 of the 64 bars are played. With the cue-in on bar 0 the file starts at bar -8, and the
    // 16-bar transition begins at 32 - 16 = 16.
    cuedClip.cueIn = 8;
    cuedClip.cueOut = 40;
    auto zeroBars = withTransition (track ("a", 64), TransitionSpec::blend, 0);
    auto offset = track ("b", 64);
    offset.offsetBars = 4;
    auto early = track ("b", 64);
    // This and the offset of 100 below lie far outside the clip before, to reach the lower and the
    // upper limit of a hand-over.
    early.offsetBars = -100;
    auto late = track ("b", 64);
    late.offsetBars = 100;
    auto joined = track ("b", 64);
    joined.joined = true;

    // A hand-over lies the transition's length before the played end: 64 - 16 = 48. If the clip is
    // too short for that, it lies at half its length, but no less than one bar in and one bar
    // before the end. The table has 16 entries per bar and one to close it: the two 64-bar tracks
    // end at bar 48 + 64 = 112, which gives 1793.
    const Row table[]{
        { "no items", {}, { {}, {}, {}, {}, 0, 2 } },
        { "one item without a tempo", { track ("a", 10, std::nullopt) }, { { 0 }, { 0 }, {}, {}, 0, 161 } },
        { "a first beat half a second in", { track ("a", 8, 120, 0.5) }, { { -0.25 }, { 0 }, {}, {}, -1, 16 * 9 + 1 } },
        { "two 64-bar tracks", { track ("a", 64), track ("b", 64) }, { { 0, 48 }, { 0, 48 }, { 48 }, { 16 }, 0, 16 * 112 + 1 } },
        { "four bars later", { track ("a", 64), offset }, { { 0, 52 }, { 0, 52 }, { 52 }, { 16 }, 0, 16 * 116 + 1 } },
        { "an offset before the clip starts stops one bar in",
          { track ("a", 64), early },
          { { 0, 1 }, { 0, 1 }, { 1 }, { 16 }, 0, 16 * 65 + 1 } },
        { "an offset past the end stops one bar before it",
          { track ("a", 64), late },
          { { 0, 63 }, { 0, 63 }, { 63 }, { 16 }, 0, 16 * 127 + 1 } },
        { "a 10-bar clip hands over at half its length",
          { track ("a", 10), track ("b", 64) },
          { { 0, 5 }, { 0, 5 }, { 5 }, { 16 }, 0, 16 * 69 + 1 } },
        { "less than a bar hands over one bar in", { shortClip, track ("b", 8) }, { { 0, 1 }, { 0, 1 }, { 1 }, { 16 }, 0, 16 * 9 + 1 } },
        { "a transition of no bars starts a bar before the end",
          { zeroBars, track ("b", 8) },
          { { 0, 63 }, { 0, 63 }, { 63 }, { 0 }, 0, 16 * 71 + 1 } },
        // The cue-in lands on the running bar; the played bars run from cue in to cue out.
        { "cue points", { cuedClip, track ("b", 64) }, { { -8, 16 }, { -8, 16 }, { 16 }, { 16 }, -8, 16 * 88 + 1 } },
        { "a join follows on at the played end", { track ("a", 32), joined }, { { 0, 32 }, { 0, 32 }, { 32 }, { 0 }, 0, 16 * 96 + 1 } },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        const auto timeline = MixTimeline::build (row.items, 120, false);
        const auto& e = row.expected;
        // The loops below index by the expected sizes, so a clip or transition too few has to stop
        // the test here.
        ASSERT_EQ (timeline.clips.size(), e.startBars.size());
        ASSERT_EQ (timeline.transitions.size(), e.transitionStarts.size());
        for (size_t i = 0; i < e.startBars.size(); ++i)
        {
            const auto& clip = timeline.clips[i];
            EXPECT_DOUBLE_EQ (clip.startBar, e.startBars[i]) << "clip " << i;
            EXPECT_DOUBLE_EQ (clip.firstBeatBar, e.firstBeatBars[i]) << "clip " << i;
            // Neighbouring clips lie on different rows, as they overlap during a transition.
            EXPECT_EQ (clip.row, (int) i % 2);
            EXPECT_EQ (clip.entryId, row.items[i].entryId);
        }
        for (size_t i = 0; i < e.transitionStarts.size(); ++i)
        {
            const auto& t = timeline.transitions[i];
            EXPECT_DOUBLE_EQ (t.startBar, e.transitionStarts[i]) << "transition " << i;
            EXPECT_EQ (t.bars, e.transitionBars[i]) << "transition " << i;
            EXPECT_EQ (t.outgoingId, row.items[i].entryId);
            EXPECT_EQ (t.incomingId, row.items[i + 1].entryId);
        }
        EXPECT_DOUBLE_EQ (timeline.originBar, e.originBar);
        EXPECT_EQ (timeline.barTimes.size(), e.tableEntries);
        // Time 0 belongs to originBar, not to bar 0. With a first beat at 0.5 s the origin is bar
        // -1, so bar 0 comes 2 s into the mix.
        EXPECT_EQ (timeline.barTimes.front(), 0.0);
        // The table spans the whole bars up to where the last clip stops.
        EXPECT_EQ (std::max (16 * std::ceil (timeline.endBar() - timeline.originBar) + 1, 2.0), (double) e.tableEntries);
    }
}

TEST (MixTimeline, ClipsKeepTheirTempoCuesAndJoins)
{
    // The cue points count in bars from the first beat, which itself lies 0.25 s into the file.
    auto cued = track ("a", 64, 126, 0.25);
    cued.cueIn = 8;
    cued.cueOut = 40;
    auto joined = track ("c", 16, std::nullopt);
    joined.joined = true;
    auto first = track ("z", 4);
    first.joined = true; // a first item is never joined to anything

    const auto timeline =
        MixTimeline::build ({ first, cued, withTransition (track ("b", 32, 128), TransitionSpec::echoOut), joined }, 124, false);
    ASSERT_EQ (timeline.clips.size(), 4u);
    const auto& z = timeline.clips[0];
    const auto& a = timeline.clips[1];
    const auto& b = timeline.clips[2];
    const auto& c = timeline.clips[3];

    EXPECT_FALSE (z.joinedPrev);
    EXPECT_DOUBLE_EQ (a.bpm, 126);
    EXPECT_DOUBLE_EQ (a.firstBeat, 0.25);
    ASSERT_TRUE (a.match.has_value());
    // The rate is master tempo over track tempo: below 1 here, as a 126 BPM track is slowed to
    // 124.
    EXPECT_DOUBLE_EQ (a.match->rate, 124.0 / 126);
    // The length covers the whole file, lead-in included and cue points ignored: 0.25 s at 126 BPM
    // is 0.13125 bars, and 64 more make 64.13125.
    EXPECT_DOUBLE_EQ (a.lengthBars, (0.25 + 64 * 240.0 / 126) * 126 / 240);
    EXPECT_DOUBLE_EQ (a.fromBar, a.firstBeatBar + 8);
    EXPECT_DOUBLE_EQ (a.toBar, a.firstBeatBar + 40);

    // The item's own transition is kept whole; without one a bass swap of 16 bars.
    EXPECT_EQ (timeline.transitions[0].spec.preset, TransitionSpec::bassSwap);
    EXPECT_EQ (timeline.transitions[1].spec.preset, TransitionSpec::bassSwap);
    // The item before the join asks for an echo out. The join takes precedence and makes it a cut
    // of no bars.
    EXPECT_EQ (timeline.transitions[2].spec.preset, TransitionSpec::cut) << "a join";
    EXPECT_EQ (timeline.transitions[2].bars, 0);

    // A track without a tempo plays at the master tempo from second 0.
    EXPECT_DOUBLE_EQ (c.bpm, 124);
    EXPECT_DOUBLE_EQ (c.firstBeat, 0);
    // Without a tempo of its own there is nothing to match, so there is no rate either.
    EXPECT_FALSE (c.match.has_value());
    EXPECT_TRUE (c.joinedPrev);
    EXPECT_TRUE (b.joinedNext);
    EXPECT_DOUBLE_EQ (b.toBar, b.firstBeatBar + 32) << "a join without cue out ends at the played bars";
    EXPECT_DOUBLE_EQ (c.firstBeatBar, b.toBar);
    // A missing cue-in is stored as a bar far below any real one, so a test of whether a bar lies
    // after it holds without a special case.
    EXPECT_LE (c.fromBar, -1e8) << "no cue in";
}

TEST (MixTimeline, TempoFollowsTheTracksThroughTransitions)
{
    struct Row
    {
        int mode;
        bool follow;
        double bar;
        double bpm;
    };
    // 64 bars at 120 into 64 bars at 128: the 16-bar transition runs from bar 48 to 64.
    const auto mid = std::sqrt (120.0 * 128);
    // Ramp glides from one tempo to the other, hold keeps the old one until the transition ends,
    // and instant takes the new one as it starts. The bars just before 48 and 64 show on which
    // side each jump falls. Without follow, the master tempo of 124 holds throughout.
    const Row table[]{
        { TransitionSpec::ramp, true, 0, 120 },
        { TransitionSpec::ramp, true, 47.99, 120 },
        { TransitionSpec::ramp, true, 48, 120 },
        { TransitionSpec::ramp, true, 56, mid },
        { TransitionSpec::ramp, true, 64, 128 },
        { TransitionSpec::ramp, true, 200, 128 },
        { TransitionSpec::hold, true, 48, 120 },
        { TransitionSpec::hold, true, 63.99, 120 },
        { TransitionSpec::hold, true, 64, 128 },
        { TransitionSpec::instant, true, 48, 128 },
        { TransitionSpec::instant, true, 56, 128 },
        { TransitionSpec::instant, true, 10, 120 },
        { 7, true, 50, 128 }, // an unknown mode jumps like instant
        { TransitionSpec::ramp, false, 10, 124 },
        { TransitionSpec::ramp, false, 100, 124 },
    };
    for (const auto& row : table)
    {
        const auto timeline = MixTimeline::build (
            { withTransition (track ("a", 64, 120), TransitionSpec::blend, std::nullopt, row.mode), track ("b", 64, 128) }, 124,
            row.follow);
        EXPECT_NEAR (timeline.tempoAt (row.bar), row.bpm, 1e-9) << "mode " << row.mode << " follow " << row.follow << " bar " << row.bar;
    }

    // Within a ramp the ease is smooth in the log domain: a quarter in, x = 0.25.
    const auto timeline =
        MixTimeline::build ({ withTransition (track ("a", 64, 120), TransitionSpec::blend), track ("b", 64, 128) }, 124, true);
    // Bar 52 is 4 of 16 bars into the transition. The ease gives 2.5 * 0.0625 = 0.15625, so the
    // tempo has covered about a sixth of the way and stands near 121.2.
    const auto x = 0.25, eased = (3 - 2 * x) * x * x;
    EXPECT_NEAR (timeline.tempoAt (52), std::exp (std::log (120.0) + eased * std::log (128.0 / 120)), 1e-9);
    // A clip's rate is the mix tempo at that bar over the clip's own, so it changes along a ramp.
    // Where the mix runs at a clip's tempo it is 1.
    EXPECT_NEAR (timeline.rateFor (1, 52), timeline.tempoAt (52) / 128, 1e-12);
    EXPECT_NEAR (timeline.rateFor (0, 10), 1.0, 1e-12);

    // An empty timeline, and a join, which is never a transition for the tempo.
    EXPECT_EQ (MixTimeline::build ({}, 131, true).tempoAt (5), 131);
    auto joined = track ("b", 64, 128);
    joined.joined = true;
    const auto withJoin = MixTimeline::build ({ track ("a", 32, 120), joined }, 124, true);
    // At a join the tempo jumps on the bar itself, with no glide before or after it.
    EXPECT_EQ (withJoin.tempoAt (31.99), 120);
    EXPECT_EQ (withJoin.tempoAt (32), 128);
}

TEST (MixTimeline, BarsAndSecondsConvertBothWays)
{
    // Known values at a steady tempo: a bar of 120 BPM lasts two seconds, and
    // mix time 0 lies at bar -1, a quarter bar before the file starts.
    const auto steady = MixTimeline::build ({ track ("a", 8, 120, 0.5) }, 120, false);
    // The table covers bars -1 to 8. Beyond it the nearest tempo goes on: bar 20 is 21 bars after
    // the origin and so at 42 s, and bar -3 comes out at a negative time, -4 s.
    const std::pair<double, double> barsAndSeconds[]{
        { -1, 0 }, { 0, 2 }, { 3, 8 }, { -1.25, -0.5 }, { -3, -4 }, { 8, 18 }, { 20, 42 }, // before and after the table
    };
    for (const auto& [bar, seconds] : barsAndSeconds)
    {
        EXPECT_NEAR (steady.timeAtBar (bar), seconds, 1e-9) << "bar " << bar;
        EXPECT_NEAR (steady.barAtTime (seconds), bar, 1e-9) << "seconds " << seconds;
    }

    // Through tempo ramps the table sums the tempo over each sixteenth of a
    // bar; a fine numeric integral of 240 / tempo agrees.
    const auto mix = MixTimeline::build ({ withTransition (track ("a", 40, 120, 0.3), TransitionSpec::blend),
                                           withTransition (track ("b", 40, 90), TransitionSpec::drumSwap, 12, TransitionSpec::ramp),
                                           track ("c", 40, 140) },
                                         124, true);
    // Each step adds its share of 240 / tempo, taken at the middle of the step. The step is a
    // power of two, so the bar count itself gathers no rounding error.
    double integral = 0;
    const auto step = 1.0 / 4096;
    for (double bar = mix.originBar; bar < 95; bar += step)
        integral += 240 / mix.tempoAt (bar + step / 2) * step;
    // The transitions start at bars 24 and 52 and the last clip ends at 92. Bar 95 therefore takes
    // in both ramps and a stretch past the table.
    EXPECT_NEAR (mix.timeAtBar (95), integral, 1e-4);

    // Starts before the table and ends after it. Steps of 0.37 fall mostly between the table's
    // sixteenths, so the interpolation is tested too. The check that time runs forward matters
    // because barAtTime would otherwise have no single answer.
    for (double bar = mix.originBar - 5; bar < 130; bar += 0.37)
    {
        const auto t = mix.timeAtBar (bar);
        EXPECT_NEAR (mix.barAtTime (t), bar, 1e-9) << "bar " << bar;
        EXPECT_LT (mix.timeAtBar (bar - 0.01), t) << "time always runs forward";
    }
    // Past the end the last tempo carries on.
    const auto lastTime = mix.barTimes.back();
    // The last bar follows from the number of entries: one less than the count, at sixteen to a
    // bar.
    const auto lastBar = mix.originBar + (double) (mix.barTimes.size() - 1) / 16;
    // 60 s at the last track's 140 BPM are 35 bars.
    EXPECT_NEAR (mix.barAtTime (lastTime + 60), lastBar + 60 * 140.0 / 240, 1e-9);

    // Clips are heard from the start of the transition that brings them in.
    const auto starts = mix.trackStartTimes();
    ASSERT_EQ (starts.size(), 3u);
    EXPECT_EQ (starts[0], 0);
    EXPECT_NEAR (starts[1], mix.timeAtBar (mix.transitions[0].startBar), 1e-12);
    EXPECT_NEAR (starts[2], mix.timeAtBar (mix.transitions[1].startBar), 1e-12);
    EXPECT_TRUE (MixTimeline::build ({}, 124, false).trackStartTimes().empty());
    // Even an empty timeline has two entries, a sixteenth of a bar apart: 2 s / 16 = 0.125 s at
    // 120 BPM.
    EXPECT_NEAR (MixTimeline::build ({}, 120, false).barTimes[1], 15.0 / 120, 1e-15);
}

TEST (MixTimeline, StemGainsAtABar)
{
    // Clip 0 and clip 1, a bass swap from bar 48 to 64; clip 1 has gains,
    // automation and cue points of its own.
    auto outgoing = withTransition (track ("a", 64), TransitionSpec::bassSwap);
    outgoing.stemGains[StemKind::drums] = 0.5;
    outgoing.stemAutomation[StemKind::vocals] = curve ({ { 10, 1 }, { 20, 0 } }); // bars from the clip's start
    auto incoming = track ("b", 64);
    // The second clip's first beat falls on bar 48, so its cue out lies at bar 80 of the mix.
    incoming.cueOut = 32;
    incoming.stemAutomation[StemKind::other] = curve ({});
    const auto tl = MixTimeline::build ({ outgoing, incoming }, 120, false);
    ASSERT_DOUBLE_EQ (tl.transitions[0].startBar, 48);
    ASSERT_DOUBLE_EQ (tl.clips[1].toBar, 80);

    struct Row
    {
        int clip;
        StemKind stem;
        double bar;
        double gain;
    };
    // A gain is the product of the stem's fixed gain, its automation, the transition's curve and
    // the cue-out ramp. Just before the cue out, at bar 79.99, the ramp stands at 0.01 * 64 =
    // 0.64. In the swap the bass changes over at bar 56 in one step, while the outgoing drums
    // start to fade there.
    const Row table[]{
        { 0, StemKind::bass, 30, 1 },                                          // before the transition
        { 0, StemKind::drums, 30, 0.5 },                                       // its fixed gain
        { 0, StemKind::vocals, 5, 1 },                                         // before the automation's first point: 1
        { 0, StemKind::vocals, 15, 0.5 },                                      // between its points
        { 0, StemKind::vocals, 30, 0 },                                        // after its last point
        { 0, StemKind::bass, 55.99, 1 },                                       // the swap at the middle
        { 0, StemKind::bass, 56, 0 },        { 0, StemKind::drums, 60, 0.25 }, // hold out, then a fade: x = 0.75 gives 0.5, times 0.5
        { 0, StemKind::other, 52, 0.75 },                                      // fade out
        { 0, StemKind::other, 70, 0 },                                         // after the transition the last value stays
        { 0, StemKind::guitar, 52, 0.75 },                                     // guitar and piano follow "other"
        { 0, StemKind::piano, 70, 0 },       { 1, StemKind::bass, 40, 0 },     // before its transition the incoming clip is silent
        { 1, StemKind::bass, 56, 1 },        { 1, StemKind::drums, 52, 0.25 }, // fade in
        { 1, StemKind::vocals, 55.99, 0 },                                     // swap in
        { 1, StemKind::other, 70, 1 },                                         // an automation curve without points plays at 1
        { 1, StemKind::drums, 79.99, 0.64 },                                   // the cue out ramps over 1/64 bar
        { 1, StemKind::drums, 80, 0 },       { 1, StemKind::drums, 79, 1 },
    };
    for (const auto& row : table)
        EXPECT_NEAR (tl.stemGainAt (row.clip, row.stem, row.bar), row.gain, 1e-9)
            << "clip " << row.clip << " stem " << (int) row.stem << " bar " << row.bar;

    // Half of what the clip hears at that bar is the transition's doing: 0.5 here, and 0.25 in the
    // table once the fixed gain of 0.5 is applied.
    EXPECT_NEAR (tl.transitionGainAt (0, StemKind::drums, 60), 0.5, 1e-12) << "the transition part alone";
    // An empty list of stems stands for the usual four: vocals 0, drums 0.5, bass 1 and other 0.75
    // give 0.5625.
    EXPECT_NEAR (tl.meanStemGainAt (0, 52, {}), (0 + 0.5 + 1 + 0.75) / 4, 1e-12) << "vocals are at 0 from their automation";
    // With stems named, only those count: (0.5 + 1) / 2.
    EXPECT_NEAR (tl.meanStemGainAt (0, 30, { StemKind::drums, StemKind::bass }), 0.75, 1e-12);

    // A transition of no bars applies no curve: both clips sound where they overlap.
    const auto flat = MixTimeline::build ({ withTransition (track ("a", 8), TransitionSpec::cut, 0), track ("b", 8) }, 120, false);
    EXPECT_EQ (flat.stemGainAt (0, StemKind::bass, 7.5), 1);
    EXPECT_EQ (flat.stemGainAt (1, StemKind::bass, 7.5), 1);
}

TEST (MixTimeline, UnevenStemSpansHoldEveryBarWhereStemsDiffer)
{
    const std::vector<StemKind> four{ StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    const auto endless = std::numeric_limits<double>::infinity();
    using Spans = std::vector<std::pair<double, double>>;

    auto dip = track ("a", 64);
    dip.stemAutomation[StemKind::vocals] = curve ({ { 4, 1 }, { 5, 0.5 }, { 6, 1 } }); // back to 1 after the dip
    auto fadeOut = withTransition (track ("a", 64), TransitionSpec::bassSwap);
    fadeOut.stemAutomation[StemKind::vocals] = curve ({ { 10, 1 }, { 20, 0 } }); // held at 0 after its last point
    auto fixed = track ("a", 64);
    fixed.stemGains[StemKind::drums] = 0.5;
    auto same = withTransition (track ("a", 64), TransitionSpec::blend);
    for (const auto kind : four)
        same.stemAutomation[kind] = curve ({ { 2, 1 }, { 3, 0.25 } }); // the same curve on every stem

    // `spans` holds the expected result for clip 0 and clip 1. Entries left out of a row are empty
    // lists, meaning that the stems never differ.
    struct Case
    {
        const char* what;
        std::vector<Item> items;
        std::vector<StemKind> stems;
        Spans spans[2];
    };
    // A span that ends at infinity comes from a curve that stays at its last value: the vocals at
    // 0 from bar 20 on keep the stems apart for good, and the swap from 48 to 64 falls inside that
    // span. The row with one curve on every stem leaves the bass out, because a blend moves it
    // apart from the rest.
    const Case cases[]{
        { "no edits", { track ("a", 64) }, four, {} },
        { "a dip in one stem", { dip }, four, { { { 4, 6 } } } },
        { "a fixed gain", { fixed }, four, { { { -endless, endless } } } },
        { "one stem alone never differs", { fixed }, { StemKind::drums }, {} },
        { "a bass swap",
          { withTransition (track ("a", 64), TransitionSpec::bassSwap), track ("b", 64) },
          four,
          { { { 48, 64 } }, { { 48, 64 } } } },
        { "a bass swap and a fade", { fadeOut, track ("b", 64) }, four, { { { 10, endless } }, { { 48, 64 } } } },
        { "an echo out moves every stem alike", { withTransition (track ("a", 64), TransitionSpec::echoOut), track ("b", 64) }, four, {} },
        { "one curve on every stem", { same, track ("b", 64) }, { StemKind::vocals, StemKind::drums, StemKind::other }, {} },
        { "guitar follows other",
          { withTransition (track ("a", 64), TransitionSpec::blend), track ("b", 64) },
          { StemKind::other, StemKind::guitar },
          {} },
        { "a blend moves the bass apart",
          { withTransition (track ("a", 64), TransitionSpec::blend), track ("b", 64) },
          four,
          { { { 48, 64 } }, { { 48, 64 } } } },
    };
    for (const auto& c : cases)
    {
        const auto tl = MixTimeline::build (c.items, 120, false);
        for (int clip = 0; clip < (int) tl.clips.size(); ++clip)
        {
            Spans got;
            for (const auto& span : tl.unevenStemSpans (clip, c.stems))
                got.emplace_back (span.from, span.to);
            // Compared without tolerance: the edges are curve points and transition ends, not
            // results of a search.
            EXPECT_EQ (got, c.spans[clip]) << c.what << ", clip " << clip;

            // Everywhere outside them every stem has one gain.
            for (double bar = -8; bar < 136; bar += 1.0 / 256)
            {
                const auto inside =
                    std::any_of (got.begin(), got.end(), [bar] (const auto& s) { return bar >= s.first && bar <= s.second; });
                if (inside)
                    continue;
                const auto first = tl.stemGainAt (clip, c.stems[0], bar);
                // Exactly equal, not just close: outside a span one gain has to be able to stand
                // for all the stems.
                for (const auto kind : c.stems)
                    ASSERT_EQ (tl.stemGainAt (clip, kind, bar), first) << c.what << ", clip " << clip << ", bar " << bar;
            }
        }
    }
}

TEST (MixTimeline, JoinsCrossfadeOverAQuarterBar)
{
    auto cuedJoin = track ("b", 32);
    cuedJoin.joined = true;
    cuedJoin.cueIn = 4;
    auto plainJoin = track ("b", 32);
    plainJoin.joined = true;

    // The first item has a cue-in, so its file has audio before the join that can be faded in. The
    // second starts with its file at the join, has nothing earlier to fade, and stays at 1.
    for (const auto& [next, fadesIn] : { std::pair<Item, bool>{ cuedJoin, true }, { plainJoin, false } })
    {
        const auto tl = MixTimeline::build ({ track ("a", 16), next }, 120, false);
        ASSERT_DOUBLE_EQ (tl.transitions[0].startBar, 16);
        // The fade runs from an eighth of a bar before the join at bar 16 to an eighth after it.
        // At 16.0625 a quarter of it is left: 0.0625 / 0.25. With a fade in, the two gains add up
        // to 1.
        const std::pair<double, double> outgoing[]{ { 15.8, 1 }, { 15.875, 1 }, { 16, 0.5 }, { 16.0625, 0.25 }, { 16.125, 0 } };
        for (const auto& [bar, gain] : outgoing)
        {
            EXPECT_NEAR (tl.stemGainAt (0, StemKind::drums, bar), gain, 1e-12) << "bar " << bar;
            EXPECT_NEAR (tl.stemGainAt (1, StemKind::drums, bar), fadesIn ? 1 - gain : 1.0, 1e-12) << "bar " << bar;
        }
    }
}

TEST (MixTimeline, AutomationLanesRestUntilTheirFirstPoint)
{
    auto item = track ("a", 16);
    // Stored from 0 to 1 and read as -1 to 1: halfway down, at bar 6, the stored 0.5 gives the
    // centre. Before the first point the lane rests at the centre too, not at the far side that a
    // stored 0 would mean.
    item.automation[panLane] = curve ({ { 4, 1 }, { 8, 0 } });
    // One point is enough: the lane jumps from rest to 0.25 at bar 2 and stays there.
    item.automation[echoLane] = curve ({ { 2, 0.25 } });
    const auto tl = MixTimeline::build ({ item }, 120, false);

    struct Row
    {
        int lane;
        double bar, value;
    };
    const Row table[]{
        { volumeLane, 3, 1 }, { filterLane, 3, 0 },  { reverbLane, 3, 0 },   { crushLane, 3, 0 }, { 17, 3, 0 }, // rest values
        { panLane, 2, 0 },    { panLane, 4, 1 },     { panLane, 6, 0 },      { panLane, 9, -1 },                // 2v - 1
        { echoLane, 1.9, 0 }, { echoLane, 2, 0.25 }, { echoLane, 50, 0.25 },
    };
    // Lane 17 is none of the named lanes and reads as 0, so an unknown number in a record does no
    // harm.
    for (const auto& row : table)
        EXPECT_NEAR (tl.laneValueAt (0, row.lane, row.bar), row.value, 1e-12) << "lane " << row.lane << " bar " << row.bar;
}

TEST (MixTimeline, DamagedRecordsStillGiveAUsableTimeline)
{
    auto noTempo = track ("a", 8);
    noTempo.bpm = 0;
    auto nan = track ("b", 8);
    nan.duration = std::nan ("");
    nan.cueIn = std::nan ("");
    auto far = track ("c", 8);
    far.cueIn = 1e12; // would ask for a table of 1.6e13 entries

    const auto tl = MixTimeline::build ({ noTempo, nan, far }, -5, true);
    // A master tempo that isn't positive is replaced by 124, and clips without a usable tempo then
    // take that value.
    EXPECT_EQ (tl.masterBpm, 124);
    EXPECT_EQ (tl.clips[0].bpm, 124) << "a tempo of 0 counts as none";
    EXPECT_FALSE (tl.clips[0].match.has_value());
    // The table is capped at 4194304 entries, which is about 262144 bars at 16 to a bar. The cast
    // binds before the shift, so the shift is done in size_t.
    EXPECT_LE (tl.barTimes.size(), (size_t) 1 << 22);
    for (double bar : { -1e13, -5.0, 0.0, 20.0, 1e6 })
    {
        // A tempo of 0 or NaN would make 240 / tempo, and every time after it, infinite or NaN. It
        // must hold far outside the table as well, hence bars as remote as -1e13.
        EXPECT_TRUE (std::isfinite (tl.tempoAt (bar)) && tl.tempoAt (bar) > 0);
        EXPECT_TRUE (std::isfinite (tl.timeAtBar (bar)));
    }
}
