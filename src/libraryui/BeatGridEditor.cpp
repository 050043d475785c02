/*
 * Draws a track's waveform with its beat grid and turns mouse gestures into edits of the library's
 * track record. mouseDown picks a drag mode and keeps the values from the press, mouseDrag works
 * out the record or the view from the pointer, and mouseUp ends the drag and reports grid edits
 * through onChange. Painting and hit tests share one mapping between seconds and x, centred on
 * viewCentre. The track is looked up again by id for each edit, so an event that comes after its
 * removal does nothing.
 */
#include "libraryui/BeatGridEditor.h"

#include "app/AppState.h"
#include "libraryui/WaveformPainters.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

using tunelark::BeatGrid;
using tunelark::Track;
using tunelark::Waveform;

namespace
{
constexpr float margin = 10.0f;
constexpr float viewTop = 10.0f, viewHeight = 120.0f;
constexpr float stripTop = 136.0f, stripHeight = 34.0f;
const juce::Colour waveColour{ 0xffff713b };
const juce::Colour cueColour{ 0xfffaa63d };
const juce::Colour pinColour{ 0xff8cc9f2 };
const juce::Colour noticeColour{ 0xff8a8e96 };

// A double as a whole index, clamped into [lo, hi] before it is converted, so
// neither a huge value nor a NaN can overflow the conversion.
juce::int64 clampedIndex (double value, juce::int64 lo, juce::int64 hi)
{
    // NaN compares false with everything, so without this test it would slip past both bounds
    // below and reach the cast.
    if (std::isnan (value))
        return lo;
    if (value <= (double) lo)
        return lo;
    if (value >= (double) hi)
        return hi;
    return (juce::int64) value;
}

double waveformSeconds (const Waveform& w)
{
    // Written as a negated comparison so that a NaN rate also gives 0. 600 points at 50 a second
    // make 12 seconds.
    return w.empty() || !(w.pointsPerSecond > 0) ? 0.0 : (double) w.size() / w.pointsPerSecond;
}
} // namespace

std::optional<double> findNearestKick (const Waveform& waveform, double t, double window)
{
    // The bands may differ in length; the shortest sets the count, so one index is good for all
    // three.
    const auto n = (juce::int64) std::min ({ waveform.low.size(), waveform.mid.size(), waveform.high.size() });
    const auto r = waveform.pointsPerSecond;
    if (n < 2 || !(r > 0) || !std::isfinite (r) || !std::isfinite (t) || !std::isfinite (window))
        return std::nullopt;

    const auto s = [&waveform] (juce::int64 i)
    {
        const auto k = (size_t) i;
        return waveform.low[k] + waveform.mid[k] + waveform.high[k];
    };

    // Indexes outside [-1, n] select nothing more than those ends do, so they
    // are clamped there first; the half-second margin is at most n points.
    const auto a = clampedIndex (std::floor ((t - window) * r), -1, n);
    // With 50 points a second, t = 10 and a window of 0.03, a is 498 and b is 502. The margin h is
    // then 25, so the median is taken over the changes at points 473 to 527.
    const auto b = clampedIndex (std::ceil ((t + window) * r), -1, n);
    const auto h = clampedIndex (std::ceil (0.5 * r), 0, n);

    std::vector<float> changes;
    // Starts at 1 at the earliest, because each change is measured against the point before.
    for (auto i = std::max<juce::int64> (a - h, 1); i <= std::min<juce::int64> (b + h, n - 1); ++i)
        changes.push_back (std::abs (s (i) - s (i - 1)));
    double median = 0;
    if (!changes.empty())
    {
        const auto middle = changes.begin() + (std::ptrdiff_t) (changes.size() / 2);
        // A full sort isn't needed: nth_element puts the right value in the middle place. For an
        // even count that is the upper of the two middle values.
        std::nth_element (changes.begin(), middle, changes.end());
        median = *middle;
    }

    // A median change of 0.02 asks for a rise above 0.04. In silence the median is 0, and the
    // small floor keeps rounding noise from passing as a kick.
    double best = std::max (2.0 * median, 1e-6);
    std::optional<double> taken;
    for (auto i = std::max<juce::int64> (a, 1); i <= std::min<juce::int64> (b, n - 1); ++i)
    {
        const double rise = s (i) - s (i - 1);
        const double time = (double) i / r;
        // The tie branch needs a point already taken, so a rise that merely equals the threshold
        // doesn't count. Points are visited in time order and the distance test is strict, which
        // leaves the earlier of two equally near ones in place.
        if (rise > best + 1e-9 || (taken && std::abs (rise - best) <= 1e-9 && std::abs (time - t) < std::abs (*taken - t)))
        {
            best = rise;
            taken = time;
        }
    }
    return taken;
}

//==============================================================================
BeatGridEditor::BeatGridEditor (AppState& s, const juce::String& id) : state (s), trackId (id)
{
    // Opens at the middle of a short track and at 30 seconds in a longer one: a 40-second track
    // starts at 20. If the track isn't found, the default centre stays.
    if (const auto* track = state.library.findTrack (trackId))
        viewCentre = std::min (track->duration * 0.5, 30.0);
}

double BeatGridEditor::viewWidth() const
{
    return std::max (getWidth() - 20.0, 0.0);
}

juce::Rectangle<float> BeatGridEditor::zoomedArea() const
{
    return { margin, viewTop, (float) viewWidth(), viewHeight };
}

juce::Rectangle<float> BeatGridEditor::stripArea() const
{
    return { margin, stripTop, (float) viewWidth(), stripHeight };
}

double BeatGridEditor::xForTime (double t) const
{
    // In a component 620 wide the view is 600 wide. With the centre at 30, second 24 lands on x =
    // 10 and second 30 on x = 310. Times out of view give an x beyond the margins, so painting has
    // to check the result.
    return margin + (t - (viewCentre - viewSeconds / 2)) / viewSeconds * viewWidth();
}

double BeatGridEditor::timeForX (double x) const
{
    // The inverse of xForTime. It divides by the view's width, so the caller has to rule out an
    // empty view first, as mouseDown does.
    return (x - margin) / viewWidth() * viewSeconds + viewCentre - viewSeconds / 2;
}

bool BeatGridEditor::inView (juce::Point<float> p) const
{
    return p.x >= margin && p.x < margin + viewWidth() && p.y >= 10.0f && p.y < 130.0f;
}

bool BeatGridEditor::inStrip (juce::Point<float> p) const
{
    // Reaches 4 pixels above and below the drawn strip, which makes it easier to hit. It still
    // starts below the zoomed view, so a press belongs to one area at most.
    return p.x >= margin && p.x < margin + viewWidth() && p.y >= 132.0f && p.y < 174.0f;
}

double BeatGridEditor::trackLength (const juce::String& id) const
{
    const auto* track = state.library.findTrack (id);
    if (track == nullptr)
        return 0;
    if (track->duration > 0)
        return track->duration;
    // A record without a duration falls back on the length of its waveform. With neither the
    // result is 0, and a drag on the strip then keeps the view at 0.
    return waveformSeconds (state.library.waveform (id));
}

void BeatGridEditor::mouseMove (const juce::MouseEvent& e)
{
    if (viewWidth() < 1.0)
    {
        setTooltip ({});
        return;
    }
    if (inView (e.position))
        setTooltip ("Drag to line the grid up with the beats. For live drums or a tempo change, " + juce::String ("Alt") +
                    "-drag a beat onto its kick to pin it there (a flexible grid); double-click a marker to remove it.");
    else
        setTooltip ("Drag to move through the track");
}

void BeatGridEditor::mouseDown (const juce::MouseEvent& e)
{
    // Without a view there is no time under the pointer.
    if (viewWidth() < 1.0)
        return;
    auto* track = state.library.findTrack (trackId);
    if (track == nullptr)
        return;

    // Without a tempo there is no grid to move or pin, so a press in the zoomed view leaves
    // dragMode alone.
    if (inView (e.position) && track->bpm)
    {
        if (e.mods.isAltDown())
        {
            const auto grid = *track->beatGrid();
            // The beat nearest the pointer: 7.4 becomes 7. Its own grid time is kept below rather
            // than the pointer's, so the beat doesn't jump to the pointer on the first move.
            pinnedBeat = std::round (grid.beatAt (timeForX (e.position.x)));
            pinnedBeatTimeAtPress = grid.timeAt (pinnedBeat);
            dragMode = 3;
        }
        else
        {
            dragMode = 1;
            // Kept from the press so that each drag event can start again from them; adding to the
            // live values would count the same movement many times.
            firstBeatAtPress = track->firstBeat;
            anchorsAtPress = track->gridAnchors;
        }
    }
    else if (inStrip (e.position))
    {
        dragMode = 2;
        mouseDrag (e); // the view jumps to the pointer at once
    }
}

void BeatGridEditor::mouseDrag (const juce::MouseEvent& e)
{
    const auto W = viewWidth();
    if (W < 1.0 || dragMode == 0)
        return;
    auto* track = state.library.findTrack (trackId);
    if (track == nullptr)
        return;

    // The movement since the press, in whole pixels. In a view 600 wide, 25 pixels are 0.5
    // seconds.
    const auto pixels = juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    const auto offset = pixels / W * viewSeconds;
    if (dragMode == 1)
    {
        track->firstBeat = firstBeatAtPress + offset;
        // The anchors go back to their pressed state before they are shifted, and they move by the
        // same offset as the first beat, so the grid keeps its shape.
        track->gridAnchors = anchorsAtPress;
        for (auto& anchor : track->gridAnchors)
            anchor.second += offset;
    }
    else if (dragMode == 2)
    {
        const auto L = trackLength (trackId);
        // The strip spans the whole track: with a width of 600 and a length of 240 seconds, x =
        // 310 gives second 120. A pointer dragged past either end stays on the track.
        viewCentre = juce::jlimit (0.0, L, (e.position.x - margin) / W * L);
    }
    else if (dragMode == 3)
    {
        auto target = pinnedBeatTimeAtPress + offset;
        // Snaps to a kick within 30 ms of the dragged time; with none there, the beat follows the
        // pointer freely.
        if (const auto kick = findNearestKick (state.library.waveform (trackId), target, 0.03))
            target = *kick;
        pinTo (target);
    }
    repaint();
}

void BeatGridEditor::pinTo (double target)
{
    auto* track = state.library.findTrack (trackId);
    if (track == nullptr)
        return;
    // Beat 0 is held by firstBeat and not by an anchor, so moving it writes that field and adds no
    // pin.
    if (std::abs (pinnedBeat) < 0.5)
    {
        track->firstBeat = target;
        return;
    }

    auto& anchors = track->gridAnchors;
    // The beat's previous pin goes first. This runs for every drag event, and otherwise each one
    // would leave another anchor for the same beat. Beat numbers are doubles, hence the half-beat
    // tolerance.
    anchors.erase (std::remove_if (anchors.begin(), anchors.end(),
                                   [this] (const BeatGrid::Anchor& a) { return std::abs (a.first - pinnedBeat) <= 0.5; }),
                   anchors.end());
    if (pinnedBeat < 0)
        return;

    // The pin has to fall between its neighbours in time, with firstBeat as the lowest bound and
    // 1e9 standing for no later pin. Neighbours at 10.0 and 12.0 seconds allow targets between
    // 10.05 and 11.95.
    double lo = track->firstBeat, hi = 1.0e9;
    for (const auto& a : anchors)
    {
        if (a.first < pinnedBeat && a.second > lo)
            lo = a.second;
        if (a.first > pinnedBeat && a.second < hi)
            hi = a.second;
    }
    // A pin too close to its neighbours would fold the grid over; it waits
    // until the pointer brings it back between them.
    if (lo + 0.05 < target && target < hi - 0.05)
    {
        anchors.emplace_back (pinnedBeat, target);
        // The new pin was added at the end, so the list is put back in order of beat number.
        std::stable_sort (anchors.begin(), anchors.end(),
                          [] (const BeatGrid::Anchor& x, const BeatGrid::Anchor& y) { return x.first < y.first; });
    }
}

void BeatGridEditor::mouseUp (const juce::MouseEvent&)
{
    // The mode is cleared before anything else, so the drag is over whichever way this returns.
    const auto mode = std::exchange (dragMode, 0);
    if (mode == 3)
    {
        state.library.saveAndNotify();
        if (onChange)
            onChange();
    }
    else if (mode == 1)
    {
        auto* track = state.library.findTrack (trackId);
        if (track == nullptr || !track->bpm)
            return;
        // With no pins the grid repeats evenly, and the first beat can move by whole bars without
        // changing where the bars fall. Pins are numbered from the first beat, so with any present
        // it has to stay.
        if (track->gridAnchors.empty())
        {
            // One bar of the track's tempo, through the grid like every beat.
            const BeatGrid plain{ *track->bpm, 0.0, {} };
            const auto bar = plain.timeAt (4.0);
            // At 120 BPM a bar is 2 seconds, so a first beat at 5.3 becomes 1.3. fmod keeps the
            // sign, so -0.5 stays negative and becomes 1.5 below.
            auto wrapped = std::fmod (track->firstBeat, bar);
            if (wrapped < 0)
                wrapped += bar;
            track->firstBeat = wrapped;
        }
        if (onChange)
            onChange();
    }
}

void BeatGridEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (viewWidth() < 1.0 || !inView (e.position))
        return;
    auto* track = state.library.findTrack (trackId);
    if (track == nullptr || track->gridAnchors.empty())
        return;
    auto& anchors = track->gridAnchors;
    // Removes the first pin drawn within 8 pixels of the pointer. Erasing invalidates the
    // iterator, so the loop has to end there.
    for (auto it = anchors.begin(); it != anchors.end(); ++it)
        if (std::abs (xForTime (it->second) - e.position.x) < 8.0)
        {
            anchors.erase (it);
            break;
        }
    state.library.saveAndNotify();
    if (onChange)
        onChange();
    repaint();
}

void BeatGridEditor::paint (juce::Graphics& g)
{
    Theme::drawPanel (g, getLocalBounds().toFloat(), 12.0f);
    const auto W = viewWidth();
    const auto* track = state.library.findTrack (trackId);
    if (track == nullptr || W < 1.0)
        return;

    const auto& waveform = state.library.waveform (trackId);
    const auto grid = track->beatGrid();
    const auto zoomed = zoomedArea();
    {
        juce::Graphics::ScopedSaveState saved (g);
        // The clip holds the waveform and grid inside the zoomed view and ends with this block;
        // the cues and pins drawn later need their own edge checks.
        g.reduceClipRegion (juce::Rectangle<int> (10, 10, juce::roundToInt (W), 120));
        drawWaveformWithGrid (g, waveform, zoomed, waveColour, viewCentre - viewSeconds / 2, viewSeconds, grid, 0.0, false, { 1, 1, 1 });
    }
    drawWaveformWithGrid (g, waveform, stripArea(), waveColour, 0.0, 0.0, std::nullopt, viewCentre, true, { 1, 1, 1 });

    const auto L = track->duration > 0 ? track->duration : waveformSeconds (waveform);
    if (L > 0)
    {
        const auto right = margin + W;
        for (int k = 0; k < tunelark::hotCueSlots; ++k)
        {
            if (!track->hotCues[(size_t) k])
                continue;
            const auto c = *track->hotCues[(size_t) k];
            // Set again for each cue, because the number drawn below leaves the colour black.
            g.setColour (cueColour);
            // Each cue is drawn twice, here on the strip and below in the zoomed view. With a
            // width of 600, a cue at 60 of 240 seconds lies at x = 160.
            const auto F = (float) (margin + c / L * W);
            if (F >= margin && F <= right)
            {
                g.fillRect (juce::Rectangle<float> (F - 0.75f, stripTop, 1.5f, stripHeight));
                juce::Path flag;
                flag.addTriangle (F, stripTop, F + 7.0f, stripTop, F, stripTop + 7.0f);
                g.fillPath (flag);
            }
            const auto G = (float) xForTime (c);
            if (G >= margin && G <= right)
            {
                g.fillRect (juce::Rectangle<float> (G - 0.75f, viewTop, 1.5f, viewHeight));
                juce::Path flag;
                flag.addTriangle (G, viewTop, G + 7.0f, viewTop, G, viewTop + 7.0f);
                g.fillPath (flag);
            }
            // The number needs room beside the line, so within 12 pixels of the right edge a cue
            // keeps its flag but loses its number.
            if (G >= margin && G <= right - 12.0f)
            {
                g.setColour (juce::Colours::black);
                g.setFont (Theme::font (10.0f, 2));
                g.drawText (juce::String (k + 1), juce::Rectangle<float> (G + 1.0f, viewTop, 7.0f, 8.0f), juce::Justification::centredLeft,
                            false);
            }
        }
    }

    if (grid)
    {
        g.setColour (pinColour);
        for (const auto& anchor : track->gridAnchors)
        {
            const auto E = (float) xForTime (anchor.second);
            if (E < margin || E > margin + W)
                continue;
            juce::Path diamond;
            // The diamond stands on the bottom edge of the zoomed view, which ends at y = 130.
            diamond.startNewSubPath (E, 118.0f);
            diamond.lineTo (E + 5.0f, 124.0f);
            diamond.lineTo (E, 130.0f);
            diamond.lineTo (E - 5.0f, 124.0f);
            diamond.closeSubPath();
            g.fillPath (diamond);
        }
    }

    // An empty waveform means either that analysis failed or that it has yet to deliver. A failure
    // shows its own reason when it has one, on up to three lines.
    if (waveform.empty())
    {
        g.setColour (noticeColour);
        g.setFont (Theme::font (13.0f, 0));
        const auto failed = track->analysis == tunelark::AnalysisState::failed;
        if (failed && track->analysisProblem.isNotEmpty())
            g.drawFittedText (track->analysisProblem, zoomed.toNearestInt().reduced (16, 0), juce::Justification::centred, 3);
        else
            g.drawText (failed ? juce::String ("Can't read this file") : juce::String (juce::CharPointer_UTF8 ("Analysing\xe2\x80\xa6")),
                        zoomed, juce::Justification::centred, false);
    }
}
