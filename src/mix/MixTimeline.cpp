/*
 * Turns a list of mix entries into placed clips, the transitions between them and a table of
 * seconds per sixteenth of a bar, then answers questions about tempo, time and gain from that
 * result. build walks the items with a running bar and fills the table last, through tempoAt, so
 * clips and transitions have to be complete by then. timeAtBar and barAtTime read the table in
 * opposite directions. stemGainAt multiplies the separate gain rules, and unevenStemSpans applies
 * the same rules to whole stretches of bars, so a change to one has to be made in the other.
 */
#include "mix/MixTimeline.h"

#include "library/Mix.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace tunelark
{
namespace
{
    constexpr double cueFadeBars = 1.0 / 64; // a click-free edge at a cue point
    constexpr double joinFadeBars = 0.25;    // a join is a quarter-bar crossfade centred on it

    // The table keeps 16 entries a bar. A mix of more than a quarter of a
    // million bars (over a week at 120 BPM) can only come from damaged
    // records; past this many entries the times run on at the last tempo
    // rather than filling memory.
    constexpr size_t maxTableEntries = (size_t) 1 << 22;

    bool positive (double value)
    {
        return std::isfinite (value) && value > 0;
    }

    std::optional<double> finite (const std::optional<double>& value)
    {
        if (value.has_value() && std::isfinite (*value))
            return value;
        return std::nullopt;
    }

    // A stem's curve in a transition; guitar and piano follow "other" unless they have their own.
    const GainCurve* transitionCurve (const StemCurves& curves, StemKind stem)
    {
        // The fallback depends on the stem having no entry. A guitar entry that exists but has no
        // points ends the search without a curve, even if "other" has one.
        auto found = curves.find (stem);
        if (found == curves.end() && (stem == StemKind::guitar || stem == StemKind::piano))
            found = curves.find (StemKind::other);
        if (found == curves.end() || found->second.points.empty())
            return nullptr;
        return &found->second;
    }

    // Adds the spans where per-stem values of x may differ, for values that
    // run in straight lines between the breaks and stay constant beyond them:
    // each break is checked, and two points inside every stretch between
    // breaks (two lines that agree at two points agree throughout). Bars are
    // origin + x * scale, scale above 0.
    template <typename Value>
    void addUnevenSpans (std::vector<double> breaks, size_t count, const Value& value, double origin, double scale,
                         std::vector<MixTimeline::BarSpan>& spans)
    {
        if (count < 2 || breaks.empty())
            return;
        std::sort (breaks.begin(), breaks.end());
        breaks.erase (std::unique (breaks.begin(), breaks.end()), breaks.end());

        // Comparing each stem with the first is enough, and the comparison is exact, so even a
        // tiny difference counts as uneven.
        const auto differ = [&] (double x)
        {
            const auto first = value ((size_t) 0, x);
            for (size_t s = 1; s < count; ++s)
                if (value (s, x) != first)
                    return true;
            return false;
        };
        const auto bar = [origin, scale] (double x) { return std::isinf (x) ? x : origin + x * scale; };
        const auto add = [&] (double from, double to) { spans.push_back ({ bar (from), bar (to) }); };
        const auto endless = std::numeric_limits<double>::infinity();

        if (differ (breaks.front() - 1))
            add (-endless, breaks.front());
        for (size_t i = 0; i < breaks.size(); ++i)
        {
            const auto a = breaks[i];
            if (differ (a))
                add (a, a);
            if (i + 1 < breaks.size())
            {
                // The samples lie at one and two thirds, not at the ends, because a value may jump
                // exactly at a break. For breaks 4 and 8 they are about 5.33 and 6.67.
                const auto b = breaks[i + 1], third = (b - a) / 3;
                if (differ (a + third) || differ (b - third))
                    add (a, b);
            }
        }
        if (differ (breaks.back() + 1))
            add (breaks.back(), endless);
    }

    std::vector<double> pointsOf (const GainCurve* curve)
    {
        std::vector<double> xs;
        if (curve != nullptr)
            for (const auto& point : curve->points)
                xs.push_back (point.x);
        return xs;
    }
} // namespace

MixTimeline MixTimeline::build (std::vector<Item> items, double masterBpm, bool followTempo)
{
    MixTimeline timeline;
    timeline.masterBpm = positive (masterBpm) ? masterBpm : 124.0;
    timeline.followTempo = followTempo;
    timeline.clips.reserve (items.size());
    timeline.transitions.reserve (items.empty() ? 0 : items.size() - 1);

    double d = 0; // the running bar: where the next clip's cue-in point goes
    for (size_t i = 0; i < items.size(); ++i)
    {
        auto& item = items[i];
        const auto duration = std::isfinite (item.duration) ? item.duration : 0.0;
        const auto cueIn = finite (item.cueIn);
        const auto cueOut = finite (item.cueOut);
        const auto hasTempo = item.bpm.has_value() && positive (*item.bpm);

        Clip clip;
        clip.entryId = item.entryId;
        clip.bpm = hasTempo ? *item.bpm : timeline.masterBpm;
        clip.firstBeat = hasTempo && std::isfinite (item.firstBeat) ? std::min (duration, item.firstBeat) : 0.0;

        // At 128 BPM, 180 seconds after the first beat make 180 * 128 / 240 = 96 bars. The minimum
        // of 1 covers files that are empty or very short.
        const auto played = std::max ((duration - clip.firstBeat) * clip.bpm / 240, 1.0); // bars from the first beat on
        const auto cueInBars = cueIn.value_or (0.0);

        // Cue points count from the first beat, so the clip is shifted back until its cue-in point
        // falls on d. With d = 100, a cue in at 8, 120 BPM and a first beat at 0.5 s, the first
        // beat lies at bar 92 and the file starts at 91.75.
        clip.firstBeatBar = d - cueInBars;
        clip.startBar = clip.firstBeatBar - clip.bpm * clip.firstBeat / 240;
        clip.lengthBars = duration * clip.bpm / 240;
        clip.row = (int) (i % 2);
        if (hasTempo)
            clip.match = tempoMatch (*item.bpm, timeline.masterBpm, 50);
        clip.stemGains = std::move (item.stemGains);
        clip.stemAutomation = std::move (item.stemAutomation);
        clip.automation = std::move (item.automation);
        if (cueIn.has_value())
            clip.fromBar = clip.firstBeatBar + *cueIn;
        if (cueOut.has_value())
            clip.toBar = clip.firstBeatBar + *cueOut;
        clip.joinedPrev = i > 0 && item.joined;
        timeline.clips.push_back (std::move (clip));
        auto& placed = timeline.clips.back();

        if (i + 1 >= items.size())
            break;
        const auto& next = items[i + 1];
        const auto end = cueOut.value_or (played); // bars after the first beat where this clip stops

        Transition transition;
        transition.outgoingId = placed.entryId;
        transition.incomingId = next.entryId;
        if (next.joined)
        {
            placed.joinedNext = true;
            // A join takes the exact end, not rounded to whole bars, so the next clip's cue-in
            // point meets the place where this one stops.
            d = placed.firstBeatBar + end;
            if (!cueOut.has_value())
                placed.toBar = d;
            transition.startBar = d;
            transition.bars = 0;
            // With 0 bars, tempoAt steps straight to the next tempo and transitionGainAt skips the
            // spec, which leaves the join to the fades in stemGainAt.
            transition.spec = TransitionSpec (TransitionSpec::cut, 0, TransitionSpec::ramp);
        }
        else
        {
            transition.spec = item.transition.has_value() ? std::move (*item.transition) : TransitionSpec();
            const auto wholeBars = std::floor (end - cueInBars);
            const auto half = std::floor (wholeBars / 2);
            // By default the transition ends with the clip's last whole bar, but it starts no
            // earlier than the clip's middle. From d = 0, 64 whole bars and a 16-bar transition
            // start it at 48; with 20 whole bars it starts at 10.
            const auto start = d + wholeBars - std::min (half, (double) transition.spec.bars) + next.offsetBars;
            // Never before one bar into the outgoing clip, never after one bar before its end.
            d = std::clamp (start, d + 1, d + std::max (wholeBars - 1, 1.0));
            transition.startBar = d;
            transition.bars = transition.spec.bars;
        }
        timeline.transitions.push_back (std::move (transition));
    }

    // The tempo map: mix seconds at every sixteenth of a bar, the tempo taken
    // at the middle of each sixteenth.
    if (!timeline.clips.empty())
    {
        auto first = timeline.clips.front().startBar;
        auto last = -std::numeric_limits<double>::infinity();
        for (const auto& clip : timeline.clips)
        {
            first = std::min (first, clip.startBar);
            // A joined clip sounds half a join fade past toBar. The 0.125 is half of joinFadeBars,
            // so the two have to change together.
            const auto stops = clip.joinedNext ? clip.toBar + 0.125 : clip.toBar;
            last = std::max (last, std::min (stops, clip.startBar + clip.lengthBars));
        }
        // Rounding down puts mix time 0 at or before the start of every file: a first clip
        // starting at bar -0.25 gives an origin of -1.
        timeline.originBar = std::isfinite (first) ? std::floor (first) : 0.0;
        timeline.lastBar = std::isfinite (last) ? last : 0.0;
    }

    const auto span = std::ceil (timeline.lastBar - timeline.originBar);
    auto entries = (size_t) 2;
    if (std::isfinite (span) && span > 0)
        entries = (size_t) std::min ((double) maxTableEntries, 16 * span + 1);
    // 10 bars take 161 entries, the extra one closing the last bar. timeAtBar reads two
    // neighbouring entries, so even an empty mix needs a pair.
    entries = std::max (entries, (size_t) 2);

    timeline.barTimes.resize (entries);
    timeline.barTimes[0] = 0;
    // A sixteenth of a bar lasts 15 / BPM seconds, 0.125 s at 120 BPM. tempoAt doesn't read
    // barTimes, so it can be called while the table is being filled.
    for (size_t k = 1; k < entries; ++k)
        timeline.barTimes[k] = timeline.barTimes[k - 1] + 15.0 / timeline.tempoAt (timeline.originBar + ((double) k - 0.5) / 16);
    return timeline;
}

double MixTimeline::tempoAt (double bar) const
{
    if (clips.empty() || !followTempo)
        return masterBpm;

    // Transitions can overlap; the first one that contains the bar decides the tempo.
    for (size_t i = 0; i < transitions.size(); ++i)
    {
        const auto& t = transitions[i];
        if (t.bars > 0 && t.startBar <= bar && bar < t.startBar + t.bars)
        {
            const auto x = std::clamp ((bar - t.startBar) / t.bars, 0.0, 1.0);
            const auto a = clips[i].bpm, b = clips[i + 1].bpm;
            switch (t.spec.tempoMode)
            {
                case TransitionSpec::ramp:
                {
                    // A smoothstep ease between the two tempos, in the log domain.
                    const auto la = std::log (a);
                    // Halfway, x = 0.5 gives a weight of 2 * 0.25 = 0.5 and so the geometric mean:
                    // 110 between 100 and 121 BPM. The logarithms need positive tempos, which
                    // build ensures.
                    return std::exp (la + (3 - 2 * x) * x * x * (std::log (b) - la));
                }
                case TransitionSpec::hold: return x < 1 ? a : b;
                default: return b;
            }
        }
    }

    // Outside the transitions, the clip after the last finished one sets the tempo. The loop
    // doesn't stop early, so the highest finished index wins; a join, with 0 bars, counts as
    // finished at its start.
    size_t current = 0;
    for (size_t i = 0; i < transitions.size(); ++i)
        if (bar >= transitions[i].startBar + transitions[i].bars)
            current = i + 1;
    return clips[current].bpm;
}

double MixTimeline::timeAtBar (double bar) const
{
    const auto x = (bar - originBar) * 16;
    // The negated test also catches NaN, which must not reach the cast to an index. Bars before
    // the origin give negative times at the master tempo: one bar before it is -2 s at 120 BPM.
    if (!(x > 0))
        return x / 16 * 240 / masterBpm;

    // Past the table its last interval is extended in a straight line; k stops at size - 2 so that
    // k + 1 remains a valid index.
    const auto last = barTimes.size() - 2;
    const auto k = x >= (double) last ? last : (size_t) x;
    return barTimes[k] + (barTimes[k + 1] - barTimes[k]) * (x - (double) k);
}

double MixTimeline::barAtTime (double seconds) const
{
    if (!(seconds > 0))
        return originBar + seconds * masterBpm / 240;

    const auto n = barTimes.size();
    if (seconds >= barTimes.back())
        return (double) (n - 1) / 16 + originBar + (seconds - barTimes.back()) * tempoAt (lastBar) / 240;

    // The k with barTimes[k] <= seconds < barTimes[k + 1].
    const auto k = (size_t) (std::upper_bound (barTimes.begin(), barTimes.end(), seconds) - barTimes.begin()) - 1;
    // The lower limit avoids a division by zero if two neighbouring entries are equal.
    const auto step = std::max (barTimes[k + 1] - barTimes[k], 1e-12);
    return originBar + ((double) k + (seconds - barTimes[k]) / step) / 16;
}

double MixTimeline::rateFor (int clip, double bar) const
{
    jassert (validClip (clip));
    if (!validClip (clip))
        return 1;
    // The limit of 100 percent lets the rate reach 2. Half or double the mix tempo may be picked
    // as the target: an 87 BPM clip in a 174 BPM mix plays at rate 1.
    return tempoMatch (clips[(size_t) clip].bpm, tempoAt (bar), 100).rate;
}

double MixTimeline::transitionGainAt (int clip, StemKind stem, double bar) const
{
    jassert (validClip (clip));
    if (!validClip (clip))
        return 0;

    double in = 1, out = 1;
    if (clip > 0)
    {
        // This transition brings the clip in. Its curve also applies to bars before the transition
        // starts, and from its end on the gain is 1. Testing bars > 0 keeps joins from dividing by
        // zero.
        const auto& t = transitions[(size_t) clip - 1];
        if (t.bars > 0 && bar < t.startBar + t.bars)
            if (const auto* curve = transitionCurve (t.spec.incoming, stem))
                in = std::min (*curve->valueAt ((bar - t.startBar) / t.bars), 1.0);
    }
    if ((size_t) clip < transitions.size())
    {
        const auto& t = transitions[(size_t) clip];
        if (t.bars > 0 && bar >= t.startBar)
            if (const auto* curve = transitionCurve (t.spec.outgoing, stem))
                out = *curve->valueAt ((bar - t.startBar) / t.bars);
    }
    // Takes the quieter side where a clip is still coming in while already going out: 0.5 and 0.5
    // give 0.5, not 0.25. Because in is capped at 1, the result is too.
    return std::min (in, out);
}

double MixTimeline::stemGainAt (int clip, StemKind stem, double bar) const
{
    jassert (validClip (clip));
    if (!validClip (clip))
        return 0;
    const auto& c = clips[(size_t) clip];

    const auto fixed = c.stemGains.find (stem);
    const auto stemGain = fixed != c.stemGains.end() ? fixed->second : 1.0;

    // Drawn curves are measured from startBar, so they move with the clip. Guitar and piano don't
    // fall back to "other" here, as they do in transitions.
    auto drawn = 1.0;
    if (const auto curve = c.stemAutomation.find (stem); curve != c.stemAutomation.end())
        drawn = automationAt (curve->second, bar - c.startBar, 1.0);

    auto fade = 1.0;
    // build leaves fromBar at -1e9 and toBar at 1e9 where nothing cuts the clip; these tests tell
    // that apart from real bars.
    if (c.fromBar > -1e8)
    {
        // A join at bar 32 fades in from 31.875 to 32.125 while the clip before it fades out over
        // the same stretch, so the two fades add up to 1. A plain cue in starts at its own bar and
        // is at full gain 1/64 bar later.
        const auto start = c.joinedPrev ? c.fromBar - joinFadeBars / 2 : c.fromBar;
        const auto width = c.joinedPrev ? joinFadeBars : cueFadeBars;
        fade = std::clamp ((bar - start) / width, 0.0, 1.0);
    }
    if (c.toBar < 1e8)
    {
        const auto end = c.joinedNext ? c.toBar + joinFadeBars / 2 : c.toBar;
        const auto width = c.joinedNext ? joinFadeBars : cueFadeBars;
        fade = std::min (fade, std::clamp ((end - bar) / width, 0.0, 1.0));
    }
    return transitionGainAt (clip, stem, bar) * stemGain * drawn * fade;
}

double MixTimeline::meanStemGainAt (int clip, double bar, const std::vector<StemKind>& stems) const
{
    static constexpr StemKind baseStems[]{ StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    const auto* first = stems.empty() ? std::begin (baseStems) : stems.data();
    const auto count = stems.empty() ? std::size (baseStems) : stems.size();

    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += stemGainAt (clip, first[i], bar);
    return sum / (double) count;
}

std::vector<MixTimeline::BarSpan> MixTimeline::unevenStemSpans (int clip, const std::vector<StemKind>& stems) const
{
    std::vector<BarSpan> spans;
    if (!validClip (clip) || stems.size() < 2)
        return spans;
    const auto& c = clips[(size_t) clip];
    const auto endless = std::numeric_limits<double>::infinity();
    const auto count = stems.size();

    // stemGainAt multiplies a transition gain, a fixed gain, a drawn curve and
    // fades that every stem shares: the stems can differ only where one of
    // the first three does.
    const auto fixedGain = [&c] (StemKind stem)
    {
        const auto found = c.stemGains.find (stem);
        return found != c.stemGains.end() ? found->second : 1.0;
    };
    for (size_t s = 1; s < count; ++s)
        if (fixedGain (stems[s]) != fixedGain (stems[0]))
            return { { -endless, endless } };

    std::vector<const GainCurve*> curves (count);
    std::vector<double> breaks;
    // Refills the shared curves and breaks for one kind of curve. The value functions below read
    // curves by reference, so each addUnevenSpans call has to come before the next gather.
    const auto gather = [&] (auto curveOf)
    {
        breaks.clear();
        for (size_t s = 0; s < count; ++s)
        {
            curves[s] = curveOf (stems[s]);
            const auto xs = pointsOf (curves[s]);
            breaks.insert (breaks.end(), xs.begin(), xs.end());
        }
    };

    gather (
        [&c] (StemKind stem) -> const GainCurve*
        {
            const auto found = c.stemAutomation.find (stem);
            return found != c.stemAutomation.end() && !found->second.points.empty() ? &found->second : nullptr;
        });
    addUnevenSpans (
        breaks, count, [&] (size_t s, double x) { return curves[s] != nullptr ? automationAt (*curves[s], x, 1.0) : 1.0; }, c.startBar, 1.0,
        spans);

    // The incoming curves hold until the transition's end, the outgoing ones from its start.
    if (clip > 0)
        if (const auto& t = transitions[(size_t) clip - 1]; t.bars > 0)
        {
            gather ([&t] (StemKind stem) { return transitionCurve (t.spec.incoming, stem); });
            // At x = 1 the incoming gain changes to a plain 1, possibly with a jump, so it has to
            // be a break even if no curve has a point there.
            breaks.push_back (1);
            addUnevenSpans (
                breaks, count,
                [&] (size_t s, double x) { return x < 1 && curves[s] != nullptr ? std::min (*curves[s]->valueAt (x), 1.0) : 1.0; },
                t.startBar, t.bars, spans);
        }
    if ((size_t) clip < transitions.size())
        if (const auto& t = transitions[(size_t) clip]; t.bars > 0)
        {
            gather ([&t] (StemKind stem) { return transitionCurve (t.spec.outgoing, stem); });
            breaks.push_back (0);
            addUnevenSpans (
                breaks, count, [&] (size_t s, double x) { return x >= 0 && curves[s] != nullptr ? *curves[s]->valueAt (x) : 1.0; },
                t.startBar, t.bars, spans);
        }

    // Merging needs the spans in order of their start. For a clip at bar 10, one stem falling from
    // 1 to 0 between x = 4 and x = 8 while another stays at 1 gives 14..18, 18..18 and
    // 18..infinity, which become 14..infinity.
    std::sort (spans.begin(), spans.end(), [] (const BarSpan& a, const BarSpan& b) { return a.from < b.from; });
    std::vector<BarSpan> merged;
    for (const auto& span : spans)
    {
        if (!merged.empty() && span.from <= merged.back().to)
            merged.back().to = std::max (merged.back().to, span.to);
        else
            merged.push_back (span);
    }
    return merged;
}

double MixTimeline::laneValueAt (int clip, int lane, double bar) const
{
    jassert (validClip (clip));
    const auto centred = lane == panLane || lane == filterLane;
    auto value = laneRestValue (lane);
    if (validClip (clip))
    {
        const auto& c = clips[(size_t) clip];
        if (const auto curve = c.automation.find (lane); curve != c.automation.end())
            value = automationAt (curve->second, bar - c.startBar, value);
    }
    // Lane curves hold 0..1, so for pan and filter 0.5 becomes 0 and 0.75 becomes 0.5.
    return centred ? 2 * value - 1 : value;
}

double MixTimeline::automationAt (const GainCurve& curve, double x, double rest)
{
    // Taking front() as the earliest point relies on points being in order of x. A curve that
    // begins with 0.2 at x = 8 rests until 8 and then jumps to 0.2.
    if (curve.points.empty() || x < curve.points.front().x)
        return rest;
    return *curve.valueAt (x);
}

double MixTimeline::laneRestValue (int lane)
{
    if (lane == volumeLane)
        return 1.0;
    return lane == panLane || lane == filterLane ? 0.5 : 0.0;
}

std::vector<double> MixTimeline::trackStartTimes() const
{
    std::vector<double> times;
    if (clips.empty())
        return times;
    times.reserve (clips.size());
    times.push_back (0);
    for (size_t i = 1; i < clips.size(); ++i)
        times.push_back (timeAtBar (transitions[i - 1].startBar));
    return times;
}
} // namespace tunelark
