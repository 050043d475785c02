/*
 * Hosts the canvas in a scrolling viewport, sizes it to the mix and keeps the playhead on it as a
 * child that scrolls along. The scale is read from the controller's pixelsPerBar; zoomAt changes
 * it and announces that through onChange. fitToMix rebuilds the canvas before anything else,
 * because its size and the playhead's place come from the new timeline. A playhead drag returns
 * through onDrag to seekToX, which seeks the controller and then moves the line. Dropped tracks
 * arrive as text and go to the controller as a list of ids.
 */
#include "mixeditor/MixTimelineView.h"

#include "mixeditor/MixEditorController.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
// Marks a drag as tracks: it is tested before a drop is accepted and removed before the ids are
// read.
const juce::String trackDragPrefix = "track:";
const juce::Colour playheadRed (0xffff291f);
} // namespace

//==============================================================================
MixTimelineView::Playhead::Playhead()
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setTooltip ("Drag to move through the mix");
}

void MixTimelineView::Playhead::drag (const juce::MouseEvent& e)
{
    // The x is taken relative to the canvas, since the playhead moves under the pointer and its
    // own coordinates would shift with every seek.
    if (onDrag)
        if (auto* canvas = getParentComponent())
            onDrag (e.getEventRelativeTo (canvas).position.x);
}

void MixTimelineView::Playhead::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    // A press seeks at once, without waiting for movement.
    drag (e);
}

void MixTimelineView::Playhead::mouseDrag (const juce::MouseEvent& e)
{
    drag (e);
}

void MixTimelineView::Playhead::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

void MixTimelineView::Playhead::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void MixTimelineView::Playhead::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

// Held or hovered, the line is wide with a knob; elsewhere in the mix it is thin with a soft edge;
// stopped at the start it is only faint.
void MixTimelineView::Playhead::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    if (dragging || isMouseOver())
    {
        g.setColour (playheadRed);
        g.fillRect (3.0f, 0.0f, 4.0f, h);
        g.fillEllipse (0.0f, 5.0f, 10.0f, 10.0f);
    }
    else if (!atStart)
    {
        g.setColour (playheadRed.withAlpha ((juce::uint8) 0x59));
        g.fillRect (2.0f, 0.0f, 6.0f, h);
        g.setColour (playheadRed);
        g.fillRect (4.0f, 0.0f, 2.0f, h);
    }
    else
    {
        g.setColour (playheadRed.withAlpha ((juce::uint8) 0x59));
        g.fillRect (4.0f, 0.0f, 2.0f, h);
    }
}

//==============================================================================
MixTimelineView::MixTimelineView (MixEditorController& c) : controller (c), canvas (c)
{
    // false means the viewport doesn't own the canvas, which is a member here and must not be
    // deleted twice.
    viewport.setViewedComponent (&canvas, false);
    viewport.setScrollBarsShown (true, true, false, false);
    viewport.setScrollBarThickness (9);
    // The canvas only reports the wish to zoom; holding the anchor still needs the viewport's
    // scroll position.
    canvas.onZoom = [this] (double factor, float anchorX) { zoomAt (factor, anchorX); };
    addAndMakeVisible (viewport);
    canvas.addAndMakeVisible (playhead);
    playhead.onDrag = [this] (float x) { seekToX (x); };
}

MixTimelineView::~MixTimelineView()
{
    // Members are destroyed in reverse order, the canvas before the viewport, so the viewport lets
    // go of it first.
    viewport.setViewedComponent (nullptr, false);
}

void MixTimelineView::resized()
{
    viewport.setBounds (12, 12, juce::jmax (0, getWidth() - 24), juce::jmax (0, getHeight() - 38));
    controller.viewWidth = viewport.getMaximumVisibleWidth();
    fitToMix();
}

void MixTimelineView::fitToMix()
{
    canvas.rebuild();
    const auto ppb = controller.pixelsPerBar;
    // A mix from origin -4 that sounds until bar 120 needs 120 + 4 + 8 = 132 bars, or 1320 px at
    // 10 px per bar.
    const auto neededWidth = (int) std::ceil ((canvas.lastSoundingBar() - canvas.timeline.originBar + 8) * ppb);
    const auto neededHeight = (int) (canvas.rowHeights[0] + 24 + canvas.rowHeights[1] + 12);
    canvas.setBounds (canvas.getX(), canvas.getY(), juce::jmax (viewport.getMaximumVisibleWidth(), neededWidth),
                      juce::jmax (viewport.getMaximumVisibleHeight(), neededHeight));
    canvas.repaint();
    // Forgets the last position, as the early return in updatePlayhead could otherwise leave the
    // line at its old place.
    lastPlayheadX = -1;
    updatePlayhead();
}

void MixTimelineView::updatePlayhead()
{
    const auto seconds = controller.playheadSeconds();
    const auto bar = canvas.timeline.barAtTime (seconds);
    const auto x = juce::roundToInt ((float) ((bar - canvas.timeline.originBar) * controller.pixelsPerBar));
    // Compares whole pixels, so frequent calls cost no repaint until the line really moves; the
    // height is checked because the canvas can grow.
    if (x == lastPlayheadX && playhead.getHeight() == canvas.getHeight())
        return;

    lastPlayheadX = x;
    playhead.atStart = !controller.playing && seconds <= 0;
    playhead.setBounds (x - 4, 0, 10, canvas.getHeight());
    playhead.repaint();
}

void MixTimelineView::seekToX (float x)
{
    const auto& t = canvas.timeline;
    // The reverse of updatePlayhead: x 250 at 10 px per bar with origin -4 is bar 21. The inner
    // maximum keeps the upper bound from falling below the lower one, which std::clamp requires.
    const auto bar = std::clamp (x / controller.pixelsPerBar + t.originBar, t.originBar, std::max (t.originBar, canvas.lastSoundingBar()));
    controller.seek (t.timeAtBar (bar));
    updatePlayhead();
}

void MixTimelineView::zoomAt (double factor, float anchorX)
{
    const auto old = controller.pixelsPerBar;
    const auto zoom = juce::jlimit (MixEditorController::minZoom, MixEditorController::maxZoom, factor * old);
    if (std::abs (zoom - old) < 1e-9)
        return;

    // The anchor's distance from the visible left edge, read before the zoom changes anything.
    const auto inner = anchorX - (float) viewport.getViewPositionX();
    controller.pixelsPerBar = zoom;
    // Runs before scrolling, because the viewport holds its position within the canvas's current
    // size and so depends on the canvas having been resized.
    if (controller.onChange)
        controller.onChange();
    // Going from 10 to 20 px per bar with anchorX 500 and the view at 300, inner is 200 and the
    // new position 800. The anchor is now at 1000, still 200 px into the view.
    const auto x = juce::roundToInt (zoom * anchorX / old - inner);
    viewport.setViewPosition (juce::jmax (0, x), viewport.getViewPositionY());
}

void MixTimelineView::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, 16.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 16.0f);
}

void MixTimelineView::paintOverChildren (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (dropHover)
    {
        g.setColour (Theme::deckB);
        g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, w - 3), juce::jmax (0.0f, h - 3), 22.0f, 3.0f);
    }

    // The invitation needs a current mix that has no entries; with no mix at all it stays away.
    if (!controller.library.mixes.empty())
        if (const auto* mix = controller.currentMix(); mix != nullptr && mix->entries.empty())
        {
            Theme::drawIcon (g, Theme::Icon::plus, { (w - 34) / 2, (h - 70) / 2 + 2, 34, 34 }, Theme::deckB, 2.2f);
            g.setColour (Theme::textSoft);
            g.setFont (Theme::font (14.0f, 0));
            g.drawText ("Add tracks from the browser below, or drag them here", juce::Rectangle<float> (0, (h - 70) / 2 + 38, w, 32),
                        juce::Justification::centred, true);
        }

    // As many whole tips as the width holds, rather than one cut in the middle.
    g.setColour (Theme::textFaint);
    const auto hintFont = Theme::font (11.0f, 0);
    g.setFont (hintFont);
    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    const juce::StringArray tips{ "Space plays", "click a track for its stem levels", "double-click it, then draw on a stem lane",
                                  "click a transition to edit curves", "drag to move or resize" };
    juce::String hint;
    for (const auto& tip : tips)
    {
        const auto longer = hint.isEmpty() ? tip : hint + dot + tip;
        // Stops at the first tip that doesn't fit, so later, shorter ones aren't tried. If even
        // the first is too wide, nothing is shown.
        if (hintFont.getStringWidthFloat (longer) > w - 36)
            break;
        hint = longer;
    }
    g.drawText (hint, juce::Rectangle<float> (18, h - 28, w - 36, 14), juce::Justification::bottomRight, true);
}

bool MixTimelineView::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (trackDragPrefix);
}

void MixTimelineView::itemDragEnter (const SourceDetails&)
{
    dropHover = true;
    repaint();
}

void MixTimelineView::itemDragMove (const SourceDetails&) {}

void MixTimelineView::itemDragExit (const SourceDetails&)
{
    dropHover = false;
    repaint();
}

void MixTimelineView::itemDropped (const SourceDetails& details)
{
    dropHover = false;
    repaint();

    // Every piece between commas is passed on, empty ones too: addTracks skips what names no track.
    const auto text = details.description.toString().fromFirstOccurrenceOf (trackDragPrefix, false, false);
    juce::StringArray ids;
    for (int start = 0;;)
    {
        // "a,,b" gives "a", an empty piece and "b"; text without a comma is one piece.
        const auto comma = text.indexOfChar (start, ',');
        ids.add (text.substring (start, comma < 0 ? text.length() : comma));
        if (comma < 0)
            break;
        start = comma + 1;
    }
    controller.addTracks (ids);
}
