// The timeline canvas's model and geometry: its lanes and rows, the
// rectangles of blocks and lanes, the beat-grid lines, and the one hit test
// that mouse handling, cursors and tooltips use.

#include "mixeditor/MixTimelineView.h"

#include "library/Library.h"
#include "mixeditor/MixEditorController.h"

#include <algorithm>
#include <cmath>

// Starts from a timeline built with no entries, so geometry and hit tests have a valid object to
// read before the first rebuild.
MixTimelineView::Canvas::Canvas (MixEditorController& c) : timeline (tunelark::MixTimeline::build ({}, 124.0, false)), controller (c) {}

// Accepts any index, including the -1 that stands for no clip. Expansion is stored by entry id, so
// it carries over when a rebuild changes the clip indices.
bool MixTimelineView::Canvas::isExpanded (int clip) const
{
    return clip >= 0 && clip < (int) timeline.clips.size() && controller.expandedEntries.count (idOf (timeline.clips[(size_t) clip])) > 0;
}

// The origin bar lies at x = 0. With the origin at -2 and 30 pixels per bar, bar 4 is at 180.
float MixTimelineView::Canvas::xOf (double bar) const
{
    return (float) ((bar - timeline.originBar) * controller.pixelsPerBar);
}

// Has to run after any change to the mix, the expanded entries or the chosen lanes, since the
// geometry below reads the results stored here. The lanes are filled before the row heights, which
// are worked out from them.
void MixTimelineView::Canvas::rebuild()
{
    timeline = controller.buildTimeline();
    stemLanes.clear();
    autoLanes.clear();

    const auto* mix = controller.currentMix();
    const auto mixId = mix != nullptr ? mix->id : juce::String();
    // One element goes into each lane list per clip, collapsed ones included, so a clip's index is
    // valid in all three lists.
    for (size_t i = 0; i < timeline.clips.size(); ++i)
    {
        const auto& clip = timeline.clips[i];
        const auto id = idOf (clip);
        stemLanes.push_back (controller.stemsOfEntry (mixId, id));

        std::vector<int> lanes;
        if (isExpanded ((int) i))
        {
            const auto shown = lanesFor (controller.automationLanes, id);
            // A lane that holds points is listed even if it wasn't chosen, so existing automation
            // stays visible in an expanded clip. Going through the numbers in order keeps the
            // lanes in a fixed order.
            for (int v = 0; v < 6; ++v)
            {
                const auto curve = clip.automation.find (v);
                if (shown.count (v) > 0 || (curve != clip.automation.end() && !curve->second.points.empty()))
                    lanes.push_back (v);
            }
        }
        autoLanes.push_back (std::move (lanes));
    }

    // Each row is as high as its clip with the most lanes needs; one without open lanes keeps the
    // plain height.
    for (int r = 0; r < 2; ++r)
    {
        int n = 0;
        for (size_t i = 0; i < timeline.clips.size(); ++i)
            if (timeline.clips[i].row == r)
                n = std::max (n, laneCount ((int) i));
        rowHeights[r] = n < 1 ? rowHeight : rowHeight + 6 + lanePitch * (float) n;
    }
}

// A collapsed clip counts as zero even though its stems are known. The size check covers clips
// whose lanes haven't been filled in yet.
int MixTimelineView::Canvas::laneCount (int clip) const
{
    if (!isExpanded (clip) || clip >= (int) stemLanes.size())
        return 0;
    return (int) (stemLanes[(size_t) clip].size() + autoLanes[(size_t) clip].size());
}

// A block is at least 40 pixels wide so that short clips can still be grabbed: one bar at 20
// pixels per bar gives 40, not 20. The second row starts below the first at its current height, so
// opening lanes above moves it down. An unknown clip gives an empty rectangle, which contains no
// point.
juce::Rectangle<float> MixTimelineView::Canvas::blockBounds (int clip) const
{
    if (clip < 0 || clip >= (int) timeline.clips.size())
        return {};
    const auto& c = timeline.clips[(size_t) clip];
    const auto ppb = controller.pixelsPerBar;
    return { xOf (c.startBar), c.row == 0 ? 27.0f : rowHeights[0] + 30.0f, std::max ((float) (c.lengthBars * ppb), 40.0f),
             blockHeight + lanePitch * (float) laneCount (clip) };
}

// Lanes are numbered from the top, stems first and then automation, and start 70 pixels below the
// block's top edge.
juce::Rectangle<float> MixTimelineView::Canvas::laneBounds (int clip, int lane) const
{
    if (lane < 0 || lane >= laneCount (clip))
        return {};
    const auto b = blockBounds (clip);
    return { b.getX() + 6, b.getY() + 70 + lanePitch * (float) lane, std::max (0.0f, b.getWidth() - 12), laneHeight };
}

// Gives the lines inside the clip from left to right, or none without a usable tempo, scale or
// length. The conditions are written as negated comparisons so that a NaN is turned away too.
std::vector<MixTimelineView::Canvas::GridLine> MixTimelineView::Canvas::gridLines (int clip) const
{
    std::vector<GridLine> lines;
    const auto* track = trackOfBlock (clip);
    const auto ppb = controller.pixelsPerBar;
    if (track == nullptr || !track->bpm.has_value() || !(*track->bpm > 0) || !(ppb > 0))
        return lines;
    const auto& c = timeline.clips[(size_t) clip];
    if (!(c.lengthBars > 0))
        return lines;

    // The finest of beat, bar, four bars and sixteen bars whose lines lie at least 6 px apart.
    const auto step = ppb * 0.25 >= 6 ? 0.25 : ppb >= 6 ? 1.0 : ppb * 4 >= 6 ? 4.0 : 16.0;
    // Below 0.375 pixels per bar even lines sixteen bars apart are too close, so none are drawn.
    if (step * ppb < 6)
        return lines;

    // While this clip's grid is dragged, its lines move along before anything is stored. With four
    // beats to a bar, seconds become bars through bpm / 240: half a second at 120 is a quarter of
    // a bar.
    auto first = c.firstBeatBar;
    if (gridDrag.has_value() && gridDrag->clip == clip)
        first += gridDrag->offsetSeconds * c.bpm / 240;

    // The small tolerances here and below keep a line that falls exactly on either end of the clip
    // from being lost to rounding.
    const auto end = c.startBar + c.lengthBars + 1e-9;
    // Starts at the first step inside the clip, which may lie before the first downbeat. With a
    // start of 8, a downbeat at 8.5 and quarter-bar steps, k begins at -2 and the first line is at
    // 8. The limit bounds the work for very long clips.
    for (auto k = std::ceil ((c.startBar - first) / step - 1e-9); lines.size() < (size_t) maxGridLines; ++k)
    {
        const auto bar = k * step + first;
        if (!(bar <= end))
            break;
        const auto fromFirst = bar - first;
        // A line is a bar line when it lies a whole number of bars from the first downbeat. The
        // index counts from there and is negative before it: a beat at -0.25 belongs to bar -1.
        lines.push_back ({ bar, std::abs (fromFirst - std::round (fromFirst)) <= 1e-6, (int) std::floor (fromFirst + 1e-6) });
    }
    return lines;
}

double MixTimelineView::Canvas::lastSoundingBar() const
{
    // The leading colons pick the free function; the bare name would find this method.
    return ::lastSoundingBar (timeline);
}

// Goes backwards so that, where blocks overlap, the later clip wins.
int MixTimelineView::Canvas::topmostBlockAt (juce::Point<float> point) const
{
    for (int i = (int) timeline.clips.size() - 1; i >= 0; --i)
        if (blockBounds (i).contains (point))
            return i;
    return -1;
}

// The first match wins, so the order is the priority: ruler, transition handles, grid markers,
// lanes, transitions, then the clip.
MixTimelineView::Canvas::Hit MixTimelineView::Canvas::hitTest (juce::Point<float> p) const
{
    const auto ppb = controller.pixelsPerBar;
    const auto origin = timeline.originBar;
    if (p.y < rulerHeight)
        return { Hit::Ruler };

    // The length handles: a 13 x 40 box on each transition's end, centred between the rows.
    const auto band = (rowHeights[0] + rowHeights[1] + 6) * 0.5f + 4;
    // With both rows 100 high the band starts at 107 and ends before 147. Handles are tested ahead
    // of the blocks, which may lie beneath them.
    if (band <= p.y && p.y < band + 40)
        for (int t = (int) timeline.transitions.size() - 1; t >= 0; --t)
        {
            const auto& tr = timeline.transitions[(size_t) t];
            const auto e = (float) (tr.bars * ppb) + (float) ((tr.startBar - origin) * ppb);
            if (e - 6.5f <= p.x && p.x < e + 6.5f)
                return { Hit::TransitionHandle, t };
        }

    const auto g = topmostBlockAt (p);
    if (g >= 0)
    {
        // Bar lines are grabbed at the markers on the block's top; the first
        // downbeat always, the others only when bars are wide enough to aim at.
        const auto b = blockBounds (g);
        for (const auto& line : gridLines (g))
        {
            // Below 20 pixels per bar the 16-pixel grab zones would crowd each other, so only the
            // first downbeat stays available.
            if (!line.isBar || (line.barIndex != 0 && ppb < 20))
                continue;
            const auto xl = (float) ((line.bar - origin) * ppb);
            // The zone starts just under the block's header, where a transition would otherwise
            // take the click.
            if (xl - 8 <= p.x && p.x < xl + 8 && b.getY() + 23 <= p.y && p.y < b.getY() + 38)
                return { Hit::GridLine, g, g, -1, line.barIndex };
        }

        // Lanes come before transitions so that automation can still be reached where two clips
        // overlap.
        for (int j = 0; j < laneCount (g); ++j)
            if (laneBounds (g, j).contains (p))
                return { Hit::Lane, g, -1, j };
    }

    // Over a block its 22-px header belongs to the clip, the rest to the transition.
    for (int t = 0; t < (int) timeline.transitions.size(); ++t)
    {
        const auto& tr = timeline.transitions[(size_t) t];
        const auto x0 = (float) ((tr.startBar - origin) * ppb), w = (float) (ppb * tr.bars);
        // A transition covers both rows, including the empty space around the blocks.
        if (p.y >= rulerHeight && x0 <= p.x && p.x < x0 + w && p.y < rowHeights[0] + rowHeights[1] + 30 &&
            (g < 0 || p.y > blockBounds (g).getY() + 22))
            return { Hit::Transition, t, g };
    }

    if (g >= 0)
        return { Hit::Clip, g, g };
    return {};
}

// Goes from the block to its entry id, then to the entry in the current mix and its track. Null if
// any step fails, for instance when the entry has left the mix since the last rebuild.
const tunelark::Track* MixTimelineView::Canvas::trackOfBlock (int clip) const
{
    if (clip < 0 || clip >= (int) timeline.clips.size())
        return nullptr;
    const auto* mix = controller.currentMix();
    if (mix == nullptr)
        return nullptr;
    const auto index = controller.entryIndex (mix->id, idOf (timeline.clips[(size_t) clip]));
    if (index < 0)
        return nullptr;
    return std::as_const (controller.library).findTrack (mix->entries[(size_t) index].track);
}

// With four stems and two automation lanes, lane 5 is the second automation lane. This must count
// in the same order as laneBounds and lanePoints.
juce::String MixTimelineView::Canvas::laneName (int clip, int lane) const
{
    if (clip < 0 || clip >= (int) stemLanes.size() || lane < 0)
        return {};
    const auto& stems = stemLanes[(size_t) clip];
    const auto& autos = autoLanes[(size_t) clip];
    if (lane < (int) stems.size())
        return stemLabel ((int) stems[(size_t) lane]);
    if (lane < (int) (stems.size() + autos.size()))
        return automationLaneName (autos[(size_t) lane - stems.size()]);
    return {};
}

// Returns a copy of the points. A lane without a curve gives an empty list, just as an unknown
// lane does.
std::vector<tunelark::GainCurve::Point> MixTimelineView::Canvas::lanePoints (int clip, int lane) const
{
    if (clip < 0 || clip >= (int) stemLanes.size() || lane < 0)
        return {};
    const auto& c = timeline.clips[(size_t) clip];
    const auto& stems = stemLanes[(size_t) clip];
    const auto& autos = autoLanes[(size_t) clip];
    if (lane < (int) stems.size())
    {
        const auto curve = c.stemAutomation.find (stems[(size_t) lane]);
        return curve != c.stemAutomation.end() ? curve->second.points : std::vector<tunelark::GainCurve::Point>();
    }
    if (lane < (int) (stems.size() + autos.size()))
    {
        const auto curve = c.automation.find (autos[(size_t) lane - stems.size()]);
        return curve != c.automation.end() ? curve->second.points : std::vector<tunelark::GainCurve::Point>();
    }
    return {};
}

// The cursor comes from the same hit test as the clicks, so it shows what a press at that point
// would act on.
void MixTimelineView::Canvas::mouseMove (const juce::MouseEvent& e)
{
    lastMouse = e.position;
    switch (hitTest (e.position).kind)
    {
        case Hit::TransitionHandle:
        case Hit::GridLine: setMouseCursor (juce::MouseCursor::LeftRightResizeCursor); break;
        case Hit::Ruler:
        case Hit::Transition: setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        case Hit::Lane: setMouseCursor (juce::MouseCursor::CrosshairCursor); break;
        default: setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }
}

