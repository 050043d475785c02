// How the timeline canvas draws the mix: the bar ruler, the transition zones,
// each clip's block (header, waveform, lanes, beat grid) and the transition
// labels and handles. Painting only reads; work outside the repaint area is
// skipped.

#include "mixeditor/MixTimelineView.h"

#include "library/Library.h"
#include "libraryui/WaveformPainters.h"
#include "mixeditor/MixEditorController.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
using Points = std::vector<tunelark::GainCurve::Point>;

// Shared by the zones, their labels and handles, and the lines where a clip is cut, so a cut reads
// as part of the transition.
const juce::Colour transitionBlue (0xff8cc9f2);

juce::Colour rowColour (int row)
{
    return row == 1 ? Theme::deckB : Theme::deckA;
}

// Rounds x, y, width and height each on its own, so a width of 0.4 px becomes 0. The clip regions
// and the repaint tests both go through here and so agree on pixels.
juce::Rectangle<int> rounded (juce::Rectangle<float> r)
{
    return r.toNearestInt();
}

// False for a rectangle that rounds to no width or height, so a transition of zero bars gets no
// zone at all.
bool touches (juce::Rectangle<float> r, juce::Rectangle<int> area)
{
    const auto i = rounded (r);
    return i.getWidth() > 0 && i.getHeight() > 0 && i.intersects (area);
}

// A value 0..1 of a lane as a y coordinate: 1 lies 3 px below the top, 0 3 px above the bottom.
float laneY (double value, juce::Rectangle<float> lane)
{
    // In a 34 px lane the usable height is 28 px: 0.5 gives 0.5 * 28 + 3 = 17, the middle. Values
    // aren't limited here; the lane painters' clip regions cut what runs out of the lane.
    return (float) (1 - value) * (lane.getHeight() - 6) + lane.getY() + 3;
}

// Point x values are bars counted from startBar, the clip's file start, and not mix bars; xOf
// turns their sum into canvas x.
void paintDots (juce::Graphics& g, const Points& points, std::optional<int> enlarged, juce::Rectangle<float> lane, double startBar,
               const std::function<float (double)>& xOf, juce::Colour fill, juce::Colour ring)
{
    for (size_t k = 0; k < points.size(); ++k)
    {
        // enlarged is an index into points, so it is only meaningful for the list being drawn
        // right now; callers pass nullopt for other lanes.
        const auto size = enlarged.has_value() && *enlarged == (int) k ? 10.0f : 7.0f;
        const juce::Point<float> centre (xOf (startBar + points[k].x), laneY (points[k].gain, lane));
        const auto dot = juce::Rectangle<float> (size, size).withCentre (centre);
        g.setColour (fill);
        g.fillEllipse (dot);
        g.setColour (ring);
        g.drawEllipse (dot, 1.2f);
    }
}
} // namespace

// While a lane is being drawn its unsaved points stand in for the stored ones, so the painted lane
// follows the pointer before anything is committed. The result is a reference to one of the two
// lists: stored must outlive its use, so never pass a temporary.
const Points& MixTimelineView::Canvas::shownPoints (int clip, int lane, const Points& stored) const
{
    if (pendingPoints.has_value() && drawClip == clip && drawLane == lane)
        return *pendingPoints;
    return stored;
}

void MixTimelineView::Canvas::paint (juce::Graphics& g)
{
    const auto area = g.getClipBounds();
    // The ruler fills pixel rows 0 to 23, so an area that starts at 24 or lower can't show it.
    if (area.getY() <= 23)
        paintRuler (g, area);
    for (int t = 0; t < (int) timeline.transitions.size(); ++t)
        paintTransitionZone (g, t, area);
    for (int i = 0; i < (int) timeline.clips.size(); ++i)
        paintClip (g, i, area);
    // A second pass over the transitions, after the clips: painted with the zones, the labels and
    // handles would disappear under the blocks.
    for (int t = 0; t < (int) timeline.transitions.size(); ++t)
        paintTransitionLabel (g, t, area);
}

// j counts bars from the canvas's left edge and bar counts them in the mix, so the numbers stay
// with the music when originBar changes. With an originBar of -8 the leftmost label reads -7.
void MixTimelineView::Canvas::paintRuler (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto ppb = controller.pixelsPerBar;
    // Written as a negation so that NaN returns too; the divisions by ppb below need a positive
    // number.
    if (!(ppb > 0))
        return;

    // Labels at the smallest power of two from 4 bars whose span is 40 px or more.
    juce::int64 e = 4;
    // At 3 px per bar, 4 bars span 12 px, 8 span 24 and 16 span 48, so every 16th bar is labelled.
    // The limit of 1024 ends the doubling at tiny zooms.
    while ((double) e * ppb < 40 && e < 1024)
        e *= 2;
    // Used as a bit mask, which works because e is a power of two: an e of 16 gives 3, and bar & 3
    // is zero on every fourth bar. From 4 px per bar the mask is 0 and every bar gets a tick. The
    // test holds for negative bars as well.
    const juce::int64 thinning = ppb >= 4 ? 0 : std::max<juce::int64> (e / 4 - 1, 0);

    g.setFont (Theme::font (9.0f, 4));
    // Starts one bar left of the repaint area, but never left of the canvas edge.
    const auto n = (juce::int64) (area.getX() / ppb);
    const auto j0 = n >= 2 ? n - 1 : 0;
    const auto j1 = (juce::int64) std::ceil (getWidth() / ppb);
    const auto base = (juce::int64) timeline.originBar;
    for (auto j = j0; j <= j1; ++j)
    {
        const auto x = (float) ((double) j * ppb);
        if (x > (float) (area.getRight() + 1))
            break;
        const auto bar = base + j; // 0-based from bar 1
        if (bar % e == 0)
        {
            g.setColour (Theme::textSoft.withAlpha ((juce::uint8) 0x99));
            g.fillRect (x, 8.0f, 1.0f, 14.0f);
            g.setColour (Theme::textMuted);
            g.drawText (juce::String (bar + 1), juce::Rectangle<float> (x + 3, 2, 40, 11), juce::Justification::centredLeft, true);
        }
        else if ((bar & thinning) == 0)
        {
            g.setColour (Theme::textSoft.withAlpha ((juce::uint8) 0x40));
            g.fillRect (x, 16.0f, 1.0f, 6.0f);
        }
    }
}

// The zone spans both rows and the 6 px between and around them, and is painted before the clips,
// so it shows through their translucent fill.
void MixTimelineView::Canvas::paintTransitionZone (juce::Graphics& g, int t, juce::Rectangle<int> area)
{
    const auto& tr = timeline.transitions[(size_t) t];
    const auto x0 = xOf (tr.startBar), w = (float) (tr.bars * controller.pixelsPerBar);
    const auto h = rowHeights[0] + rowHeights[1] + 6;
    const juce::Rectangle<float> zone (x0, rulerHeight, w, h);
    if (!touches (zone, area) || area.getBottom() < 25)
        return;

    // The selection holds the outgoing id rather than an index, so it doesn't depend on the order
    // of the transitions.
    const auto selected = controller.selectedTransition == juce::String::fromUTF8 (tr.outgoingId.data(), (int) tr.outgoingId.size());
    g.setColour (transitionBlue.withAlpha ((juce::uint8) (selected ? 0x33 : 0x14)));
    g.fillRoundedRectangle (zone, 8.0f);

    juce::Path outline, dashed;
    // A stroke is centred on its path, so insetting by half of its 1.5 px keeps the whole outline
    // inside the zone. The limits at 0 cover zones narrower than the stroke.
    outline.addRoundedRectangle (x0 + 0.75f, rulerHeight + 0.75f, std::max (w - 1.5f, 0.0f), std::max (h - 1.5f, 0.0f), 8.0f, 8.0f);
    const float dashes[]{ 5.0f, 4.0f };
    // createDashedStroke produces the outline of the finished dashes, 5 px on and 4 px off, which
    // is why the result is filled and not stroked.
    juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (transitionBlue);
    g.fillPath (dashed);
}

// Paints the block as if the whole file sounded and, for a trimmed clip, limits that to the part
// between fromBar and toBar. A cut start also hides the normal header, so a replacement strip with
// the title is painted where the sound begins.
void MixTimelineView::Canvas::paintClip (juce::Graphics& g, int i, juce::Rectangle<int> area)
{
    const auto b = blockBounds (i);
    if (!touches (b, area))
        return;

    const auto& c = timeline.clips[(size_t) i];
    const auto fileEnd = c.startBar + c.lengthBars;
    // The tolerance keeps rounding in startBar + lengthBars from making an untrimmed clip look
    // cut.
    const auto trimmed = c.fromBar > c.startBar + 1e-6 || c.toBar < fileEnd - 1e-6;
    if (!trimmed)
    {
        paintBlock (g, i, area.getX(), area.getWidth());
        return;
    }

    // Only the stretch that sounds is shown; a cut start moves the title to where it begins.
    const auto lx = juce::jlimit (b.getX(), b.getRight(), xOf (std::max (c.startBar, c.fromBar)));
    // Held inside the block. A file from bar 16 with 32 bars ends at 48; with a toBar of 40 the
    // right edge lies at bar 40 and the last 8 bars stay hidden.
    const auto rx = juce::jlimit (b.getX(), b.getRight(), xOf (std::min (fileEnd, c.toBar)));
    // A start cut by 4 px or less keeps the block's own header, as its title is still nearly
    // whole.
    const auto cutStart = lx > b.getX() + 4;
    {
        juce::Graphics::ScopedSaveState saved (g);
        // With a cut start the region begins below the 26 px header, leaving that strip free for
        // the title painted afterwards. Otherwise it begins 2 px above the block to keep the
        // selection ring, and the extra height keeps the ring below the block.
        g.reduceClipRegion (rounded ({ lx, cutStart ? b.getY() + 26 : b.getY() - 2, rx - lx, b.getHeight() + 40 }));
        paintBlock (g, i, area.getX(), area.getWidth());
    }

    // Must come after the saved state is restored, because the region above shuts out exactly
    // these 26 px.
    if (cutStart)
    {
        g.setColour (rowColour (c.row).withAlpha ((juce::uint8) 0x38));
        g.fillRect (juce::Rectangle<float> (lx, b.getY(), rx - lx, 26));
        if (const auto* track = trackOfBlock (i))
        {
            g.setColour (juce::Colours::white);
            g.setFont (Theme::font (12.5f, 2));
            tunelark::drawText (g, track->title, juce::Rectangle<float> (lx + 8, b.getY() + 4, std::max (rx - lx - 16, 0.0f), 18),
                                juce::Justification::centredLeft, true);
        }
    }

    g.setColour (transitionBlue);
    // Each line is centred on its cut, with 1 px on the hidden side, so it too has to be painted
    // outside the reduced region.
    if (c.fromBar > c.startBar)
        g.fillRect (juce::Rectangle<float> (lx - 1, b.getY(), 2, b.getHeight()));
    if (fileEnd > c.toBar)
        g.fillRect (juce::Rectangle<float> (rx - 1, b.getY(), 2, b.getHeight()));
}

// Layers from back to front: fill and border, header, waveform, lanes, beat grid, mixer icon. A
// clip whose track is gone paints nothing here. areaLeft and areaWidth only limit how much of the
// waveform and curves is worked out; they don't clip.
void MixTimelineView::Canvas::paintBlock (juce::Graphics& g, int i, int areaLeft, int areaWidth)
{
    const auto* track = trackOfBlock (i);
    if (track == nullptr)
        return;

    const auto& c = timeline.clips[(size_t) i];
    const auto id = idOf (c);
    const auto colour = rowColour (c.row);
    const auto b = blockBounds (i);
    const auto selected = controller.selectedEntry == id;
    // A block being shifted gets a slightly fainter fill for as long as the drag lasts.
    const auto moving = controller.offsetDrag.has_value() && controller.offsetDrag->entryId == id;

    g.setGradientFill (juce::ColourGradient (colour.withAlpha ((juce::uint8) (moving ? 0x2b : 0x33)), b.getX(), b.getY(),
                                             colour.withAlpha ((juce::uint8) 0x14), b.getX(), b.getBottom(), false));
    g.fillRoundedRectangle (b, 9.0f);

    if (selected)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x99));
        // This ring lies 2 px outside the block, so any clip region around paintBlock must leave
        // room for it.
        g.drawRoundedRectangle (b.getX() - 2, b.getY() - 2, std::max (b.getWidth() + 4, 0.0f), std::max (b.getHeight() + 4, 0.0f), 11.0f,
                                1.5f);
        g.setColour (juce::Colours::white);
        // The inset is at most half the block's size, so a very narrow block shrinks to nothing
        // instead of getting a negative width.
        g.drawRoundedRectangle (b.reduced (std::min (1.25f, b.getWidth() / 2), std::min (1.25f, b.getHeight() / 2)), 9.0f, 2.5f);
    }
    else
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0xd9));
        g.drawRoundedRectangle (b.reduced (std::min (0.75f, b.getWidth() / 2), std::min (0.75f, b.getHeight() / 2)), 9.0f, 1.5f);
    }

    const auto ix = b.getX() + 6, iy = b.getY() + 6, iw = std::max (b.getWidth() - 12, 0.0f), ih = std::max (b.getHeight() - 12, 0.0f);
    // The inset of 6, a header of 16 and a gap of 4 add up to 26 px. paintClip and paintGrid use
    // that 26 as a plain number, so a change here has to be made there too.
    const auto lh = std::min (ih, 16.0f);
    {
        // Header: title, key badge, then the tempo and the tempo it plays at.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (rounded ({ ix, iy, iw, ih }));
        const auto titleFont = Theme::font (13.0f, 2);
        const auto tw = std::min (iw, titleFont.getStringWidthFloat (track->title) + 2);
        g.setColour (juce::Colours::white);
        g.setFont (titleFont);
        tunelark::drawText (g, track->title, juce::Rectangle<float> (ix, iy, tw, lh), juce::Justification::centredLeft, true);

        const auto gap = std::min (iw - tw, 6.0f);
        const auto kw = Theme::drawKeyBadge (g, track->key, { ix + tw + gap, iy, 60, lh }, juce::Justification::left);
        if (c.match.has_value())
        {
            // Each item takes at most what the one before it left, so no width goes negative. With
            // iw 100 and a title of 90, gap is 6, rest 4 and skip 4, and the tempo text gets a
            // width of 0: the title wins over the tempo.
            const auto rest = iw - tw - gap;
            const auto skip = std::min (rest, kw + 6);
            const auto dash = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
            // A track of 124 matched to 126 reads "124.0 → 126.0"; a dash stands in for an unknown
            // tempo.
            const auto text = (track->bpm.has_value() ? juce::String (*track->bpm, 1) : dash) +
                              juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")) + juce::String (c.match->bpm, 1);
            g.setColour (c.match->withinRange ? Theme::textSoft : Theme::error);
            g.setFont (Theme::monoFont (11.0f, 0));
            g.drawText (text, juce::Rectangle<float> (ix + tw + gap + skip, iy, rest - skip, lh), juce::Justification::centredLeft, true);
        }
    }

    {
        // The band waveform of the whole file across the inner width; only the part in the repaint area is worked out.
        const auto wt = iy + lh + std::min (ih - lh, 4.0f);
        // A block of 72 px has ih 60 and leaves 60 - 16 - 4 = 40 px. An expanded block is taller,
        // and the limit of 40 keeps the waveform out of its lanes.
        const auto wh = std::min (ih - lh - std::min (ih - lh, 4.0f), 40.0f);
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (rounded ({ ix, wt, iw, wh }));
        const auto& waveform = controller.library.waveform (track->id);
        const auto n = (double) waveform.size(), p = waveform.pointsPerSecond;
        // These conditions protect the divisions by p and iw below. An empty waveform leaves the
        // space blank.
        if (n > 0 && iw >= 1 && p > 0 && std::isfinite (p))
        {
            const auto a = std::max ((float) areaLeft, ix), e = std::min ((float) (areaLeft + areaWidth), ix + iw);
            if (a < e)
            {
                const auto seconds = n / p;
                // Pixels map to seconds in proportion to the inner width. For a file of 240 s
                // across 600 px, an area from 150 to 300 px inside it asks for seconds 60 to 120.
                drawBandWaveform (g, waveform, { a, wt, e - a, wh }, c.row, (a - ix) / iw * seconds, (e - a) / iw * seconds);
            }
        }
    }

    if (controller.expandedEntries.count (id) > 0)
    {
        // stemLanes and autoLanes run parallel to timeline.clips, so they must come from the same
        // rebuild as the timeline. Stem lanes take the first indices: with four stems, lane 5 is
        // autoLanes[i][1].
        const auto& stems = stemLanes[(size_t) i];
        for (int j = 0; j < laneCount (i); ++j)
        {
            const auto lane = laneBounds (i, j);
            if (j < (int) stems.size())
                paintStemLane (g, i, j, stems[(size_t) j], lane, areaLeft, areaWidth);
            else
                paintAutomationLane (g, i, j, autoLanes[(size_t) i][(size_t) j - stems.size()], lane, areaLeft, areaWidth);
        }
    }

    // Comes after the lanes so that the beat lines run across them and can be compared with the
    // dots.
    paintGrid (g, i, b, { ix, iy, iw, ih });

    // A small mixer icon says the entry's stems were set or drawn.
    const auto edited =
        std::any_of (c.stemGains.begin(), c.stemGains.end(), [] (const auto& s) { return s.second < 0.999; }) ||
        std::any_of (c.stemAutomation.begin(), c.stemAutomation.end(), [] (const auto& s) { return !s.second.points.empty(); });
    // Gains from 0.999 up count as full level, and one stored dot is enough to show the icon.
    // Automation lanes such as pan or filter don't count.
    if (edited)
    {
        const auto ox = b.getX() + b.getWidth() - 19, oy = b.getY() + 5;
        g.setColour (Theme::warning);
        // bars holds the left edges of three upright sliders and knobs the heights of their
        // handles; the 0.6 added below is half a bar's width and centres each handle on its bar.
        const float bars[]{ 1.5667f, 5.9f, 10.2333f }, knobs[]{ 7.15f, 3.3f, 6.05f };
        for (int k = 0; k < 3; ++k)
        {
            g.fillRect (ox + bars[k], oy, 1.2f, 11.0f);
            g.fillRoundedRectangle (juce::Rectangle<float> (3.4667f, 2.6f).withCentre ({ ox + bars[k] + 0.6f, oy + knobs[k] }), 1.0f);
        }
    }
}

// Shows two curves at once: the level that results from everything acting on the stem, and over it
// the line through the dots the user has drawn. The dots' bars count from the clip's file start.
void MixTimelineView::Canvas::paintStemLane (juce::Graphics& g, int i, int j, tunelark::StemKind kind, juce::Rectangle<float> lane,
                                             int areaLeft, int areaWidth)
{
    const auto& c = timeline.clips[(size_t) i];
    const auto colour = stemColour (kind);
    g.setColour (colour.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (lane, 4.0f);

    const auto stored = c.stemAutomation.find (kind);
    // Static because shownPoints hands back a reference; a temporary empty list would be gone
    // before the points are read.
    static const Points none;
    const auto& points = shownPoints (i, j, stored != c.stemAutomation.end() ? stored->second.points : none);
    // automationAt takes a whole curve, so the shown points are copied into one. This way the
    // resulting level also follows dots that aren't stored yet.
    tunelark::GainCurve dots;
    dots.points = points;
    const auto fixed = c.stemGains.find (kind);
    const auto gain = fixed != c.stemGains.end() ? fixed->second : 1.0;

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (rounded (lane.withY (lane.getY() - 1).withHeight (lane.getHeight() + 2)));

        // The level the renderer plays: the transition curves, the stem's
        // fixed gain and its dots, by the timeline's own rules.
        const auto steps = std::max (1, (int) (lane.getWidth() / 2));
        juce::Path level;
        bool started = false;
        for (int m = 0; m <= steps; ++m)
        {
            // One sample for about every 2 px: a lane of 400 px over 32 bars takes 200 steps of
            // 0.16 bar.
            const auto u = (double) m / steps * c.lengthBars;
            const auto bar = c.startBar + u;
            const auto px = xOf (bar);
            // The 4 px margin carries the line past both edges of the repaint area, so a partial
            // repaint joins up with what is already on screen.
            if (px < (float) areaLeft - 4 || px > (float) (areaLeft + areaWidth) + 4)
                continue;
            // The factors multiply: a transition gain of 0.5, a fixed gain of 0.8 and dots at 0.5
            // show a level of 0.2.
            const auto value = timeline.transitionGainAt (i, kind, bar) * gain * tunelark::MixTimeline::automationAt (dots, u, 1.0);
            const juce::Point<float> at (px, laneY (value, lane));
            if (started)
                level.lineTo (at);
            else
                level.startNewSubPath (at);
            started = true;
        }
        // Once there are dots the resulting level fades back, leaving the drawn line as the
        // stronger one.
        g.setColour (colour.withAlpha (points.empty() ? 1.0f : 0.45f));
        g.strokePath (level, juce::PathStrokeType (1.5f));

        if (!points.empty())
        {
            juce::Path line;
            // The line runs flat from the lane's left edge to the first dot and from the last dot
            // to the right edge. It follows the list order, so the points have to be sorted by x.
            line.startNewSubPath (lane.getX(), laneY (points.front().gain, lane));
            for (const auto& p : points)
                line.lineTo (xOf (c.startBar + p.x), laneY (p.gain, lane));
            line.lineTo (lane.getRight(), laneY (points.back().gain, lane));
            g.setColour (colour);
            g.strokePath (line, juce::PathStrokeType (2.0f));
            // currentPoint indexes the points being drawn, hence the test that this is the lane
            // under the pen.
            paintDots (
                g, points, drawClip == i && drawLane == j ? currentPoint : std::nullopt, lane, c.startBar,
                [this] (double bar) { return xOf (bar); }, colour, juce::Colours::white);
        }
    }

    g.setColour (colour);
    g.setFont (Theme::font (8.0f, 4));
    g.drawText (stemLabel ((int) kind).toUpperCase(),
                juce::Rectangle<float> (lane.getX() + 4, lane.getY(), std::max (lane.getWidth() - 4, 0.0f), lane.getHeight()),
                juce::Justification::centredLeft, true);
}

// Unlike a stem lane this shows only the lane's own values, as a filled shape measured from its
// rest value. Without points just the dashed rest line and the name appear.
void MixTimelineView::Canvas::paintAutomationLane (juce::Graphics& g, int i, int j, int v, juce::Rectangle<float> lane, int areaLeft,
                                                   int areaWidth)
{
    const auto& c = timeline.clips[(size_t) i];
    const auto colour = automationLaneColour (v);
    const auto rest = tunelark::MixTimeline::laneRestValue (v);
    g.setColour (colour.withAlpha ((juce::uint8) 0x14));
    g.fillRoundedRectangle (lane, 4.0f);

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (rounded (lane.withY (lane.getY() - 1).withHeight (lane.getHeight() + 2)));

    const auto restY = laneY (rest, lane);
    {
        juce::Path line, dashed;
        line.startNewSubPath (lane.getX(), restY);
        line.lineTo (lane.getRight(), restY);
        const float dashes[]{ 3.0f, 4.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, line, dashes, 2);
        g.setColour (colour.withAlpha ((juce::uint8) 0x4c));
        g.fillPath (dashed);
    }

    const auto stored = c.automation.find (v);
    static const Points none;
    const auto& points = shownPoints (i, j, stored != c.automation.end() ? stored->second.points : none);
    if (!points.empty())
    {
        tunelark::GainCurve curve;
        curve.points = points;
        const auto steps = std::max (1, (int) (lane.getWidth() / 2));
        juce::Path values;
        bool started = false;
        for (int m = 0; m <= steps; ++m)
        {
            const auto u = (double) m / steps * c.lengthBars;
            const auto px = xOf (c.startBar + u);
            if (px < (float) areaLeft - 4 || px > (float) (areaLeft + areaWidth) + 4)
                continue;
            const juce::Point<float> at (px, laneY (tunelark::MixTimeline::automationAt (curve, u, rest), lane));
            if (started)
                values.lineTo (at);
            else
                values.startNewSubPath (at);
            started = true;
        }

        // Without a sample near the repaint area the path is empty and has no last position to
        // close the fill from.
        if (started)
        {
            // Closes the curve along the rest line, so the fill grows up or down from there. With
            // a rest of 0.5 in a 34 px lane, a value of 0.75 fills from y 10 to y 17. The curve
            // itself is stroked from the unclosed copy.
            auto area = values;
            area.lineTo (values.getCurrentPosition().x, restY);
            area.lineTo (std::max ((float) areaLeft - 4, lane.getX()), restY);
            area.closeSubPath();
            g.setColour (colour.withAlpha ((juce::uint8) (v == tunelark::volumeLane ? 0x1f : 0x33)));
            g.fillPath (area);
            g.setColour (colour);
            g.strokePath (values, juce::PathStrokeType (2.0f));
        }
        paintDots (
            g, points, drawClip == i && drawLane == j ? currentPoint : std::nullopt, lane, c.startBar,
            [this] (double bar) { return xOf (bar); }, colour, juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    }

    const auto name = automationLaneName (v).toUpperCase();
    const auto font = Theme::font (8.0f, 4);
    g.setColour (colour);
    g.setFont (font);
    tunelark::drawText (g, name, juce::Rectangle<float> (lane.getX() + 4, lane.getY() + 1, std::max (lane.getWidth() - 4, 0.0f), 11),
                        juce::Justification::centredLeft, true);
    if (v == tunelark::panLane || v == tunelark::filterLane)
    {
        // Which end of the lane is which: its top is 1.
        const auto x2 = lane.getX() + 4 + font.getStringWidthFloat (name) + 8;
        g.setColour (colour.withAlpha ((juce::uint8) 0xb2));
        g.setFont (Theme::font (7.0f, 4));
        g.drawText (v == tunelark::panLane ? "R" : "HP", juce::Rectangle<float> (x2, lane.getY() + 1, 20, 11),
                    juce::Justification::centredLeft, true);
        g.drawText (v == tunelark::panLane ? "L" : "LP", juce::Rectangle<float> (x2, lane.getBottom() - 11, 20, 10),
                    juce::Justification::centredLeft, true);
    }
}

// Works in two passes with different clip regions: the lines stay below the header, while the
// markers and their labels may reach up into it.
void MixTimelineView::Canvas::paintGrid (juce::Graphics& g, int i, juce::Rectangle<float> b, juce::Rectangle<float> inner)
{
    const auto lines = gridLines (i);
    if (lines.empty())
        return;

    {
        // Under the title row, over the waveform and the lanes.
        juce::Graphics::ScopedSaveState saved (g);
        // inner is 12 px shorter than the block, so starting at 26 and taking 20 off its height
        // ends the lines at inner's bottom edge.
        g.reduceClipRegion (rounded ({ inner.getX(), b.getY() + 26, inner.getWidth(), inner.getHeight() - 20 }));
        for (const auto& line : lines)
        {
            // Every fourth bar, counted from the track's first beat, is strongest, then the other
            // bars, then the beats.
            const auto alpha = line.isBar ? (line.barIndex % 4 == 0 ? 0x4c : 0x2b) : 0x12;
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) alpha));
            // Whole pixels keep the lines sharp; at a fraction each would blur over two columns.
            g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (xOf (line.bar)), b.getY() + 26, 1, inner.getHeight() - 20));
        }
    }

    // The markers of the lines a press can grab.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (
        rounded ({ b.getX() + 1.5f, b.getY() + 1.5f, std::max (b.getWidth() - 3, 0.0f), std::max (b.getHeight() - 3, 0.0f) }));
    const auto ppb = controller.pixelsPerBar;
    for (const auto& line : lines)
    {
        // Markers are 10 px wide, so below 20 px per bar only the one on the first beat is kept.
        if (!line.isBar || (line.barIndex != 0 && ppb < 20))
            continue;
        const auto mx = xOf (line.bar);
        const auto dragged = gridDrag.has_value() && gridDrag->clip == i && gridDrag->barIndex == line.barIndex;
        juce::Path marker;
        marker.addTriangle (mx - 5, b.getY() + 26, mx + 5, b.getY() + 26, mx, b.getY() + 35);
        g.setColour (dragged ? Theme::warning : juce::Colours::white.withAlpha ((juce::uint8) (line.barIndex == 0 ? 0xf2 : 0x8c)));
        g.fillPath (marker);

        if (line.barIndex == 0 || dragged)
        {
            auto label = juce::String (line.barIndex + 1);
            // Bar index 4 moved by -0.012 s reads "5  −12 ms". The sign is added by hand, so the
            // number itself is made positive first.
            if (dragged)
                label << "  "
                      << (gridDrag->offsetSeconds >= 0 ? juce::String ("+") : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")))
                      << juce::String (juce::roundToInt (std::abs (gridDrag->offsetSeconds) * 1000)) << " ms";
            g.setColour (dragged ? Theme::warning : juce::Colours::white);
            g.setFont (Theme::font (9.0f, 4));
            g.drawText (label, juce::Rectangle<float> (mx + 7, b.getY() + 24, 90, 12), juce::Justification::centredLeft, true);
        }
    }
}

// Puts the name and length under the blocks and a handle at the transition's end.
void MixTimelineView::Canvas::paintTransitionLabel (juce::Graphics& g, int t, juce::Rectangle<int> area)
{
    const auto& transitions = timeline.transitions;
    const auto& tr = transitions[(size_t) t];
    if (tr.bars <= 0)
        return;
    const auto ppb = controller.pixelsPerBar;
    const auto x0 = xOf (tr.startBar), w = (float) (tr.bars * ppb);
    const auto H = rowHeights[0] + rowHeights[1];
    // Widened by 60 px on each side, because the label is centred and can be wider than a short
    // transition.
    if (!rounded ({ x0 - 60, rulerHeight, w + 120, H + 6 }).intersects (area) || area.getBottom() < 25)
        return;

    const auto font = Theme::font (9.0f, 4);
    const auto label = transitionPresetLabel (tr.spec.preset).toUpperCase() + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) +
                       juce::String (tr.bars) + " BARS";
    const auto lw = font.getStringWidthFloat (label) + 8;
    const auto cx = x0 + w / 2;
    const auto room = lw + 6;

    // Labels of neighbours too close to read give way; their handles stay.
    const auto crowdedBy = [&] (int other)
    {
        // The first and last transitions have a neighbour on one side only, and one without bars
        // has no label to collide with.
        if (other < 0 || other >= (int) transitions.size() || transitions[(size_t) other].bars <= 0)
            return false;
        const auto& o = transitions[(size_t) other];
        // Compares the distance between centres with this label's own width plus 6 px: a label of
        // 100 px gives way to a centre less than 106 px off. A longer label can therefore go while
        // its shorter neighbour stays.
        return std::abs (xOf (o.startBar) + (float) (o.bars * ppb) / 2 - cx) < room;
    };

    g.setColour (transitionBlue);
    if (!crowdedBy (t - 1) && !crowdedBy (t + 1))
    {
        g.setFont (font);
        // The zone ends at H + 30, so the label fills the strip from H + 15 to H + 28 inside it.
        g.drawText (label, juce::Rectangle<float> (cx - lw / 2, H + 15, lw, 13), juce::Justification::centred, true);
    }
    // Centred on the transition's end and on the zone's height. Two rows of 74 px give a zone from
    // 24 to 178 and a handle from 83 to 119.
    g.fillRoundedRectangle (x0 + w - 2.5f, rulerHeight + (H + 6) / 2 - 18, 5, 36, 2.5f);
}
