/*
 * Draws two stacked deck lanes whose waveforms scroll under a fixed centre line, and lets the user
 * zoom both lanes or drag one to seek. Deck state is owned by LiveDecks and the engine; this
 * component reads it and keeps a snapshot of what each lane last showed. Each call to refresh
 * takes new snapshots and invalidates just the lanes that differ, and the paint pass then reads
 * the live deck state again. Painting, hit testing and dragging share the same lane geometry and
 * the same span in seconds, so a change to either must suit all three.
 */
#include "decks/DeckWaveforms.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "engine/Deck.h"
#include "engine/DeckEngine.h"
#include "libraryui/WaveformPainters.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
juce::Colour deckColour (int d)
{
    return d == 0 ? Theme::deckA : Theme::deckB;
}

bool multipleOf (juce::int64 n, int k)
{
    return n % k == 0; // also true for negative multiples
}
} // namespace

DeckWaveforms::DeckWaveforms (LiveDecks& d)
    : zoomOutButton (juce::String::charToString (0x2212), Theme::success), zoomInButton ("+", Theme::success), decks (d)
{
    zoomOutButton.textHeight = zoomInButton.textHeight = 16.0f;
    zoomInButton.setTooltip ("Zoom in: show fewer seconds of both waveforms");
    zoomOutButton.setTooltip ("Zoom out: show more seconds of both waveforms");
    zoomInButton.onClick = [this] { zoomBy (-1); };
    zoomOutButton.onClick = [this] { zoomBy (1); };
    addAndMakeVisible (zoomOutButton);
    addAndMakeVisible (zoomInButton);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    // The setting holds seconds, not a list index, so it is matched against the available spans
    // with a small tolerance. A value that matches none leaves zoomIndex at its initial value.
    const double stored = decks.appState.settings().getDoubleValue ("decks.overviewSeconds", 10.0);
    for (size_t i = 0; i < spanSeconds.size(); ++i)
        if (std::abs (spanSeconds[i] - stored) <= 0.01)
            zoomIndex = (int) i;
}

DeckWaveforms::~DeckWaveforms() = default;

void DeckWaveforms::zoomBy (int step)
{
    // The index is clamped, so a click at either end of the list changes nothing and returns
    // before the setting is written or a repaint is asked for.
    const int next = juce::jlimit (0, (int) spanSeconds.size() - 1, zoomIndex + step);
    if (next == zoomIndex)
        return;
    zoomIndex = next;
    decks.appState.settings().setValue ("decks.overviewSeconds", span());
    repaint();
}

// Splits the height left after 8 px margins into two lanes with a 6 px gap: a height of 120 leaves
// 104, so each lane gets 49 and they start at 8 and 63. The result can be negative in a very low
// component, which is why callers that draw or hit test clamp it to 0.
int DeckWaveforms::laneHeight() const
{
    const int ih = getHeight() - 16;
    return ih > 0 ? (ih - 6) / 2 : -3;
}

int DeckWaveforms::laneTop (int deck) const
{
    return deck == 0 ? 8 : 8 + laneHeight() + 6;
}

int DeckWaveforms::waveWidth() const
{
    return juce::jmax (juce::jmax (getWidth() - 62, 0) - 74, 0);
}

// Turns the deck's EQ and gain controls, each from -1 to 1, into linear factors that scale the
// drawn bands. An EQ control cuts by up to 26 dB but boosts by up to 6, and gain adds up to 12 dB
// either way to all bands. With gain at 0, an EQ of -1 gives about 0.05 and an EQ of 1 about 2.0.
// Non-finite input counts as 0, the neutral setting.
std::array<float, 3> DeckWaveforms::bandGains (double low, double mid, double high, double gain)
{
    const auto g = std::isfinite (gain) ? juce::jlimit (-1.0, 1.0, gain) : 0.0;
    const auto one = [g] (double value)
    {
        const auto k = std::isfinite (value) ? juce::jlimit (-1.0, 1.0, value) : 0.0;
        const double c = k < 0 ? 26.0 : 6.0;
        return (float) std::pow (10.0, (c * k + 12.0 * g) / 20.0);
    };
    return { one (low), one (mid), one (high) };
}

// Returns the deck whose lane holds the point, or -1 outside the waveform columns, between lanes
// or over a deck with no track. Callers can therefore treat any result of 0 or more as draggable.
int DeckWaveforms::laneAt (juce::Point<int> p) const
{
    const int H = waveWidth();
    if (p.x < waveLeft || p.x >= waveLeft + H)
        return -1;
    const int lh = juce::jmax (laneHeight(), 0);
    for (int d = 0; d < 2; ++d)
    {
        const int y0 = laneTop (d);
        // Each lane accepts 2 px above and below itself; with the 6 px gap, that leaves 2 px
        // between the lanes that belong to neither.
        if (p.y >= y0 - 2 && p.y < y0 + lh + 2)
            return decks.loadedTrack (d) != nullptr ? d : -1;
    }
    return -1;
}

//==============================================================================
void DeckWaveforms::mouseDown (const juce::MouseEvent& e)
{
    dragDeck = laneAt (e.getPosition());
    // The position at the press is kept because mouseDrag works from the total distance moved, so
    // rounding does not add up from event to event.
    if (dragDeck >= 0)
        dragStartPosition = decks.decks[(size_t) dragDeck].position;
}

void DeckWaveforms::mouseDrag (const juce::MouseEvent& e)
{
    // The track is checked again here since it can be unloaded while the button is held.
    if (dragDeck < 0 || decks.loadedTrack (dragDeck) == nullptr)
        return;
    const double dx = std::round (e.position.x - e.mouseDownPosition.x);
    // Dragging right pulls earlier audio under the centre line, hence the minus. With a 500 px
    // lane showing 10 s, a drag of 50 px to the right seeks 1 s before the starting position. The
    // width is kept at 1 or more to avoid dividing by zero.
    const double target = dragStartPosition - dx * span() / juce::jmax (waveWidth(), 1);
    auto& engineDeck = *decks.engine.decks[(size_t) dragDeck];
    const double length = engineDeck.duration(); // 0 while the media isn't ready
    // The upper limit stays 0.05 s short of the end. With a duration of 0 both limits are 0, so
    // the seek goes to the start.
    engineDeck.seek (juce::jlimit (0.0, juce::jmax (length - 0.05, 0.0), std::isfinite (target) ? target : 0.0));
    // Copies the engine's position back at once, so the repaint below shows the drag without
    // waiting for another update of the deck state.
    decks.decks[(size_t) dragDeck].position = engineDeck.shownPosition();
    repaint();
}

void DeckWaveforms::mouseUp (const juce::MouseEvent&)
{
    dragDeck = -1;
}

//==============================================================================
void DeckWaveforms::resized()
{
    // The cached background was drawn for the old size, so it is dropped before the next paint.
    backgroundCache = {};
    const int cw = juce::jmax (getWidth() - 20, 0);
    const int ch = juce::jmax (getHeight() - 20, 0);
    // The controls sit in a column at the right, 64 px wide or less if there is no room: buttons
    // centred in its upper half, the span label in its lower half. At 600 by 120 the buttons start
    // at x 526 and 560 with y 21, and the label at 530, 72.
    const int col = juce::jmin (cw, 64);
    // Half the missing width, which keeps the 64 px button pair centred on a narrower column.
    const int off = (64 - col) / 2;
    const int y = (ch / 2 - 28) / 2 + 10;
    zoomOutButton.setBounds (cw - col - off + 10, y, 30, 28);
    zoomInButton.setBounds (cw - col - off + 44, y, 30, 28);
    zoomLabelArea = { cw - col + (col - 56) / 2 + 10, ch / 2 + (ch - ch / 2 - 26) / 2 + 10, 56, 26 };
}

juce::Rectangle<int> DeckWaveforms::laneArea (int deck) const
{
    // Flags and the cue label may stand past the lane's right end.
    const int lh = juce::jmax (laneHeight(), 0);
    // A cue label at the right end reaches 28 px past the waveform, so the extra width covers it.
    // Anything drawn outside this area would leave remains behind when refresh repaints the lane
    // alone.
    return { waveLeft - 1, laneTop (deck) - 2, waveWidth() + 34, lh + 4 };
}

juce::Rectangle<int> DeckWaveforms::lanePaintArea (int deck) const
{
    // Extends the area to the left edge to take in the deck badge, so paint also draws the lane
    // when just the badge needs repainting.
    return laneArea (deck).withLeft (0);
}

// Decides whether a lane must be repainted, so whatever paintLane draws from has to be compared
// here; a value left out would go stale on screen.
bool DeckWaveforms::LaneState::operator== (const LaneState& o) const
{
    const auto sameGrid = [] (const std::optional<tunelark::BeatGrid>& a, const std::optional<tunelark::BeatGrid>& b)
    {
        if (a.has_value() != b.has_value())
            return false;
        // Two missing grids are equal; two present ones are compared by content, which catches a
        // grid edited on the same track.
        return !a.has_value() || (a->bpm == b->bpm && a->firstBeat == b->firstBeat && a->anchors == b->anchors);
    };
    return track == o.track && points == o.points && position == o.position && span == o.span && cue == o.cue && gains == o.gains &&
           hotCues == o.hotCues && sameGrid (grid, o.grid) && area == o.area;
}

DeckWaveforms::LaneState DeckWaveforms::laneState (int deck) const
{
    LaneState s;
    const auto& D = decks.decks[(size_t) deck];
    s.area = laneArea (deck);
    s.span = span();
    if (const auto* track = decks.loadedTrack (deck))
    {
        s.track = track->id;
        // The number of points stands for the waveform data, so a waveform that arrives or grows
        // after the track was loaded triggers a repaint.
        s.points = decks.appState.library.waveform (track->id).size();
        s.position = D.position;
        s.cue = decks.cuePoint (deck);
        s.gains = bandGains (D.eqLow, D.eqMid, D.eqHigh, D.gain);
        s.hotCues = D.hotCues;
        s.grid = track->beatGrid();
    }
    // For an empty deck just the area and span are filled in, so changes to its controls or
    // position cause no repaint.
    return s;
}

void DeckWaveforms::refresh()
{
    for (int d = 0; d < 2; ++d)
    {
        auto now = laneState (d);
        // NaN positions never compare equal; they paint as 0 and count as 0 here.
        if (!std::isfinite (now.position))
            now.position = 0;
        if (now == shownLanes[(size_t) d])
            continue;
        // When the lane has moved or changed size, its old place needs repainting as well as the
        // new one.
        if (now.area != shownLanes[(size_t) d].area)
            repaint (shownLanes[(size_t) d].area);
        shownLanes[(size_t) d] = std::move (now);
        repaint (shownLanes[(size_t) d].area);
    }
}

void DeckWaveforms::paint (juce::Graphics& g)
{
    backgroundCache.paint (g, getLocalBounds(),
                           [&] (juce::Graphics& ig)
                           {
                               Theme::setPanelRadius (*this, 14.0f);
                               Theme::drawPanel (ig, getLocalBounds().toFloat(), 14.0f);
                               // The lanes' grounds are still too.
                               for (int d = 0; d < 2; ++d)
                                   paintLaneGround (ig, d);
                           });

    for (int d = 0; d < 2; ++d)
        if (g.clipRegionIntersects (lanePaintArea (d)))
            paintLane (g, d);

    g.setColour (Theme::control);
    g.fillRoundedRectangle (zoomLabelArea.toFloat(), 6.0f);
    g.setColour (Theme::text);
    g.setFont (Theme::font (12.0f, 2));
    g.drawText (juce::String ((int) span()) + " s", zoomLabelArea, juce::Justification::centred, false);
}

void DeckWaveforms::paintLaneGround (juce::Graphics& g, int deck)
{
    const float lh0 = (float) juce::jmax (laneHeight(), 0);
    g.setColour (juce::Colour (0x8c101113));
    g.fillRoundedRectangle ((float) waveLeft, (float) laneTop (deck) - 1.0f, (float) waveWidth(), juce::jmax (lh0 + 2.0f, 0.0f), 5.0f);
}

void DeckWaveforms::paintLane (juce::Graphics& g, int deck)
{
    const auto colour = deckColour (deck);
    const float H = (float) waveWidth();
    const float left = (float) waveLeft;
    const float y0 = (float) laneTop (deck);
    const float lh0 = (float) juce::jmax (laneHeight(), 0);
    const auto& D = decks.decks[(size_t) deck];
    const double sp = span();
    const double p = std::isfinite (D.position) ? D.position : 0.0;
    // The play position is the middle of the visible range. At 30 s with a 10 s span the lane runs
    // from 25 to 35 s, and in 500 px a time of 32 s lies 350 px from its left end.
    const double start = p - sp / 2.0, end = p + sp / 2.0;
    const auto xOf = [&] (double t) { return (float) ((t - start) / sp * H) + left; };

    const auto* track = decks.loadedTrack (deck);
    if (track == nullptr)
    {
        // The cast picks the overload that takes alpha from 0 to 255; the float overload expects 0
        // to 1.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillRect (juce::Rectangle<float> (left, y0 + std::floor ((lh0 - 1.0f) / 2.0f), H, 1.0f));
    }
    else
    {
        const auto gains = bandGains (D.eqLow, D.eqMid, D.eqHigh, D.gain);
        const auto grid = track->beatGrid();
        const bool hasGrid = grid.has_value() && grid->bpm > 0;
        double beatPx = 0;
        // Beat spacing is taken from the tempo at the play position: 0.5 s per beat in a 10 s, 500
        // px lane gives 25 px. Below 4 px the lines are left out, as they would merge into a haze.
        if (hasGrid)
            beatPx = grid->secondsPerBeatAt (p) / sp * H;
        const bool beatLines = hasGrid && beatPx >= 4.0;

        // Calls fn for the beats inside the lane, left to right. It starts at the beat at or
        // before the left edge, so the position test drops one that falls just outside. Beat
        // numbers are negative before the grid's first beat, and those lines are drawn too.
        const auto forEachBeat = [&] (const std::function<void (juce::int64, float)>& fn)
        {
            // A grid whose tempo changes sharply could ask for very many lines; a lane never shows more.
            const auto first = (juce::int64) std::floor (grid->beatAt (start));
            for (auto n = first; n < first + 4096; ++n)
            {
                const double t = grid->timeAt ((double) n);
                // Written as a negated comparison so that a NaN time also ends the loop.
                if (!(t < end))
                    break;
                const float x = xOf (t);
                if (x >= left && x <= left + H)
                    fn (n, x);
            }
        };

        // Bright lines go under the waveform, strongest on every 16th beat, then on every 4th.
        if (beatLines)
            forEachBeat (
                [&] (juce::int64 n, float x)
                {
                    const bool bar = multipleOf (n, 4);
                    const float bw = bar ? 1.5f : 1.0f;
                    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (multipleOf (n, 16) ? 0x52 : bar ? 0x38 : 0x17)));
                    g.fillRect (juce::Rectangle<float> (x - bw / 2.0f, y0, bw, lh0));
                    const float tick = bar ? 6.0f : 3.5f;
                    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (bar ? 0xd9 : 0x80)));
                    g.fillRect (juce::Rectangle<float> (x - 0.75f, y0, 1.5f, tick));
                    g.fillRect (juce::Rectangle<float> (x - 0.75f, y0 + lh0 - tick, 1.5f, tick));
                });

        strips[(size_t) deck].draw (g, decks.appState.library.waveform (track->id), { left, y0 + 2.0f, H, juce::jmax (lh0 - 4.0f, 0.0f) },
                                    deck, start, sp, gains);

        // A second, dark pass over the waveform keeps beats visible where it covers the bright
        // lines. It stops 6 px short of both lane edges to leave the ticks uncovered.
        if (beatLines)
            forEachBeat (
                [&] (juce::int64 n, float x)
                {
                    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (multipleOf (n, 4) ? 0x73 : 0x40)));
                    g.fillRect (juce::Rectangle<float> (x - 0.5f, y0 + 6.0f, 1.0f, juce::jmax (lh0 - 12.0f, 0.0f)));
                });

        // Bars are every fourth beat of the grid, counted from the first beat.
        const double barPx = beatPx * 4.0;
        // Bar markers appear from 14 px per bar. Numbers follow from 34 px on every fourth bar (1,
        // 5, 9) and from 60 px on all of them.
        if (hasGrid && barPx >= 14.0)
        {
            juce::Graphics::ScopedSaveState saved (g);
            // Triangles and numbers near an end would otherwise spill out of the lane.
            g.reduceClipRegion (juce::Rectangle<float> (left, y0, H, lh0).getSmallestIntegerContainer());
            g.setFont (Theme::font (9.0f, 4));
            // Starting at 0 or later means no markers before the first beat; bar 0 is drawn
            // brightest and labelled 1.
            const auto firstBar = juce::jmax ((juce::int64) 0, (juce::int64) std::floor (grid->beatAt (start) / 4.0));
            for (auto m = firstBar; m < firstBar + 1024; ++m)
            {
                const double t = grid->timeAt ((double) m * 4.0);
                if (!(t < end))
                    break;
                const float x = xOf (t);
                const bool fourth = multipleOf (m, 4);
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (m == 0 ? 0xf2 : fourth ? 0xbf : 0x73)));
                juce::Path triangle;
                triangle.addTriangle (x - 4.0f, y0, x + 4.0f, y0, x, y0 + 7.0f);
                g.fillPath (triangle);
                if ((barPx >= 34.0 && fourth) || barPx >= 60.0)
                {
                    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (fourth ? 0xd9 : 0x80)));
                    g.drawText (juce::String (m + 1), juce::Rectangle<float> (x + 5.0f, y0 - 1.0f, 40.0f, 11.0f),
                                juce::Justification::centredLeft, false);
                }
            }
        }

        g.setFont (Theme::font (8.0f, 4));
        for (int i = 0; i < 8; ++i)
        {
            const auto& cue = D.hotCues[(size_t) i];
            if (!cue.has_value() || *cue < start || *cue > end)
                continue;
            const float x = xOf (*cue);
            g.setColour (colour.withAlpha ((juce::uint8) 0xcc));
            g.fillRect (juce::Rectangle<float> (x - 0.5f, y0, 1.0f, lh0));
            // The flag starts 9 px down, below the 7 px bar triangles.
            const juce::Rectangle<float> flag (x + 1.0f, y0 + 9.0f, 12.0f, 11.0f);
            g.setColour (colour);
            g.fillRoundedRectangle (flag, 2.0f);
            g.setColour (juce::Colours::black);
            g.drawText (juce::String (i + 1), flag, juce::Justification::centred, false);
        }
        const double c = decks.cuePoint (deck);
        if (c >= start && c <= end)
        {
            const float x = xOf (c);
            g.setColour (juce::Colour (0xfffaa63d));
            g.fillRect (juce::Rectangle<float> (x - 1.0f, y0, 2.0f, lh0));
            const juce::Rectangle<float> label (x + 2.0f, y0 + lh0 - 13.0f, 26.0f, 12.0f);
            g.fillRoundedRectangle (label, 3.0f);
            g.setColour (juce::Colours::black);
            g.drawText ("CUE", label, juce::Justification::centred, false);
        }
    }

    // The centre line is drawn after the waveform and cues so that it stays on top, and it also
    // shows on an empty deck.
    g.setColour (Theme::red);
    g.fillRect (juce::Rectangle<float> (left + std::floor (H / 2.0f) - 1.0f, y0, 2.0f, lh0));

    // The badge is up to 30 px square and shrinks with the lane; a lane of 4 px or less gets none.
    const float J = juce::jmin (lh0 - 4.0f, 30.0f);
    if (J > 0)
    {
        const juce::Rectangle<float> badge (30.0f - J / 2.0f, y0 + lh0 / 2.0f - J / 2.0f, J, J);
        g.setColour (colour);
        g.fillRoundedRectangle (badge, 6.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));
        // Low lanes keep the letter readable while the badge has room for it.
        g.setFont (Theme::font (juce::jmax (0.55f * J, juce::jmin (9.0f, J)), 5));
        g.drawText (deck == 0 ? "A" : "B", badge, juce::Justification::centred, false);
    }
}
