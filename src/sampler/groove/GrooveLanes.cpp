// The groove lanes' geometry, gestures, menus and drops; the drawing is in
// GrooveLanesPaint.cpp.
#include "sampler/groove/GrooveLanes.h"

#include "sampler/pages/TrackPicker.h"
#include "sampler/studio/SamplerStudio.h"

#include <cmath>

using namespace tunelark::sampler;

namespace
{
// Both the hit areas and the values set by dragging come from these, so a change moves them
// together. The pan bar ends at x = 144.
constexpr float volumeX = 10.0f, volumeWidth = 77.72f;
constexpr float panX = 101.12f, panWidth = 42.88f;

bool within (float v, float from, float to)
{
    // The upper edge is excluded, so a point on the border of two adjoining areas belongs to one
    // of them only.
    return v >= from && v < to;
}

int clipIndexAt (const GrooveTrack& track, int bar)
{
    // Returns an index so that callers can erase the clip as well as read it. Should clips
    // overlap, the first in the list wins.
    for (size_t i = 0; i < track.clips.size(); ++i)
        if (track.clips[i].bar <= bar && bar < track.clips[i].bar + track.clips[i].bars)
            return (int) i;
    return -1;
}

const Phrase* phraseWithId (const Groove& groove, const juce::String& id)
{
    for (const auto& p : groove.phrases)
        if (p.id == id)
            return &p;
    return nullptr;
}
} // namespace

GrooveScreen::Lanes::Lanes (SamplerStudio& s, GrooveScreen& owner) : studio (s), screen (owner)
{
    showMenu = [] (const juce::PopupMenu& menu, std::function<void (int)> chosen)
    {
        // Copied because showMenuAsync is not const. The call returns at once and the choice
        // arrives later through the callback.
        auto shown = menu;
        shown.showMenuAsync (juce::PopupMenu::Options(), std::move (chosen));
    };
}

GrooveScreen::Lanes::~Lanes() = default;

//==============================================================================
float GrooveScreen::Lanes::laneHeight() const
{
    const int n = (int) studio.groove.tracks.size();
    // Lanes share the height below the ruler, up to 86 pixels each: four lanes in 424 pixels would
    // get 100 and are held to 86. Counting at least one lane avoids a division by zero. A
    // component shorter than the ruler gives a negative height, which laneAt checks for.
    return std::min (((float) getHeight() - rulerHeight) / (float) std::max (n, 1), 86.0f);
}

float GrooveScreen::Lanes::barWidth() const
{
    return ((float) getWidth() - headerWidth) / (float) std::max (studio.groove.bars, 1);
}

// Gives -1 on the ruler or without lanes. Space below the last lane counts as that lane: with four
// lanes of 86, y = 420 works out as 4 and is limited to 3.
int GrooveScreen::Lanes::laneAt (float y) const
{
    const int n = (int) studio.groove.tracks.size();
    if (y < rulerHeight || n == 0)
        return -1;
    const float h = laneHeight();
    if (!(h > 0.0f))
        return -1;
    return std::min ((int) ((y - rulerHeight) / h), n - 1);
}

// Gives -1 only over the header. With 16 bars in 968 pixels a bar is 50 wide, so x = 318 is bar 3.
// Points beyond the right edge count as the last bar, so a drag that overshoots still has a
// target.
int GrooveScreen::Lanes::barAt (float x) const
{
    if (x < headerWidth)
        return -1;
    const float w = barWidth();
    const int last = std::max (studio.groove.bars, 1) - 1;
    if (!(w > 0.0f))
        return 0;
    return juce::jlimit (0, last, (int) ((x - headerWidth) / w));
}

juce::Rectangle<float> GrooveScreen::Lanes::volumeBarBounds (int lane) const
{
    // The bar sits at the foot of the lane, and its hit area begins 4 pixels higher: in an 86
    // pixel lane it runs from 66 to 80 below the lane's top.
    const float y = laneTop (lane) + std::max (std::max (laneHeight() - 4.0f, 0.0f) - 12.0f, 0.0f);
    return { volumeX, y - 4.0f, volumeWidth, 14.0f };
}

juce::Rectangle<float> GrooveScreen::Lanes::panBarBounds (int lane) const
{
    const float y = laneTop (lane) + std::max (std::max (laneHeight() - 4.0f, 0.0f) - 12.0f, 0.0f);
    return { panX, y - 4.0f, 144.0f - panX, 14.0f };
}

bool GrooveScreen::Lanes::secondRowLive (int lane) const
{
    // Low lanes have no room for the second row: at a height of 50 the volume bar's hit area would
    // start at 30, over the keys that mouseDown expects from 29 to 43.
    if (lane < 0 || lane >= (int) studio.groove.tracks.size() || laneHeight() < 62.0f)
        return false;
    return studio.groove.tracks[(size_t) lane].recording || lane == studio.armedTrack;
}

//==============================================================================
void GrooveScreen::Lanes::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const int lane = laneAt (p.y);
    if (lane < 0)
        return;
    const bool popup = e.mods.isPopupMenu();

    if (p.x < headerWidth)
    {
        dragMode = none;
        const float t = laneTop (lane);
        const bool keyRow = within (p.y, t + 8.0f, t + 25.0f);
        const bool secondRow = within (p.y, t + 29.0f, t + 43.0f) && secondRowLive (lane);
        const auto flip = [this, lane] (auto change) { studio.editTrack (lane, change); };

        // Keys and bars are tested before the pop-up case, so a right press on one of them works
        // it, and the track menu opens from the rest of the header.
        if (keyRow && within (p.x, 76.0f, 96.0f))
            arm (lane);
        else if (secondRow && within (p.x, 10.0f, 50.0f))
            flip ([] (GrooveTrack& track) { track.input = track.input == 1 ? 0 : 1; });
        else if (secondRow && within (p.x, 54.0f, 100.0f))
            flip ([] (GrooveTrack& track) { track.stereo = !track.stereo; });
        else if (secondRow && within (p.x, 104.0f, 134.0f))
            flip ([] (GrooveTrack& track) { track.monitor = !track.monitor; });
        else if (keyRow && within (p.x, 100.0f, 120.0f))
            flip ([] (GrooveTrack& track) { track.mute = !track.mute; });
        else if (keyRow && within (p.x, 124.0f, 144.0f))
            flip ([] (GrooveTrack& track) { track.solo = !track.solo; });
        else if (const auto v = volumeBarBounds (lane); within (p.x, v.getX(), v.getRight()) && within (p.y, v.getY(), v.getBottom()))
        {
            dragMode = volumeDrag;
            dragLane = lane;
            // Handling the press as a drag sets the volume at once, without waiting for movement.
            // The mode and lane must be set first, as mouseDrag reads them.
            mouseDrag (e);
        }
        else if (const auto pb = panBarBounds (lane); within (p.x, pb.getX(), pb.getRight()) && within (p.y, pb.getY(), pb.getBottom()))
        {
            dragMode = panDrag;
            dragLane = lane;
            mouseDrag (e);
        }
        else if (popup)
        {
            // The answer comes after this function has returned, when the component may be gone.
            // The safe pointer is then null and the choice is dropped.
            openMenu (trackMenu (lane), [safe = juce::Component::SafePointer<Lanes> (this), lane] (int result)
                      {
                          if (auto* self = safe.getComponent())
                              self->trackMenuChosen (result, lane);
                      });
        }
        return;
    }

    // Past the header barAt cannot return -1, so the bar is valid from here on.
    const int bar = barAt (p.x);
    const auto& track = studio.groove.tracks[(size_t) lane];
    const int index = clipIndexAt (track, bar);
    if (popup)
    {
        // The phrase is noted as the menu opens, so a relink applies to the phrase that was
        // clicked even if the lane changes meanwhile.
        const juce::String phraseId = index >= 0 ? track.clips[(size_t) index].phrase : juce::String();
        openMenu (clipMenu (lane, bar), [safe = juce::Component::SafePointer<Lanes> (this), lane, bar, phraseId] (int result)
                  {
                      if (auto* self = safe.getComponent())
                          self->clipMenuChosen (result, lane, bar, phraseId);
                  });
        return;
    }

    if (index >= 0)
    {
        // A copy, so the drag keeps the clip's values from the moment of the press even if the
        // lane's list changes.
        const auto clip = track.clips[(size_t) index];
        studio.selectedPhrase = clip.phrase;
        studio.selectedClipTrack = lane;
        // Stores the clip's first bar, not the pressed one. mouseUp compares against that first
        // bar when it decides whether the selection moves along.
        studio.selectedClipBar = clip.bar;
        movingClip = clip;
        moveFromLane = lane;
        dragMode = clipMove;
        screen.refresh();
    }
    else if (studio.selectedPhrase.isNotEmpty())
    {
        // A press on an empty cell places the selected phrase there.
        studio.placePhrase (lane, studio.selectedPhrase, bar);
    }
}

void GrooveScreen::Lanes::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.position;
    if ((dragMode == volumeDrag || dragMode == panDrag) && dragLane >= 0)
    {
        if (dragMode == volumeDrag)
        {
            // Maps the pointer to 0..1 along the bar: x = 48.86 is halfway, so 0.5. The lane is
            // the one pressed, so the drag goes on when the pointer strays into another.
            const double v = juce::jlimit (0.0, 1.0, (double) ((p.x - volumeX) / volumeWidth));
            studio.editTrack (dragLane, [v] (GrooveTrack& track) { track.volume = v; });
        }
        else
        {
            const double v = juce::jlimit (0.0, 1.0, (double) ((p.x - panX) / panWidth));
            // Stretches 0..1 to -1..1, so the middle of the bar, x = 122.56, gives a pan of 0.
            studio.editTrack (dragLane, [v] (GrooveTrack& track) { track.pan = 2.0 * v - 1.0; });
        }
    }
    else if (dragMode == clipMove)
    {
        // Only the drop preview changes during the drag; the document is left alone until mouseUp.
        dropLane = laneAt (p.y);
        dropBar = barAt (p.x);
        dropPhrase = movingClip.phrase;
        repaint();
    }
}

void GrooveScreen::Lanes::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // A release within about 4 pixels of the press counts as a click, so a slight tremble selects
    // the clip without moving it.
    if (dragMode == clipMove && juce::roundToInt (e.mouseDownPosition.getDistanceFrom (p)) > 4)
    {
        // The clip's first bar lands on the bar under the pointer, whichever of its bars was
        // grabbed.
        const int toLane = laneAt (p.y);
        const int toBar = barAt (p.x);
        auto& groove = studio.groove;
        const int lanes = (int) groove.tracks.size();
        if (toLane >= 0 && toBar >= 0 && moveFromLane >= 0 && moveFromLane < lanes && toLane < lanes
            && (toLane != moveFromLane || toBar != movingClip.bar))
        {
            // Looks the clip up again, since the lane may have changed during the drag. If it is
            // gone, nothing moves and no undo step is pushed.
            const int index = clipIndexAt (groove.tracks[(size_t) moveFromLane], movingClip.bar);
            if (index >= 0)
            {
                // Must come before the erase, the first change to the document.
                studio.pushGrooveUndo ({});
                auto& from = groove.tracks[(size_t) moveFromLane].clips;
                // Copied before the erase, which would leave a reference into the list invalid.
                // Erasing before placing also keeps a move within one lane from meeting the clip's
                // own old position.
                auto copy = from[(size_t) index];
                const int oldBar = copy.bar;
                from.erase (from.begin() + index);
                copy.bar = toBar;
                groove.placeClip (toLane, copy);
                // The selection follows only if it was on this clip; otherwise it stays where it
                // was.
                if (studio.selectedClipTrack == moveFromLane && studio.selectedClipBar == oldBar)
                {
                    studio.selectedClipTrack = toLane;
                    studio.selectedClipBar = juce::jlimit (0, std::max (groove.bars, 1) - 1, toBar);
                }
                // The move changes the groove directly, so the rebuild, the dirty flag and the
                // change message have to be done here.
                studio.rebuildArrangement();
                studio.dirty = true;
                studio.sendChangeMessage();
            }
        }
    }
    // Runs after any release, including volume and pan drags. movingClip and moveFromLane keep
    // their old values, which are read only while the mode is clipMove.
    dragMode = none;
    dragLane = -1;
    dropLane = dropBar = -1;
    repaint();
}

void GrooveScreen::Lanes::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int lane = laneAt (e.position.y);
    const int bar = barAt (e.position.x);
    if (lane < 0 || bar < 0)
        return;
    if (clipIndexAt (studio.groove.tracks[(size_t) lane], bar) >= 0)
        studio.removeClipAt (lane, bar);
}

//==============================================================================
void GrooveScreen::Lanes::arm (int lane)
{
    // Arming stays as it is while a take exists.
    if (studio.grooveTakeExists())
        return;
    const int n = (int) studio.groove.tracks.size();
    // Pressing the armed lane's key again disarms it, so at most one lane is armed.
    if (lane == studio.armedTrack || lane < 0 || lane >= n)
    {
        studio.armedTrack = -1;
    }
    else
    {
        studio.armedTrack = lane;
        // Arming asks for the microphone only when the lane monitors its input.
        if (studio.groove.tracks[(size_t) lane].monitor)
            studio.requireMicrophone();
    }
    // Comes after armedTrack is settled, so that monitoring is published for the new state.
    studio.publishMonitoring();
    studio.sendChangeMessage();
}

void GrooveScreen::Lanes::openMenu (const juce::PopupMenu& menu, std::function<void (int)> chosen)
{
    // With an empty showMenu no menu opens and the callback never runs.
    if (showMenu)
        showMenu (menu, std::move (chosen));
}

void GrooveScreen::Lanes::addBounceItems (juce::PopupMenu& menu, int lane) const
{
    const auto& tracks = studio.groove.tracks;
    int recordingLanes = 0;
    for (const auto& t : tracks)
        recordingLanes += t.recording ? 1 : 0;
    // Only lanes that aren't recording lanes count towards the limit of 8: ten lanes with three
    // recording leave seven, so a new one is offered.
    const bool newLaneFree = (int) tracks.size() - recordingLanes < 8;

    menu.addItem (100, "Bounce this track to a phrase");
    juce::PopupMenu onto;
    onto.addItem (101, "A new lane", newLaneFree);
    // Item ids carry the choice: 100s for this track, 200s for the mix, then 0 for a phrase, 1 for
    // a new lane and 10 + i for lane i. bounceChosen takes them apart, so both must change
    // together. Lane numbers up to 89 stay within their hundred.
    for (int i = 0; i < (int) tracks.size(); ++i)
        if (i != lane)
            onto.addItem (110 + i, tracks[(size_t) i].name);
    menu.addSubMenu ("Bounce this track onto", onto);

    menu.addItem (200, "Bounce the mix to a phrase");
    juce::PopupMenu mixOnto;
    mixOnto.addItem (201, "A new lane", newLaneFree);
    // The mix may go onto any lane, while a single track is not offered its own.
    for (int i = 0; i < (int) tracks.size(); ++i)
        mixOnto.addItem (210 + i, tracks[(size_t) i].name);
    menu.addSubMenu ("Bounce the mix onto", mixOnto);
}

juce::PopupMenu GrooveScreen::Lanes::clipMenu (int lane, int bar) const
{
    juce::PopupMenu menu;
    const Clip* clip = nullptr;
    if (lane >= 0 && lane < (int) studio.groove.tracks.size())
        if (const int index = clipIndexAt (studio.groove.tracks[(size_t) lane], bar); index >= 0)
            clip = &studio.groove.tracks[(size_t) lane].clips[(size_t) index];

    // Edit and Remove are greyed out on an empty cell, whereas relinking and undoing a layer are
    // left out unless they apply.
    menu.addItem (5, "Edit clip", clip != nullptr);
    menu.addItem (1, "Remove", clip != nullptr);
    if (clip != nullptr && studio.missingPhrases.count (clip->phrase) > 0)
        menu.addItem (3, juce::String::fromUTF8 ("Relink the missing file\xe2\x80\xa6"));
    if (clip != nullptr)
        if (const auto* phrase = phraseWithId (studio.groove, clip->phrase); phrase != nullptr && phrase->layers.size() >= 2)
            menu.addItem (4, "Undo the last layer");
    menu.addSeparator();
    addBounceItems (menu, lane);
    return menu;
}

juce::PopupMenu GrooveScreen::Lanes::trackMenu (int lane) const
{
    juce::PopupMenu menu;
    menu.addItem (2, "Clear this track");
    menu.addSeparator();
    addBounceItems (menu, lane);
    return menu;
}

void GrooveScreen::Lanes::bounceChosen (int result, int lane)
{
    // Id 213 means the mix (source -1) onto lane 3, since 13 - 10 = 3. Id 101 is this lane to a
    // new lane (-1), and 100 is this lane to a phrase (-2).
    const int source = result < 200 ? lane : -1;
    const int k = result % 100;
    const int target = k == 0 ? -2 : k == 1 ? -1 : k - 10;
    studio.bounce (source, target);
}

void GrooveScreen::Lanes::clipMenuChosen (int result, int lane, int bar, const juce::String& phraseId)
{
    // The bounce ids are shared with the track menu, so they are handled before the clip's own. A
    // dismissed menu gives 0 and ends in the default case.
    if (result >= 100 && result <= 299)
    {
        bounceChosen (result, lane);
        return;
    }
    switch (result)
    {
        case 1:
            studio.removeClipAt (lane, bar);
            break;
        case 3:
            screen.relink (phraseId);
            break;
        case 4:
            studio.undoLayer (lane, bar);
            break;
        case 5:
            // The lane and clip are checked again because the groove may have changed while the
            // menu was open.
            if (lane >= 0 && lane < (int) studio.groove.tracks.size())
                if (const int index = clipIndexAt (studio.groove.tracks[(size_t) lane], bar); index >= 0)
                {
                    studio.selectedClipTrack = lane;
                    studio.selectedClipBar = studio.groove.tracks[(size_t) lane].clips[(size_t) index].bar;
                    screen.refresh();
                }
            break;
        default:
            break;
    }
}

void GrooveScreen::Lanes::trackMenuChosen (int result, int lane)
{
    // Clearing goes through editTrack and removes the lane's clips, leaving its other settings as
    // they are.
    if (result == 2)
        studio.editTrack (lane, [] (GrooveTrack& track) { track.clips.clear(); });
    else if (result >= 100 && result <= 299)
        bounceChosen (result, lane);
}

//==============================================================================
bool GrooveScreen::Lanes::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (text.startsWith ("phrase:"))
        return true;
    juce::String id;
    std::optional<tunelark::StemKind> stem;
    return samplerui::parseTrackDrag (details.description, id, stem);
}

void GrooveScreen::Lanes::itemDragMove (const SourceDetails& details)
{
    const auto p = details.localPosition.toFloat();
    dropLane = laneAt (p.y);
    dropBar = barAt (p.x);
    const auto text = details.description.toString();
    // A dragged track has no phrase yet, so its preview carries an empty id.
    dropPhrase = text.contains ("phrase:") ? text.fromFirstOccurrenceOf ("phrase:", false, false) : juce::String();
    repaint();
}

void GrooveScreen::Lanes::itemDragExit (const SourceDetails&)
{
    dropLane = dropBar = -1;
    repaint();
}

void GrooveScreen::Lanes::itemDropped (const SourceDetails& details)
{
    const auto p = details.localPosition.toFloat();
    const int lane = laneAt (p.y);
    const int bar = barAt (p.x);
    // The preview is cleared before any early return, so it disappears even when the drop is
    // refused.
    dropLane = dropBar = -1;
    repaint();
    if (lane < 0 || bar < 0)
        return;

    const auto text = details.description.toString();
    if (text.startsWith ("phrase:"))
    {
        // Skips the seven characters of "phrase:" and leaves the id.
        studio.placePhrase (lane, text.substring (7), bar);
        return;
    }
    juce::String trackId;
    std::optional<tunelark::StemKind> stem;
    if (!samplerui::parseTrackDrag (details.description, trackId, stem))
        return;
    // Comparing the count before and after shows whether a phrase was added. Without the check, a
    // failed attempt would place whichever phrase happens to be last, or read from an empty list.
    const auto before = studio.groove.phrases.size();
    screen.makePhraseFromTrack (trackId, stem);
    if (studio.groove.phrases.size() > before)
        studio.placePhrase (lane, studio.groove.phrases.back().id, bar);
}
