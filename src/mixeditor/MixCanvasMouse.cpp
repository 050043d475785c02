// The timeline canvas's mouse editing: drags that move where a track comes
// in, a transition's length and a beat grid, clicks that select and seek,
// double-clicks, the wheel and pinch zoom, the tooltip, and drawing dots on
// lanes. Every drag edits a preview; only the release stores and commits.

#include "mixeditor/MixTimelineView.h"

#include "app/Analytics.h"
#include "library/Library.h"
#include "libraryui/BeatGridEditor.h"
#include "mixeditor/MixEditorController.h"

#include <algorithm>
#include <cmath>

using Canvas = MixTimelineView::Canvas;

namespace
{
// Reads the bytes as UTF-8, so an escape such as "\xc2\xb7" in the tooltips becomes one character,
// the middle dot, not two.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Whole bars for a horizontal drag: whole pixels, then the nearest bar.
int deltaBars (const juce::MouseEvent& e, double ppb)
{
    // The pixels are rounded before the division, so a drag of 29.6 px at 20 px per bar counts as
    // 30 px, or 1.5 bars, and gives 2; unrounded it would be 1.48 and give 1. Halves round away
    // from zero, so both directions behave alike.
    const auto px = std::round (e.position.x - e.mouseDownPosition.x);
    return (int) std::round (px / ppb);
}

int pressDistance (const juce::MouseEvent& e)
{
    // Straight-line distance from the press, in whole pixels. Vertical movement counts too, so a
    // drag can pass the thresholds while deltaBars still says 0.
    return juce::roundToInt (e.position.getDistanceFrom (e.mouseDownPosition));
}

// Builds a left-to-the-caller mouse event for driving the handlers from code. `dragged` is what
// mouseWasDraggedSinceMouseDown() later answers, and mouseUp tests it, so it must agree with the
// positions given.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> at, juce::Point<float> pressedAt, juce::ModifierKeys mods, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, pressedAt, now, 1,
                             dragged);
}
} // namespace

juce::String Canvas::idOf (const tunelark::MixTimeline::Clip& clip)
{
    return juce::String::fromUTF8 (clip.entryId.data(), (int) clip.entryId.size());
}

// Clip indices can shift when the timeline is rebuilt, while entry ids stay with their entries.
// drawDots uses this at the release to check that its clip index still means the entry it started
// on. Gives -1 when no clip has the id.
int Canvas::clipOfEntry (const juce::String& entryId) const
{
    for (size_t i = 0; i < timeline.clips.size(); ++i)
        if (idOf (timeline.clips[i]) == entryId)
            return (int) i;
    return -1;
}

// A lane's index depends on which lanes are showing, so this gives a number that stays with the
// lane. Stem lanes come first and give their stem number; automation lanes give 100 plus theirs.
// With stems {0, 2} and automation {3}, lane 1 gives 2 and lane 2 gives 103. Gives -1 when out of
// range.
int Canvas::laneIdentity (int clip, int lane) const
{
    if (clip < 0 || clip >= (int) stemLanes.size() || lane < 0 || lane >= laneCount (clip))
        return -1;
    const auto& stems = stemLanes[(size_t) clip];
    if (lane < (int) stems.size())
        return (int) stems[(size_t) lane];
    return 100 + autoLanes[(size_t) clip][(size_t) lane - stems.size()];
}

int Canvas::laneWithIdentity (int clip, int identity) const
{
    // laneIdentity answers -1 for a lane it doesn't know, so a negative identity must not reach
    // the comparison below.
    if (identity < 0)
        return -1;
    for (int j = 0; j < laneCount (clip); ++j)
        if (laneIdentity (clip, j) == identity)
            return j;
    return -1;
}

//==============================================================================
void Canvas::mouseDrag (const juce::MouseEvent& e)
{
    lastMouse = e.position;
    auto* mix = controller.currentMix();
    if (mix == nullptr)
        return;

    // Lane drawing and grid drags keep their own state and return before `moved` is set. mouseUp
    // tests the same two cases in the same order, so that each gesture is ended by the code that
    // ran it.
    if (pressed.kind == Hit::Lane)
    {
        drawDots (e, false);
        return;
    }
    if (gridDrag.has_value())
    {
        dragGrid (e, false);
        return;
    }

    const auto ppb = controller.pixelsPerBar;
    if (pressed.kind == Hit::Ruler)
    {
        // With the origin at bar -4 and 20 px per bar, x = 100 gives bar 1. The inner max keeps
        // the upper bound from dropping below the lower one, which std::clamp doesn't allow.
        const auto bar =
            std::clamp (e.position.x / ppb + timeline.originBar, timeline.originBar, std::max (timeline.originBar, lastSoundingBar()));
        controller.seek (timeline.timeAtBar (bar));
        return;
    }

    if (pressed.kind == Hit::TransitionHandle)
    {
        if (pressed.index < 0 || pressed.index >= (int) timeline.transitions.size())
            return;
        const auto& t = timeline.transitions[(size_t) pressed.index];
        // A transition is stored in the entry it leads out of, so the outgoing id finds the length
        // to change.
        const auto index = controller.entryIndex (mix->id, juce::String (t.outgoingId));
        if (index < 0)
            return;
        const auto& entry = mix->entries[(size_t) index];
        // The distance is measured from the press and added to the stored length, which stays
        // untouched until the release, so repeated events don't add up. From 16 bars, 3 bars to
        // the left preview 13, and 20 to the left stop at 1.
        controller.barsDrag = MixEditorController::BarsDrag{ entry.id, std::clamp (entry.transition.bars + deltaBars (e, ppb), 1, 64) };
    }
    else
    {
        // The first clip is not moved by dragging, hence the test against 1 and not 0.
        const auto c = pressed.clip;
        if (c < 1 || c >= (int) timeline.clips.size())
            return;
        // The clip holds still until the pointer is 4 px away, so a slightly shaky click still
        // selects. Once `moved` is set the test is skipped, and the clip can be dragged back to
        // where it began.
        if (!moved && pressDistance (e) < 4)
            return;
        const auto index = controller.entryIndex (mix->id, idOf (timeline.clips[(size_t) c]));
        if (index < 0)
            return;
        const auto& entry = mix->entries[(size_t) index];
        controller.offsetDrag = MixEditorController::OffsetDrag{ entry.id, entry.offsetBars + deltaBars (e, ppb) };
    }

    // Tells mouseUp that there is a preview to store. The preview has to be set before rebuild(),
    // so this comes after both branches.
    moved = true;
    rebuild();
    repaint();
    if (auto* view = findParentComponentOfClass<MixTimelineView>())
        view->updatePlayhead();
}

void Canvas::mouseUp (const juce::MouseEvent& e)
{
    lastMouse = e.position;
    auto* mix = controller.currentMix();
    if (mix == nullptr)
        return;

    if (pressed.kind == Hit::Lane)
    {
        drawDots (e, true);
        return;
    }
    if (gridDrag.has_value())
    {
        dragGrid (e, true);
        return;
    }

    // The release takes its values from the previews, not from its own position. Entries are
    // looked up again by id, and a preview whose entry is gone is dropped.
    if (moved)
    {
        if (controller.barsDrag.has_value())
            if (const auto i = controller.entryIndex (mix->id, controller.barsDrag->entryId); i >= 0)
                mix->entries[(size_t) i].transition.bars = controller.barsDrag->bars;
        if (controller.offsetDrag.has_value())
            if (const auto i = controller.entryIndex (mix->id, controller.offsetDrag->entryId); i >= 0)
                mix->entries[(size_t) i].offsetBars = controller.offsetDrag->offsetBars;
        // The previews end before commit(), so that nothing refreshed by it still sees a drag in
        // progress.
        controller.barsDrag.reset();
        controller.offsetDrag.reset();
        moved = false;
        controller.commit();
        return;
    }

    // A longer drag that moved nothing, such as one on the first clip, is not a click and leaves
    // the selection alone.
    if (e.mouseWasDraggedSinceMouseDown() && pressDistance (e) > 4)
        return;

    if (pressed.kind == Hit::TransitionHandle || pressed.kind == Hit::Transition)
    {
        if (pressed.index < 0 || pressed.index >= (int) timeline.transitions.size())
            return;
        // Selecting a transition clears the selected entry, so the two are not selected together.
        // The mix itself is unchanged, hence onChange without commit().
        controller.selectedTransition = juce::String (timeline.transitions[(size_t) pressed.index].outgoingId);
        controller.selectedEntry = {};
        if (controller.onChange)
            controller.onChange();
    }
    else if (pressed.kind == Hit::Clip && pressed.index >= 0 && pressed.index < (int) timeline.clips.size())
    {
        // A clip whose entry went while the button was down selects nothing.
        const auto id = idOf (timeline.clips[(size_t) pressed.index]);
        if (controller.entryIndex (mix->id, id) >= 0)
            controller.selectEntry (id);
    }
}

void Canvas::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto hit = hitTest (e.position);
    if (hit.kind == Hit::Lane || hit.kind == Hit::TransitionHandle)
        return;

    if (hit.kind == Hit::GridLine)
    {
        const auto* mix = controller.currentMix();
        const auto index = mix != nullptr && hit.index >= 0 && hit.index < (int) timeline.clips.size()
                               ? controller.entryIndex (mix->id, idOf (timeline.clips[(size_t) hit.index]))
                               : -1;
        if (index < 0)
            return;
        auto* track = controller.library.findTrack (mix->entries[(size_t) index].track);
        // Without a detected beat there is nothing to go back to, and a grid already within a
        // millionth of a second of it isn't committed again.
        if (track == nullptr || !track->detectedFirstBeat.has_value() || std::abs (track->firstBeat - *track->detectedFirstBeat) < 1e-6)
            return;
        // The beat belongs to the library's track, not to the entry, so other entries that use the
        // same track follow it.
        track->firstBeat = *track->detectedFirstBeat;
        controller.commit();
        return;
    }

    const auto g = topmostBlockAt (e.position);
    if (g < 0)
        return;
    const auto id = idOf (timeline.clips[(size_t) g]);
    // erase() returns how many ids it removed, so 0 means the block was closed and is now opened.
    // Keeping entry ids rather than clip indices lets a block stay open when the clips are
    // renumbered.
    if (controller.expandedEntries.erase (id) == 0)
        controller.expandedEntries.insert (id);
    if (controller.onChange)
        controller.onChange();
}

// Called with commit false while dragging, to update the previewed offset, and with true at the
// release, to store it in the track's first beat.
void Canvas::dragGrid (const juce::MouseEvent& e, bool commit)
{
    if (!gridDrag.has_value())
        return;
    auto* mix = controller.currentMix();
    const auto clip = gridDrag->clip;
    const auto index = mix != nullptr && clip >= 0 && clip < (int) timeline.clips.size()
                           ? controller.entryIndex (mix->id, idOf (timeline.clips[(size_t) clip]))
                           : -1;
    auto* track = index >= 0 ? controller.library.findTrack (mix->entries[(size_t) index].track) : nullptr;
    // If the entry, its track or a usable tempo is gone during the drag, the drag ends with
    // nothing stored. The negated comparison also turns away a tempo that is not a number.
    if (track == nullptr || !track->bpm.has_value() || !(*track->bpm > 0))
    {
        gridDrag.reset();
        repaint();
        return;
    }

    // Seconds in a bar of four beats: 2 s at 120 bpm. A drag of 30 px at 20 px per bar is then 1.5
    // bars, or 3 s.
    const auto spb = 240.0 / *track->bpm;
    auto d = std::round (e.position.x - e.mouseDownPosition.x) / controller.pixelsPerBar * spb;
    if (!e.mods.isCommandDown())
    {
        // The time in the track of the bar line being dragged. The offset is replaced so that this
        // line lands on the kick found: with 2 s bars, bar index 4 and a first beat at 0.1 s, the
        // line is at 8.1 s, and a kick at 8.53 s makes the offset 0.43 s. Holding the command key
        // keeps the free position.
        const auto line = gridDrag->barIndex * spb + gridDrag->startFirstBeat;
        if (const auto kick = findNearestKick (controller.library.waveform (track->id), line + d, 0.06))
            d = *kick - line;
    }
    // While dragging, the preview stays at zero until the pointer is more than 2 px from the
    // press, so the grid doesn't jump to a kick at the first touch.
    gridDrag->offsetSeconds = pressDistance (e) > 2 || commit ? d : 0.0;

    if (!commit)
    {
        repaint();
        return;
    }

    // Copied out before gridDrag is reset, as the new first beat is worked out from it below.
    const auto start = gridDrag->startFirstBeat;
    const auto entryId = idOf (timeline.clips[(size_t) clip]);
    gridDrag.reset();
    if (std::abs (d) < 1e-4)
    {
        repaint();
        return;
    }
    const auto fb = start + d;
    // Bar lines repeat every bar, so the first beat is kept within the first bar, from 0 up to but
    // not including spb. With 2 s bars, 0.1 s moved by -0.5 s gives -0.4 s, stored as 1.6 s. fmod
    // keeps the sign of its input, hence the added bar.
    auto r = std::fmod (fb, spb);
    if (r < 0)
        r += spb;
    // A tiny negative remainder plus a bar can round to a whole bar, which is the same grid as 0
    // and is stored as such.
    track->firstBeat = spb - r < 1e-9 ? 0.0 : r;
    controller.selectEntry (entryId);
    controller.commit();
}

void Canvas::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown() && onZoom)
    {
        // The power of two makes equal turns up and down cancel out: a delta of 0.5 zooms by about
        // 1.68, and -0.5 by its inverse. The pointer's x goes along as the place to zoom around.
        onZoom (std::pow (2.0, wheel.deltaY * 1.5), e.position.x);
        return;
    }
    // The base class passes the event on to the parent, so a plain wheel turn can still scroll
    // what holds the canvas.
    juce::Component::mouseWheelMove (e, wheel);
}

void Canvas::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    if (onZoom)
        onZoom (scaleFactor, e.position.x);
}

juce::String Canvas::getTooltipAt (juce::Point<int> position)
{
    const auto hit = hitTest (position.toFloat());
    const auto titled = [this, &hit] (const juce::String& text)
    {
        // The track's title goes on a line of its own above the hint, and is left out when the hit
        // has no clip or the title is empty.
        const auto* track = hit.clip >= 0 ? trackOfBlock (hit.clip) : nullptr;
        return track != nullptr && track->title.isNotEmpty() ? track->title + "\n" + text : text;
    };
    switch (hit.kind)
    {
        case Hit::Ruler: return "Click to play from here";
        case Hit::TransitionHandle: return "Drag to change the transition length";
        case Hit::Clip:
            return titled (hit.index == 0 ? juce::String ("Double-click to show stem lanes")
                                          : utf8 ("Drag to move where this track comes in \xc2\xb7 double-click for stem lanes"));
        case Hit::Transition: return titled ("Click to edit this transition");
        case Hit::Lane:
        {
            // Stem lanes come before automation lanes, so a lane index below the number of stems
            // is a stem lane.
            const auto isStem =
                hit.index >= 0 && hit.index < (int) stemLanes.size() && hit.lane < (int) stemLanes[(size_t) hit.index].size();
            return "Click or drag to draw " + laneName (hit.index, hit.lane).toLowerCase() + (isStem ? " levels" : " automation") +
                   utf8 (" \xc2\xb7 drag a dot to move it \xc2\xb7 ") + "Alt+" +
                   utf8 ("click a dot to delete it \xc2\xb7 right-click to clear \xc2\xb7 hold ") + "Ctrl" + " to place between beats";
        }
        case Hit::GridLine:
        {
            const auto* track = trackOfBlock (hit.index);
            // Bar indices count from 0, so index 3 reads "Bar 4.". The reset hint is added when
            // the track has a detected beat, which the double-click needs.
            return (hit.barIndex == 0 ? juce::String ("The track's first downbeat. ") : "Bar " + juce::String (hit.barIndex + 1) + ". ") +
                   "Drag to move the beat grid (snaps to the nearest beat in the audio; hold " + "Ctrl" + " to place it freely)" +
                   (track != nullptr && track->detectedFirstBeat.has_value() ? utf8 (" \xc2\xb7 double-click to reset it")
                                                                             : juce::String());
        }
        default: return {};
    }
}

//==============================================================================
double Canvas::dotStep (bool fine) const
{
    const auto unit = fine ? 1.0 / 64 : 0.25;
    // The smallest multiple of the unit that is at least 16 px wide, in bars. At 20 px per bar, 16
    // px are 0.8 bars, or 3.2 quarters, so the step is 4 quarters, a whole bar; at 100 px it is
    // one quarter. The small subtraction stops a rounding error from pushing an exact multiple up
    // by one.
    const auto n = std::ceil (16.0 / controller.pixelsPerBar / unit - 1e-9);
    return unit * std::max (1.0, n);
}

// Draws on a working copy of the lane's points. The first call of a press picks up a dot or sets a
// new one, later calls move it or draw on, and the call with `commit` stores the result through
// setLanePoints.
void Canvas::drawDots (const juce::MouseEvent& e, bool commit)
{
    const auto clip = pressed.index, lane = pressed.lane;
    // `consumed` marks a press already dealt with by an Alt+click, whose remaining drags and
    // release must not draw.
    if (consumed || clip < 0 || clip >= (int) timeline.clips.size())
        return;
    const auto L = laneBounds (clip, lane);
    if (L.getWidth() <= 0 || L.getHeight() <= 0)
        return;

    const auto& c = timeline.clips[(size_t) clip];
    const auto ppb = controller.pixelsPerBar;
    const auto step = dotStep (e.mods.isCommandDown());
    const auto x = std::clamp ((e.position.x - blockBounds (clip).getX()) / ppb, 0.0, c.lengthBars);
    // Level 1 lies 3 px below the lane's top and level 0 another 28 px down, so 10 px below the
    // top is 0.75. dragStemDots uses the reverse of this and must change with it.
    const auto gain = std::clamp (1.0 - (e.position.y - L.getY() - 3) / 28.0, 0.0, 1.0);
    const auto off = c.firstBeatBar - c.startBar;
    // Steps are counted from the track's first beat, not from the clip's edge. With the beat at
    // 0.1, a step of 0.25 and x at 0.7, the dot goes to 0.6. The clamp can put a dot at the clip's
    // ends, off the grid.
    const auto s = std::clamp (off + step * std::round ((x - off) / step), 0.0, c.lengthBars);
    // Just under a step, so a neighbour exactly one step away lies outside it.
    const auto tolerance = step * 0.999;

    if (pendingPoints.has_value())
    {
        // A current point without lastX means an existing dot was picked up, which is moved. With
        // lastX set, the press began on an empty spot and the drag is a freehand stroke.
        if (currentPoint.has_value() && !lastX.has_value())
            tunelark::GainCurve::movePoint (*pendingPoints, *currentPoint, s, gain, tolerance);
        else if (lastX.has_value())
        {
            tunelark::GainCurve curve;
            curve.points = std::move (*pendingPoints);
            // On reaching a new step, the stroke replaces what lay between the last step and this
            // one, and goes on from here. Within the same step the current dot just follows the
            // pointer.
            if (s != *lastX)
            {
                currentPoint = curve.erasePointsBetween (*lastX, s, gain, tolerance);
                lastX = s;
            }
            else if (currentPoint.has_value())
                tunelark::GainCurve::movePoint (curve.points, *currentPoint, s, gain, tolerance);
            pendingPoints = std::move (curve.points);
        }
    }
    else if (!commit)
    {
        auto pts = lanePoints (clip, lane);
        std::optional<int> hit;
        double best = 1.0;
        for (size_t k = 0; k < pts.size(); ++k)
        {
            // Distances are scaled so that 1 is the edge of an ellipse reaching 7 px sideways and
            // 7/34 of the level range up and down. At 20 px per bar, a dot 0.2 bars away at the
            // same level gives 0.57 squared, about 0.33, a hit. The unsnapped x is used, so dots
            // off the current grid can be picked too.
            const auto dx = (pts[k].x - x) / (7.0 / ppb), dg = (pts[k].gain - gain) / (7.0 / 34.0);
            const auto E = dx * dx + dg * dg;
            // A dot right on the edge still counts, and of two equally near dots the earlier one
            // is kept.
            if (E <= best && (!hit.has_value() || E < best))
            {
                best = E;
                hit = (int) k;
            }
        }

        if (e.mods.isAltDown())
        {
            // Set even when no dot was hit, so that a missed Alt+click doesn't go on to draw. A
            // deletion is stored at once, without waiting for the release.
            consumed = true;
            if (hit.has_value())
            {
                pts.erase (pts.begin() + *hit);
                setLanePoints (clip, lane, std::move (pts));
            }
            return;
        }

        drawClip = clip;
        drawLane = lane;
        // The entry id and lane identity are kept beside the indices, so the release can tell
        // whether those indices still mean the same lane.
        drawEntry = idOf (c);
        drawKind = laneIdentity (clip, lane);
        if (hit.has_value())
        {
            currentPoint = hit;
            lastX.reset();
        }
        else
        {
            tunelark::GainCurve curve;
            curve.points = std::move (pts);
            currentPoint = curve.setPoint (s, gain, tolerance);
            lastX = s;
            pts = std::move (curve.points);
        }
        pendingPoints = std::move (pts);
    }

    if (!commit)
    {
        repaint (blockBounds (clip).getSmallestIntegerContainer().getIntersection (getLocalBounds()));
        return;
    }

    auto points = pendingPoints.has_value() ? std::move (*pendingPoints) : std::vector<tunelark::GainCurve::Point>();
    // Still true after the move above: that empties the vector, not the optional. The state is
    // then cleared before the checks, so a drawing that isn't stored leaves nothing for the next
    // press.
    const auto had = pendingPoints.has_value();
    pendingPoints.reset();
    currentPoint.reset();
    lastX.reset();
    // The mix may have changed under the drawing: store only into the same entry's same lane.
    if (!had || drawClip != clip || clipOfEntry (drawEntry) != clip || laneIdentity (clip, lane) != drawKind)
    {
        repaint();
        return;
    }
    setLanePoints (clip, lane, std::move (points));
}

void Canvas::setLanePoints (int clip, int lane, std::vector<tunelark::GainCurve::Point> points)
{
    auto* mix = controller.currentMix();
    if (mix == nullptr || clip < 0 || clip >= (int) timeline.clips.size())
        return;
    const auto entryId = idOf (timeline.clips[(size_t) clip]);
    const auto index = controller.entryIndex (mix->id, entryId);
    if (index < 0 || lane < 0 || lane >= laneCount (clip))
        return;

    // Points are brought into range here for all callers: positions not before the clip's start,
    // levels from 0 to 1.
    for (auto& p : points)
    {
        p.x = std::max (0.0, p.x);
        p.gain = std::clamp (p.gain, 0.0, 1.0);
    }

    auto& entry = mix->entries[(size_t) index];
    const auto& stems = stemLanes[(size_t) clip];
    if (lane < (int) stems.size())
    {
        auto curves = entry.stemAutomation;
        curves[stems[(size_t) lane]].points = std::move (points);
        copyNonEmptyLanes (entry, curves);
    }
    else
    {
        const auto v = autoLanes[(size_t) clip][(size_t) lane - stems.size()];
        // Reported when points are stored, not when a lane is emptied, and with the lane's name
        // alone. Numbers outside 1 to 5 are named "volume".
        if (!points.empty() && Analytics::isEnabled())
        {
            static const char* const names[]{ "volume", "pan", "filter", "echo", "reverb", "crush" };
            juce::NamedValueSet params;
            params.set ("lane", names[v >= 1 && v <= 5 ? v : 0]);
            Analytics::send ("automation_draw", params);
        }
        // The map is refilled from a copy without the empty curves, so deleting a lane's last dot
        // removes the lane's curve from the entry.
        auto curves = entry.automation;
        curves[v].points = std::move (points);
        entry.automation.clear();
        for (auto& [number, curve] : curves)
            if (!curve.points.empty())
                entry.automation.emplace (number, std::move (curve));
    }

    // The edited entry is selected and onChange called before commit(). entryId is a copy, so it
    // stays valid whatever the listeners rebuild.
    controller.selectedEntry = entryId;
    controller.selectedTransition = {};
    if (controller.onChange)
        controller.onChange();
    controller.commit();
}

// Draws through the real mouse handlers, so the result goes through the same snapping and storing
// as a user's stroke. Bars count from the clip's start and levels run from 0 to 1.
void Canvas::dragStemDots (int clip, int lane, double startBar, double startLevel, double endBar, double endLevel, juce::ModifierKeys mods)
{
    const auto L = laneBounds (clip, lane);
    if (L.getWidth() <= 0 || L.getHeight() <= 0)
        return;
    const auto& c = timeline.clips[(size_t) clip];
    const auto ppb = controller.pixelsPerBar;
    const auto at = [&] (double bar, double level)
    { return juce::Point<float> ((float) ((bar + c.startBar - timeline.originBar) * ppb), (float) (L.getY() + 3 + (1 - level) * 28)); };
    const auto p0 = at (startBar, startLevel), p1 = at (endBar, endLevel);
    mouseDown (eventAt (*this, p0, p0, mods, false));
    // Eight even moves make the stroke pass through places in between instead of jumping to its
    // end. Equal start and end points make it a plain click.
    if (p1 != p0)
        for (int k = 1; k <= 8; ++k)
            mouseDrag (eventAt (*this, p0 + (p1 - p0) * ((float) k / 8), p0, mods, true));
    mouseUp (eventAt (*this, p1, p0, mods, p1 != p0));
}

// Sends a press, one drag straight to the end point and a release there. When both points are
// equal the drag is left out, and the handlers see a click.
void simulateMouseDrag (juce::Component& component, juce::Point<float> from, juce::Point<float> to)
{
    component.mouseDown (eventAt (component, from, from, {}, false));
    if (to != from)
        component.mouseDrag (eventAt (component, to, from, {}, true));
    component.mouseUp (eventAt (component, to, from, {}, to != from));
}
