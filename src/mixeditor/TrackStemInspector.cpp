/*
 * Shows and edits the stem levels of the mix entry selected in the controller. It keeps no pointer
 * to that entry: entry() looks it up afresh for the handlers, refresh() and paint(). Edits go from
 * a fader or pad, through a copy of the entry's gains, to applyGains(), which stores and commits
 * them; refresh() goes the other way and copies the entry's state into the controls. shownKinds,
 * set by refresh(), ties a slot number to a stem, and resized() fills the areas that paint() draws
 * into.
 */
#include "mixeditor/TrackStemInspector.h"

#include "app/AppState.h"
#include "library/ArtworkCache.h"
#include "mixeditor/MixEditorController.h"
#include "mixeditor/MixLanes.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
// juce::String's plain char constructor expects ASCII, so literals with escaped bytes above 127
// must come through here.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Gives the pads their first captions and colours; refresh() replaces them with those of
// shownKinds, and the click handlers don't read this table.
const tunelark::StemKind slotKinds[6]{ tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                                       tunelark::StemKind::guitar, tunelark::StemKind::piano, tunelark::StemKind::other };

// A stem missing from the map plays at full level, so an empty map means 100% throughout.
double gainOf (const std::map<tunelark::StemKind, double>& gains, tunelark::StemKind kind)
{
    const auto found = gains.find (kind);
    return found != gains.end() ? found->second : 1.0;
}
} // namespace

TrackStemInspector::TrackStemInspector (MixEditorController& c)
    : controller (c), shownKinds (tunelark::stemKindsFor (4)), resetButton ("Reset all to 100%", juce::Colour (0xff8cc9f2), 11.0f),
      clearDotsButton ("Clear all dots", juce::Colour (0xff8cc9f2), 11.0f),
      splitButton ("Split stems", Theme::Icon::quarters, juce::Colour (0xffebebeb))
{
    closeButton.setTooltip ("Back to the transition");
    splitButton.setTooltip ("Separate the stems (vocals, drums, bass and other, plus guitar and piano with 6 stems) so these levels apply");
    addAndMakeVisible (closeButton);

    // Six slots are built once and reused for different stem sets. The handlers capture the slot
    // number rather than a stem, because refresh() can put another stem behind the same slot.
    for (int s = 0; s < 6; ++s)
    {
        auto& fader = faders[s];
        fader.hasDefault = true;
        fader.defaultValue = 1.0;
        fader.setTooltip (utf8 ("Drag to set this stem's level for the whole track \xc2\xb7 double-click to reset"));
        fader.onChange = [this, s] (double v)
        {
            auto* e = entry();
            if (e == nullptr || s >= (int) shownKinds.size())
                return;
            // Works on a copy of the whole map, so the levels of the other stems survive the
            // change.
            auto gains = e->stemGains;
            gains[shownKinds[(size_t) s]] = v;
            applyGains (gains);
        };
        // Added hidden; refresh() shows as many slots as the entry has stems.
        addChildComponent (fader);

        auto pad = std::make_unique<PadButton>();
        pad->caption = stemLabel ((int) slotKinds[s]);
        pad->colour = stemColour (slotKinds[s]);
        pad->onClick = [this, s]
        {
            auto* e = entry();
            if (e == nullptr || s >= (int) shownKinds.size())
                return;
            auto gains = e->stemGains;
            const auto kind = shownKinds[(size_t) s];
            // A stem without a stored gain counts as sounding, so its first tap mutes it. The
            // level before muting isn't remembered: 0.4 goes to 0, and the next tap gives 1.0.
            const auto found = gains.find (kind);
            // A tap mutes a sounding stem and brings a muted one back to full level.
            gains[kind] = found != gains.end() && found->second <= 0.001 ? 1.0 : 0.0;
            applyGains (gains);
        };
        addChildComponent (*pad);
        pads.push_back (std::move (pad));
    }

    addAndMakeVisible (resetButton);
    addChildComponent (clearDotsButton);
    addChildComponent (splitButton);

    // Resets by storing an empty map, which gainOf() reads as full level, rather than by writing
    // 1.0 for the stems.
    resetButton.onClick = [this] { applyGains ({}); };
    clearDotsButton.onClick = [this]
    {
        if (auto* e = entry())
        {
            copyNonEmptyLanes (*e, {});
            controller.commit();
        }
    };
    splitButton.onClick = [this]
    {
        if (auto* e = entry())
            controller.app.stems.split (juce::StringArray (e->track), controller.app.stems.stemCount(), false);
    };
    closeButton.onClick = [this]
    {
        // Both selections are cleared before onChange runs, so whoever listens sees the final
        // state. Nothing is committed, as the entry itself hasn't changed.
        controller.selectedEntry = {};
        controller.selectedTransition = {};
        if (controller.onChange)
            controller.onChange();
    };
}

// Null when there is no current mix or the selected entry isn't in it. The pointer leads into the
// mix's entries vector, so use it at once and don't hold it over anything that may add or remove
// entries.
tunelark::MixEntry* TrackStemInspector::entry()
{
    auto* mix = controller.currentMix();
    if (mix == nullptr)
        return nullptr;
    const auto i = controller.entryIndex (mix->id, controller.selectedEntry);
    return i >= 0 ? &mix->entries[(size_t) i] : nullptr;
}

void TrackStemInspector::applyGains (std::map<tunelark::StemKind, double> gains)
{
    // Clamps to 0..1 and rounds to whole percents: 0.4567 becomes 46 / 100 = 0.46, and 1.3 becomes
    // 1.0. The map came in by value, so this alters no stored gains until the entry is found
    // below.
    for (auto& [kind, v] : gains)
        v = std::round (juce::jlimit (0.0, 1.0, v) * 100) / 100;
    if (auto* e = entry())
    {
        e->stemGains = std::move (gains);
        controller.commit();
    }
}

// Copies the entry's state into the controls and lays out again only when the stem set or a
// button's visibility has changed. Without an entry the controls keep their last state and the
// panel is just repainted.
void TrackStemInspector::refresh()
{
    auto* e = entry();
    if (e == nullptr)
    {
        repaint();
        return;
    }
    // Not null here, since entry() has just found its entry through the same mix.
    const auto* mix = controller.currentMix();
    const auto kinds = controller.stemsOfEntry (mix->id, e->id);
    // Must be compared before shownKinds is overwritten, or a switch between four and six stems
    // would keep the old column widths.
    const auto changed = kinds != shownKinds;
    shownKinds = kinds;

    for (size_t s = 0; s < 6; ++s)
    {
        const auto visible = s < shownKinds.size();
        faders[s].setVisible (visible);
        pads[s]->setVisible (visible);
        if (visible)
        {
            pads[s]->caption = stemLabel ((int) shownKinds[s]);
            pads[s]->colour = stemColour (shownKinds[s]);
        }
    }
    if (changed)
        resized();

    auto belowFull = false;
    // Relies on shownKinds holding at most six kinds, the number of faders and pads.
    for (size_t s = 0; s < shownKinds.size(); ++s)
    {
        const auto g = gainOf (e->stemGains, shownKinds[s]);
        const auto v = juce::jlimit (0.0, 1.0, g);
        if (faders[s].value != v)
        {
            // Written straight to the field, so onChange isn't called and a refresh doesn't turn
            // into an edit and a commit.
            faders[s].value = v;
            faders[s].repaint();
        }
        // Uses the same 0.001 limit as the pad's tap. Gains stored by applyGains() come in steps
        // of 0.01, so 0.01 still lights the pad and 0.99 is enough to offer the reset.
        pads[s]->on = g > 0.001;
        pads[s]->repaint();
        belowFull = belowFull || g < 0.999;
    }

    // A curve that exists but has no points doesn't count as drawn.
    auto dots = false;
    for (const auto& [kind, curve] : e->stemAutomation)
        dots = dots || !curve.points.empty();
    if (belowFull != resetButton.isVisible() || dots != clearDotsButton.isVisible())
    {
        // Visibility has to be set before resized(), which reserves a row for the reset button
        // only while it is visible.
        resetButton.setVisible (belowFull);
        clearDotsButton.setVisible (dots);
        resized();
    }

    const auto* track = std::as_const (controller.library).findTrack (e->track);
    // Not offered while the track is splitting or waiting its turn, as both have the status
    // splitting, nor once the stems are ready.
    const auto offerSplit =
        track != nullptr && (track->stemStatus == tunelark::StemStatus::notSplit || track->stemStatus == tunelark::StemStatus::failed);
    if (offerSplit != splitButton.isVisible())
    {
        splitButton.setVisible (offerSplit);
        resized();
    }
    // Needed even if no control changed, because paint() takes the status text and the dot counts
    // directly from the track and the entry.
    repaint();
}

void TrackStemInspector::resized()
{
    const auto W = juce::jmax (getWidth() - 28, 0);
    auto rest = juce::jmax (getHeight() - 28, 0);
    auto y = 14;
    // Hands out rows from the top and returns the top and height of each. When space runs out the
    // heights shrink to 0 instead of passing the bottom margin: at a panel height of 50, rest is
    // 22, so take (28) gives 22 and later rows get 0.
    const auto take = [&] (int n)
    {
        const auto t = juce::jmin (rest, n);
        rest -= t;
        const auto top = y;
        y += t;
        return std::make_pair (top, t);
    };

    closeButton.setBounds (W - 4, 12, 18, 18);
    take (28);
    auto [a1y, a1h] = take (40);
    areas[0] = { 14, a1y, W, a1h };
    take (10);
    // The taller row makes room for the split button at its bottom edge, so refresh() must lay out
    // again when that button appears or goes.
    auto [a2y, a2h] = take (splitButton.isVisible() ? 76 : 46);
    areas[1] = { 14, a2y, W, a2h };
    if (splitButton.isVisible())
        splitButton.setBounds (14, a2y + a2h - 28, splitButton.getIdealWidth(), 28);
    take (6);
    auto [a3y, a3h] = take (16);
    areas[2] = { 14, a3y, W, a3h };
    take (6);

    const auto n = (int) shownKinds.size();
    const auto g = n < 5 ? 12 : 6;
    // Shares the width after the gaps are taken off: W = 252 with 4 stems gives (252 - 36) / 4 =
    // 54, with 6 stems (252 - 30) / 6 = 37. The check on n avoids a division by zero.
    const auto fw = n > 0 ? (W - (n - 1) * g) / n : 0;
    // Only the top is used from here, so faders and pads keep their full height even where take()
    // had less left to give.
    const auto faderTop = take (130).first;
    for (int s = 0; s < 6; ++s)
        faders[s].setBounds (14 + s * (fw + g), faderTop, fw, 130);
    take (6);
    const auto padTop = take (58).first;
    // Pads are 3 pixels wider than their fader on both sides, which keeps the two centred. With
    // the gap of 6 neighbouring pads just touch.
    for (int s = 0; s < 6; ++s)
        pads[(size_t) s]->setBounds (11 + s * (fw + g), padTop, fw + 6, 58);
    take (10);
    auto [a4y, a4h] = take (44);
    areas[3] = { 14, a4y, W, a4h };
    // While the button is hidden its 22 pixels go unused and the rows below move up.
    if (resetButton.isVisible())
    {
        take (4);
        auto [ry, rh] = take (18);
        resetButton.setBounds (14, ry, 140, rh);
    }
    take (16);
    auto [a5y, a5h] = take (14);
    areas[4] = { 14, a5y, W, a5h };
    take (6);
    auto [a6y, a6h] = take (44);
    areas[5] = { 14, a6y, W, a6h };
    take (4);
    auto [a7y, a7h] = take (16);
    areas[6] = { 14, a7y, W, a7h };
    take (4);
    auto [cy, ch] = take (18);
    clearDotsButton.setBounds (14, cy, 110, ch);
}

void TrackStemInspector::paint (juce::Graphics& g)
{
    const auto H = juce::jmax (getHeight() - 28, 0);
    Theme::setPanelRadius (*this, 16.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 16.0f);
    Theme::drawCaption (g, "Track stems", { 14.0f, 14.0f, (float) juce::jmax (getWidth() - 28, 0), (float) juce::jmin (H, 14) },
                        juce::Justification::centredLeft, Theme::text, 11.0f);

    const auto* e = entry();
    // The entry may name a track the library doesn't have. Then the artwork, names and status are
    // left out, but the levels below are still drawn.
    const auto* track = e != nullptr ? std::as_const (controller.library).findTrack (e->track) : nullptr;
    if (track != nullptr)
    {
        const auto a = areas[0].toFloat();
        const auto side = juce::jmin (a.getWidth(), 40.0f);
        // The cover keeps its size of 40 and is centred on its slot: in an area 30 wide it starts
        // 5 pixels to the left of it.
        const juce::Rectangle<float> art (a.getX() + (side - 40) / 2, a.getY() + (a.getHeight() - 40) / 2, 40, 40);
        auto* cache = ArtworkCache::getInstance();
        // Without a cache the image is invalid, which leads to the same gradient and icon as a
        // track without artwork.
        const auto image = cache != nullptr ? cache->forTrack (track->id) : juce::Image();
        if (image.isValid())
            drawArtwork (g, art, image);
        else
        {
            g.setGradientFill (juce::ColourGradient (Theme::deckB.withAlpha ((juce::uint8) 0x80), art.getTopLeft(),
                                                     Theme::info.withAlpha ((juce::uint8) 0x59), art.getBottomRight(), false));
            g.fillRoundedRectangle (art, 5.0f);
            Theme::drawIcon (g, Theme::Icon::libraryTab, { art.getX() + 11, art.getY() + 11, 18, 18 }, juce::Colour (0xccffffff), 1.6f);
        }

        // The gap beside the cover gives way before the text width turns negative: 252 wide leaves
        // a gap of 10 and 202 for text, 45 wide leaves a gap of 5 and no text.
        const auto tx = a.getX() + side + juce::jmin (a.getWidth() - side, 10.0f);
        const auto tw = a.getRight() - tx, m = a.getHeight() / 2;
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (15.0f, 2));
        // Title and artist meet at the middle of the row, the title resting on it and the artist
        // hanging 2 pixels below it. In a row of 40 both get 18.
        tunelark::drawText (g, track->title, juce::Rectangle<float> (tx, a.getY() + 2, tw, juce::jmax (m - 2, 0.0f)),
                            juce::Justification::bottomLeft, true);
        g.setColour (Theme::textFaint);
        g.setFont (Theme::font (11.0f, 0));
        tunelark::drawText (g, track->artist, juce::Rectangle<float> (tx, a.getY() + m + 2, tw, juce::jmax (a.getHeight() - m - 2, 0.0f)),
                            juce::Justification::topLeft, true);

        const auto status = statusText();
        if (status.isNotEmpty())
        {
            auto area = areas[1];
            // Keeps the text clear of the button: 28 for the button and 6 of space, so a row of 76
            // leaves 42.
            if (splitButton.isVisible())
                area.setHeight (juce::jmax (area.getHeight() - 34, 0));
            g.setColour (Theme::warning);
            g.setFont (Theme::font (12.0f, 0));
            g.drawFittedText (status, area, juce::Justification::topLeft, 3);
        }
    }

    if (e != nullptr)
    {
        g.setColour (Theme::textSoft);
        g.setFont (Theme::font (11.0f, 0));
        // Reads the fader rather than the stored gain, so the number agrees with the position
        // shown. Its column comes from the fader's bounds and its row from areas[2].
        for (size_t s = 0; s < shownKinds.size() && s < 6; ++s)
            g.drawText (juce::String (juce::roundToInt (faders[s].value * 100)),
                        juce::Rectangle<int> (faders[s].getX(), areas[2].getY(), faders[s].getWidth(), areas[2].getHeight()),
                        juce::Justification::centred, false);
    }

    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (11.0f, 0));
    g.drawFittedText ("Levels apply to the whole track and combine with the transition curves. Double-click a fader to reset it; tap a "
                      "pad to mute.",
                      areas[3], juce::Justification::topLeft, 4);
    Theme::drawCaption (g, "Drawn levels", areas[4].toFloat(), juce::Justification::centredLeft, Theme::textSoft, 9.0f);
    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (11.0f, 0));
    g.drawFittedText ("Double-click the track on the timeline to open its stem lanes, then click or drag on a lane to draw dots. The mix "
                      "follows the line through them; before the first dot the stem plays at full level.",
                      areas[5], juce::Justification::topLeft, 4);

    if (e != nullptr)
    {
        juce::StringArray items;
        // Follows the order of shownKinds and skips curves of stems that aren't shown, although
        // refresh() does count those for the clear button. Two stems A and B with 3 and 5 points
        // give "A 3 · B 5 dots".
        for (const auto kind : shownKinds)
            if (const auto found = e->stemAutomation.find (kind); found != e->stemAutomation.end() && !found->second.points.empty())
                items.add (stemLabel ((int) kind) + " " + juce::String ((int) found->second.points.size()));
        if (!items.isEmpty())
        {
            g.setColour (Theme::textSoft);
            g.setFont (Theme::font (12.0f, 0));
            g.drawText (items.joinIntoString (utf8 (" \xc2\xb7 ")) + " dots", areas[6], juce::Justification::centredLeft, true);
        }
    }
}

// Empty when there is nothing to explain, that is without a track or with its stems ready; paint()
// then draws no status.
juce::String TrackStemInspector::statusText()
{
    const auto* e = entry();
    const auto* track = e != nullptr ? std::as_const (controller.library).findTrack (e->track) : nullptr;
    if (track == nullptr || track->stemStatus == tunelark::StemStatus::ready)
        return {};
    // Several tracks can have the status splitting, but only the one the splitter is working on
    // shows a percentage, so 0.42 reads 42%. The others are reported as queued.
    if (track->stemStatus == tunelark::StemStatus::splitting)
        return controller.app.stems.currentTrackId() == track->id
                   ? utf8 ("Splitting stems\xe2\x80\xa6 ") + juce::String (juce::roundToInt (track->stemProgress * 100)) +
                         "%. Until then it plays its full mix at the average level."
                   : juce::String ("Queued for splitting. Until then it plays its full mix at the average level.");
    // Reached by the remaining states, so a failed split shows the same request as a track that
    // was never split.
    return utf8 ("Split this track\xe2\x80\x99s stems to hear these levels. Until then it plays its full mix at the average level.");
}

void TrackStemInspector::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    juce::Path x;
    x.startNewSubPath (4.5f, 4.5f);
    // The cross is inset by 4.5, so at 18 by 18 it runs from 4.5 to 13.5. Below a size of 9 jmax
    // collapses the strokes instead of letting them run backwards.
    x.lineTo (juce::jmax (4.5f, w - 4.5f), juce::jmax (4.5f, h - 4.5f));
    x.startNewSubPath (juce::jmax (4.5f, w - 4.5f), 4.5f);
    x.lineTo (4.5f, juce::jmax (4.5f, h - 4.5f));
    g.setColour (highlighted ? juce::Colours::white : Theme::textFaint);
    g.strokePath (x, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
