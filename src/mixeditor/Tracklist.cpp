/*
 * Draws the mix as a scrolling strip of rows, one per entry, and turns mouse gestures on it into
 * selections, moves and removals. Painting, tooltips and hit tests share the 72 px row step and,
 * for the text, the left edge from textLeft. A press stores pressedRow, a drag adds dragging and
 * dropSlot, and the release acts on them and clears all three. Moves and removals change the
 * controller's mix in place and end in commit, while a plain selection just calls onChange. A
 * transition is known by the id of the entry it leaves.
 */
#include "mixeditor/Tracklist.h"

#include "library/ArtworkCache.h"
#include "library/MusicalKey.h"
#include "mix/TempoMatch.h"
#include "mixeditor/MixEditorController.h"
#include "mixeditor/MixLanes.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
// The escaped bytes in the literals below are UTF-8. juce::String's plain const char* constructor
// expects ASCII, so such text has to come through here.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

// The false leaves ownership with this class: rows is a member, so the viewport must not delete
// it. Scrolling is vertical only.
Tracklist::Tracklist (MixEditorController& c) : controller (c), rows (c)
{
    viewport.setViewedComponent (&rows, false);
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);
}

Tracklist::~Tracklist()
{
    // rows is declared after viewport and so is destroyed before it. Detaching it first keeps the
    // viewport from holding a component that is already gone.
    viewport.setViewedComponent (nullptr, false);
}

void Tracklist::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, 16.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 16.0f);
    Theme::drawCaption (
        g, "Tracklist",
        { 14.0f, 12.0f, (float) juce::jmax (getWidth() - 28, 0), (float) juce::jmin (juce::jmax (getHeight() - 24, 0), 16) },
        juce::Justification::centredLeft, Theme::text, 11.0f);
}

// Also fits the strip to the number of entries, so it has to run again after entries are added or
// removed, not just when the column changes size.
void Tracklist::resized()
{
    viewport.setBounds (10, 36, juce::jmax (getWidth() - 20, 0), juce::jmax (getHeight() - 48, 0));
    const auto* mix = controller.currentMix();
    const auto n = mix != nullptr ? (int) mix->entries.size() : 0;
    // Keeping the strip's own x and y preserves the scroll position. Three entries give 204 px:
    // the last row starts at 144 and ends at 196, which leaves 8 px below it. The repaint is
    // needed because setBounds with unchanged bounds draws nothing new, though the entries may
    // differ.
    rows.setBounds (rows.getX(), rows.getY(), viewport.getMaximumVisibleWidth(), n > 0 ? 72 * n - 12 : 0);
    rows.repaint();
}

//==============================================================================
Tracklist::Rows::Rows (MixEditorController& c) : controller (c) {}

// Both results matter to paint: it draws the cover only when this is more than 24. Tooltip and
// title must use the same value, or the check for cut text would measure the wrong box.
int Tracklist::Rows::textLeft (int width)
{
    return width < 240 ? 24 : 74;
}

juce::String Tracklist::Rows::getTooltipAt (juce::Point<int> position)
{
    const auto hint =
        utf8 ("Click the transition to edit it, click a track for its stem levels \xc2\xb7 drag to reorder \xc2\xb7 right-click to remove");
    const auto* mix = controller.currentMix();
    // Integer division rounds towards zero, so y = -5 would land in row 0 without this test.
    if (mix == nullptr || position.y < 0)
        return hint;
    const auto row = position.y / 72;
    const auto J = 72 * row;
    const auto x0 = textLeft (getWidth());
    if (row >= (int) mix->entries.size() || position.y < J + 6 || position.y >= J + 38 || position.x < x0)
        return hint;
    // The two lines as paint draws them, each in its box.
    const auto& entry = mix->entries[(size_t) row];
    const auto* track = std::as_const (controller.library).findTrack (entry.track);
    const auto title = track != nullptr ? track->title : juce::String ("Missing");
    const auto second = subtitle (entry, track);
    // Must equal the width and fonts paint uses for the two lines, since showsWhole judges by them
    // whether the text is cut.
    const auto width = (float) (getWidth() - 48 - x0);
    if (tunelark::showsWhole (title, Theme::font (14.0f, 2), width) && tunelark::showsWhole (second, Theme::font (12.0f, 0), width))
        return hint;
    return title + (second.isNotEmpty() ? "\n" + second : juce::String());
}

juce::String Tracklist::Rows::subtitle (const tunelark::MixEntry& entry, const tunelark::Track* track)
{
    juce::String text;
    if (track != nullptr)
        text = (track->bpm.has_value() ? juce::String (*track->bpm, 1) : utf8 ("\xe2\x80\x94")) + " BPM";
    if (entry.cueIn.has_value() || entry.cueOut.has_value())
    {
        // Cues count bars from 0 and the text counts from 1, with the out cue as the end of the
        // last bar played. A cueIn of 8 and a cueOut of 24 read "bars 9-24". A missing cueIn gives
        // 1, a missing cueOut "end".
        const auto first = entry.cueIn.has_value() ? (juce::int64) std::floor (*entry.cueIn) + 1 : 1;
        const auto last = entry.cueOut.has_value() ? juce::String ((juce::int64) std::floor (*entry.cueOut)) : juce::String ("end");
        text += utf8 (" \xc2\xb7 bars ") + juce::String (first) + "-" + last;
    }
    return text;
}

bool Tracklist::Rows::compatible (const tunelark::Track* outgoing, const tunelark::Track* incoming)
{
    if (outgoing == nullptr || incoming == nullptr)
        return true;
    // Starts at true, and a check can only take that away. A key or tempo unknown on either side
    // skips its check, so two tracks without data count as compatible.
    auto ok = true;
    const auto a = outgoing->camelotKey(), b = incoming->camelotKey();
    if (a.has_value() && b.has_value())
        ok = tunelark::keysCompatible (a->pitchClass, a->minor, b->pitchClass, b->minor);
    if (outgoing->bpm.has_value() && incoming->bpm.has_value())
        ok = ok && tunelark::tempoMatch (*incoming->bpm, *outgoing->bpm, 16.0).withinRange;
    return ok;
}

void Tracklist::Rows::mouseDown (const juce::MouseEvent& e)
{
    const auto* mix = controller.currentMix();
    if (mix == nullptr)
        return;
    const auto n = (int) mix->entries.size();
    // A position above the strip gives -1 instead of being rounded into row 0. Space below the
    // last row is ruled out by the test against n.
    const auto row = e.position.y >= 0 ? (int) (e.position.y / 72) : -1;
    pressedRow = row >= 0 && row < n ? row : -1;
    dragging = false;
    if (pressedRow < 0)
        return;

    if (e.mods.isPopupMenu())
    {
        const auto at = juce::Desktop::getMousePosition();
        rowMenu (pressedRow).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 0, 0 }));
        // The menu opens asynchronously and the button's release still reaches mouseUp. With no
        // pressed row left, that release neither selects nor moves anything.
        pressedRow = -1;
    }
}

juce::PopupMenu Tracklist::Rows::rowMenu (int row)
{
    juce::PopupMenu menu;
    const auto* mix = controller.currentMix();
    if (mix == nullptr || row < 0 || row >= (int) mix->entries.size())
        return menu;
    // The menu can outlive this component and the order of rows can change while it is open. Hence
    // the safe pointer, and the id instead of the row number.
    juce::Component::SafePointer<Rows> safe (this);
    const auto entryId = mix->entries[(size_t) row].id;
    menu.addItem ("Remove from mix",
                  [safe, entryId]
                  {
                      if (safe != nullptr)
                          safe->removeEntry (entryId);
                  });
    return menu;
}

void Tracklist::Rows::mouseDrag (const juce::MouseEvent& e)
{
    const auto* mix = controller.currentMix();
    // Movement under 5 px still counts as a click, so a slightly shaky press selects and doesn't
    // reorder.
    if (mix == nullptr || pressedRow < 0 || e.getDistanceFromDragStart() < 5)
        return;
    dragging = true;
    // dropSlot numbers the gaps between rows, from 0 before the first to n after the last. Adding
    // half a row picks the nearest gap: y = 100 gives 136 / 72, slot 1, and y = 110 gives 146 /
    // 72, slot 2.
    dropSlot = juce::jlimit (0, (int) mix->entries.size(), (int) std::floor ((e.position.y + 36) / 72));
    repaint();
}

void Tracklist::Rows::mouseUp (const juce::MouseEvent& e)
{
    auto* mix = controller.currentMix();
    const auto c = pressedRow;
    if (mix != nullptr && c >= 0)
    {
        const auto n = (int) mix->entries.size();
        if (dragging)
        {
            // Clamped again because the mix is looked up afresh here and may have fewer entries
            // than during the drag.
            const auto d = juce::jlimit (0, n, dropSlot);
            // Slots c and c + 1 are the gaps on either side of the dragged row. Dropping there
            // changes nothing, so no commit is made.
            if (c < n && d != c && d != c + 1)
            {
                auto moving = mix->entries[(size_t) c];
                mix->entries.erase (mix->entries.begin() + c);
                // Erasing row c moves later rows up by one, so a slot beyond it drops by one. Row
                // 1 dropped in slot 3 goes in at index 2; row 3 dropped in slot 1 goes in at index
                // 1. The entry takes its own transition along.
                mix->entries.insert (mix->entries.begin() + (d > c ? d - 1 : d), std::move (moving));
                controller.commit();
            }
        }
        else if (!e.mods.isRightButtonDown() && c < n)
        {
            const auto& id = mix->entries[(size_t) c].id;
            const auto hasNext = c + 1 < n;
            // The lower part of a row, from just above the transition text at 49, belongs to the
            // transition. In row 2, y = 195 is 51 px down and selects the transition to row 3. The
            // last row has none, so a click there falls through to the track.
            if (e.position.y - 72.0f * (float) c > 45 && hasNext)
            {
                controller.selectedTransition = id;
                controller.selectedEntry = {};
            }
            else if (controller.selectedEntry != id)
            {
                controller.selectedEntry = id;
                controller.selectedTransition = {};
            }
            else
            {
                // A second click on the selected track moves on to the transition after it, or on
                // the last row clears both selections. In each branch at most one of the two ids
                // stays set.
                controller.selectedTransition = hasNext ? id : juce::String();
                controller.selectedEntry = {};
            }
            if (controller.onChange)
                controller.onChange();
        }
    }
    // Runs even without a mix or a pressed row, so no half-finished gesture carries over to the
    // next press.
    pressedRow = -1;
    dropSlot = -1;
    dragging = false;
    repaint();
}

// entryId is read again after the erase, so it must not refer to the id inside the entry being
// removed. The menu passes its own copy.
void Tracklist::Rows::removeEntry (const juce::String& entryId)
{
    auto* mix = controller.currentMix();
    if (mix == nullptr)
        return;
    mix->entries.erase (
        std::remove_if (mix->entries.begin(), mix->entries.end(), [&] (const tunelark::MixEntry& e) { return e.id == entryId; }),
        mix->entries.end());
    if (controller.selectedEntry == entryId)
        controller.selectedEntry = {};
    if (controller.selectedTransition == entryId)
        controller.selectedTransition = {};
    controller.expandedEntries.erase (entryId);
    controller.commit();
}

void Tracklist::Rows::paint (juce::Graphics& g)
{
    const auto* mix = controller.currentMix();
    if (mix == nullptr)
        return;
    const auto W = (float) getWidth();
    const auto n = (int) mix->entries.size();
    // A narrow list gives the covers' place to the titles, which read there.
    const auto x0 = (float) textLeft (getWidth());
    // Icon and text of the transition line share the width right of x0. At 300 px wide, x0 is 74,
    // the icon takes 14, the gap 6, and the text gets 206 px from x = 94.
    const auto s = juce::jmin (W - x0, 14.0f);
    const auto gap = juce::jmin (W - x0 - s, 6.0f);
    const auto textX = x0 + s + gap, textW = W - x0 - s - gap;
    const auto& library = std::as_const (controller.library);
    const juce::Colour red (0xffe53935);

    for (int i = 0; i < n; ++i)
    {
        const auto& entry = mix->entries[(size_t) i];
        const auto* track = library.findTrack (entry.track);
        const auto J = 72.0f * (float) i;
        const auto h = i + 1 < n ? 72.0f : 52.0f;

        const auto strong = entry.id == controller.selectedEntry || (dragging && pressedRow == i);
        if (strong || entry.id == controller.selectedTransition)
        {
            g.setGradientFill (juce::ColourGradient (red.withAlpha ((juce::uint8) (strong ? 0x6b : 0x2e)), 0, 0,
                                                     red.withAlpha ((juce::uint8) (strong ? 0x24 : 0x0f)), W, 0, false));
            // A selected or dragged track lights up its 52 px track part alone. A selected
            // transition gets a fainter fill over the whole 72 px, including its line below the
            // track.
            g.fillRoundedRectangle ({ 0, J, W, strong ? 52.0f : h }, 7.0f);
            if (strong)
            {
                g.setColour (red);
                g.fillRoundedRectangle ({ 0, J + 9, 3, 34 }, 1.5f);
            }
        }

        g.setColour (Theme::textDim);
        g.setFont (Theme::font (12.0f, 1));
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (2, J, 18, 52), juce::Justification::centred, false);

        if (x0 > 24)
        {
            auto* cache = ArtworkCache::getInstance();
            drawArtwork (g, { 24, J + 6, 40, 40 },
                         cache != nullptr ? cache->forTrack (track != nullptr ? track->id : juce::String()) : juce::Image());
        }

        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (14.0f, 2));
        tunelark::drawText (g, track != nullptr ? track->title : juce::String ("Missing"),
                            juce::Rectangle<float> (x0, J + 6, W - 48 - x0, 18), juce::Justification::centredLeft, true);

        g.setColour (Theme::textDim);
        g.setFont (Theme::font (12.0f, 0));
        tunelark::drawText (g, subtitle (entry, track), juce::Rectangle<float> (x0, J + 24, W - 48 - x0, 14),
                            juce::Justification::centredLeft, true);

        Theme::drawKeyBadge (g, track != nullptr ? track->key : juce::String(), { W - 50, J + 17, 44, 18 },
                             juce::Justification::centredRight);

        if (i + 1 < n)
        {
            const auto& next = mix->entries[(size_t) i + 1];
            int icon = Theme::Icon::arrowDown;
            juce::Colour colour = Theme::textFaint;
            juce::String text = "Carries straight on";
            // A joined next entry plays on without a transition, so preset and compatibility are
            // looked at only when it isn't joined.
            if (!next.joined)
            {
                text = transitionPresetLabel (entry.transition.preset);
                const auto ok = compatible (track, library.findTrack (next.track));
                icon = ok ? Theme::Icon::arrowDown : Theme::Icon::warning;
                colour = ok ? Theme::info : Theme::warning;
            }
            Theme::drawIcon (g, icon, { x0 + 1, J + 50, juce::jmax (s - 2, 0.0f), 14 }, colour, 1.8f);
            g.setColour (colour);
            g.setFont (Theme::font (11.0f, 4));
            g.drawText (text, juce::Rectangle<float> (textX, J + 49, textW, 16), juce::Justification::centredLeft, true);
            g.setColour (Theme::hairline);
            g.fillRect (juce::Rectangle<float> (0, J + 71.5f, W, 1));
        }
    }

    if (dragging && dropSlot >= 0)
    {
        g.setColour (red);
        g.fillRoundedRectangle ({ 4, dropSlot == 0 ? -1.0f : 72.0f * (float) dropSlot - 2, W - 8, 3 }, 1.5f);
    }
}
