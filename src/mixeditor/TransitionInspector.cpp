/*
 * Shows one transition of the current mix and writes the user's changes back to it.
 * designatedIndex picks the entry the transition leaves, refresh copies its values into the
 * controls, and editTransition applies a control's change to the mix and commits it. The
 * follow-tempo switch is the exception: it sets a value of the mix itself. stemKinds ties the
 * curve rows to stems and is shared by refresh, the layout, painting and the curve callbacks.
 * paint relies on shownIndex from the last refresh and on the areas from the last resized, so both
 * must have run first.
 */
#include "mixeditor/TransitionInspector.h"

#include "library/Library.h"
#include "library/MusicalKey.h"
#include "mix/TempoMatch.h"
#include "mixeditor/MixEditorController.h"
#include "mixeditor/MixLanes.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The order is the order of the rows, and a row's position is also the index of its pair of curve
// editors.
const std::vector<tunelark::StemKind> fourStems{ tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                                                 tunelark::StemKind::other };
// Guitar and piano sit before other, so row 3 is other in the list of four but guitar here.
const std::vector<tunelark::StemKind> sixStems{ tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                                                tunelark::StemKind::guitar, tunelark::StemKind::piano, tunelark::StemKind::other };
} // namespace

TransitionInspector::TransitionInspector (MixEditorController& c)
    : controller (c), resetLink ("Reset", juce::Colour (0xff8cc9f2), 11.0f), stemKinds (fourStems)
{
    tempoModeSwitch.items = { "Ramp", "Instant", "Hold" };
    followTempoToggle.setButtonText ("Follow each track's own tempo");
    followTempoToggle.setTooltip ("Off: the whole mix plays at the master BPM. On: the tempo glides between tracks during transitions "
                                  "using the mode above.");

    for (int p = 0; p < 6; ++p)
    {
        auto button = std::make_unique<PadButton>();
        button->caption = transitionPresetLabel (p);
        button->colour = juce::Colour (0xffe53935);
        button->textHeight = 10.5f;
        button->toggleStyle = true;
        // Picking a preset builds a new spec that carries over only the tempo mode, so curves
        // drawn by hand are given up. The mode is read from the old spec before the assignment
        // replaces it.
        button->onClick = [this, p]
        { editTransition ([p] (tunelark::TransitionSpec& s) { s = tunelark::TransitionSpec (p, std::nullopt, s.tempoMode); }); };
        addAndMakeVisible (*button);
        presetButtons.push_back (std::move (button));
    }

    addAndMakeVisible (lengthBox);
    lengthBox.onChange = [this]
    {
        // Item ids are the bar counts themselves. JUCE uses 0 for no selection, which must not be
        // stored as a length.
        const auto id = lengthBox.getSelectedId();
        if (id > 0)
            editTransition ([id] (tunelark::TransitionSpec& s) { s.bars = id; });
    };
    addAndMakeVisible (tempoModeSwitch);
    tempoModeSwitch.onChange = [this] (int m) { editTransition ([m] (tunelark::TransitionSpec& s) { s.tempoMode = m; }); };
    addAndMakeVisible (followTempoToggle);
    followTempoToggle.onClick = [this]
    {
        // Following the tempo belongs to the whole mix, so this goes round editTransition and
        // needs no designated transition.
        if (auto* mix = controller.currentMix())
        {
            mix->followTempo = followTempoToggle.getToggleState();
            controller.commit();
        }
    };
    addAndMakeVisible (resetLink);
    resetLink.onClick = [this]
    {
        editTransition (
            [] (tunelark::TransitionSpec& s)
            {
                // Puts the preset's curves back into both maps. Length and tempo mode aren't
                // touched, unlike when a preset button is pressed.
                tunelark::applyTransitionPreset (s.preset, s.outgoing, s.incoming);
                s.isCustom = false;
            });
    };

    // Six pairs are made once, enough for the longer stem list. refresh hides the pairs that a
    // four-stem transition leaves over.
    for (int i = 0; i < 6; ++i)
    {
        auto out = std::make_unique<CurveEditor> (juce::Colour (0xffff713b));
        auto in = std::make_unique<CurveEditor> (juce::Colour (0xff40d77a));
        const auto curveEdit = [this, i] (bool outgoing)
        {
            return [this, i, outgoing] (const tunelark::GainCurve& curve)
            {
                if (i >= (int) stemKinds.size())
                    return;
                // Looked up at the time of the edit, not when the callback is made, because the
                // same row can change its stem. With a fixed kind, row 3 would go on writing other
                // after a switch to six stems.
                const auto kind = stemKinds[(size_t) i];
                // The edit runs before editTransition returns, so capturing the local kind and
                // curve by reference holds.
                editTransition (
                    [&] (tunelark::TransitionSpec& s)
                    {
                        (outgoing ? s.outgoing : s.incoming)[kind] = tunelark::GainCurve::sanitised (curve.points);
                        s.isCustom = true;
                    });
            };
        };
        out->onChange = curveEdit (true);
        in->onChange = curveEdit (false);
        addAndMakeVisible (*out);
        addAndMakeVisible (*in);
        outgoingEditors.push_back (std::move (out));
        incomingEditors.push_back (std::move (in));
    }

    // Comes last, as it touches the buttons and editors created above.
    refresh();
}

// Gives the index of the entry the shown transition leaves, or -1. Any index returned has an entry
// after it, and refresh counts on that when it reads shownIndex + 1. With nothing selected the
// first transition is shown. A selected id that is gone or belongs to the last entry gives -1, not
// the first transition: with three entries, index 2 fails as 2 + 1 isn't below 3.
int TransitionInspector::designatedIndex()
{
    const auto* mix = controller.currentMix();
    if (mix == nullptr || mix->entries.empty())
        return -1;
    const auto n = (int) mix->entries.size();
    if (controller.selectedTransition.isNotEmpty())
    {
        const auto i = controller.entryIndex (mix->id, controller.selectedTransition);
        return i >= 0 && i + 1 < n ? i : -1;
    }
    return n >= 2 ? 0 : -1;
}

void TransitionInspector::editTransition (const std::function<void (tunelark::TransitionSpec&)>& edit)
{
    auto* mix = controller.currentMix();
    // Worked out anew rather than taken from shownIndex, so the edit goes to the transition
    // designated now, even if the mix has changed since the last refresh.
    const auto i = designatedIndex();
    if (mix == nullptr || i < 0)
        return;
    edit (mix->entries[(size_t) i].transition);
    controller.commit();
}

// Guitar and piano without an entry of their own borrow the curve of other, so a four-stem spec
// still fills six rows. An entry that exists but has no points doesn't borrow; it shows as full
// level.
tunelark::GainCurve TransitionInspector::shownCurve (const tunelark::StemCurves& curves, tunelark::StemKind kind)
{
    auto found = curves.find (kind);
    if (found == curves.end() && (kind == tunelark::StemKind::guitar || kind == tunelark::StemKind::piano))
        found = curves.find (tunelark::StemKind::other);
    if (found != curves.end() && !found->second.points.empty())
        return found->second;
    // The mix plays a stem without a curve at full level, so that is what it shows.
    tunelark::GainCurve full;
    full.points = { { 0.0, 1.0 }, { 1.0, 1.0 } };
    return full;
}

juce::String TransitionInspector::tempoText (double outgoingBpm, double incomingBpm, bool& withinRange)
{
    const auto m = tunelark::tempoMatch (incomingBpm, outgoingBpm, 16.0);
    // The rate becomes a signed percentage: 1.04 reads "+4.0%" and 0.96 reads "-4.0%". The plus is
    // added by hand, and left out when the rounded text already starts with a minus.
    const auto p = (m.rate - 1) * 100;
    withinRange = m.withinRange;
    const auto percent = juce::String (p, 1);
    return juce::String (outgoingBpm, 1) + utf8 (" \xe2\x86\x92 ") + juce::String (incomingBpm, 1) + utf8 (" BPM \xc2\xb7 incoming ") +
           (p >= 0 && !percent.startsWithChar ('-') ? "+" : "") + percent + "%" + (m.halfOrDouble ? " (half/double time)" : "");
}

// Three answers: a match, a clash, or nothing when either key can't be read. paint leaves the
// whole key row blank in the last case.
std::optional<bool> TransitionInspector::keysMatch (const juce::String& outgoingKey, const juce::String& incomingKey)
{
    const auto a = tunelark::keyFromCamelot (outgoingKey.toStdString()), b = tunelark::keyFromCamelot (incomingKey.toStdString());
    if (!a.has_value() || !b.has_value())
        return std::nullopt;
    return tunelark::keysCompatible (a->pitchClass, a->minor, b->pitchClass, b->minor);
}

void TransitionInspector::refresh()
{
    shownIndex = designatedIndex();
    const auto shown = shownIndex >= 0;
    // Sets every child alike, so it must come before the lines below that hide the reset link and
    // the spare curve editors again.
    for (auto* child : getChildren())
        child->setVisible (shown);
    if (!shown)
    {
        repaint();
        return;
    }

    // Not null here, since a shownIndex of 0 or more was found in this same mix.
    const auto* mix = controller.currentMix();
    const auto& e = mix->entries[(size_t) shownIndex];
    const auto& next = mix->entries[(size_t) shownIndex + 1];
    const auto& s = e.transition;

    for (int p = 0; p < 6; ++p)
    {
        presetButtons[(size_t) p]->on = p == s.preset;
        presetButtons[(size_t) p]->repaint();
    }

    // Refilled without notification. Otherwise showing a value would call onChange, which edits
    // and commits the mix.
    lengthBox.clear (juce::dontSendNotification);
    bool listed = false;
    for (auto bars : { 1, 2, 4, 8, 16, 32 })
    {
        lengthBox.addItem (juce::String (bars) + " bars", bars);
        listed = listed || bars == s.bars;
    }
    // A length outside the usual ones gets an item of its own: 12 bars adds "12 bars" with id 12.
    // Without it the box couldn't select the stored value. 0 is left out because it can't be an
    // item id.
    if (!listed && s.bars != 0)
        lengthBox.addItem (juce::String (s.bars) + " bars", s.bars);
    lengthBox.setSelectedId (s.bars, juce::dontSendNotification);

    tempoModeSwitch.selected = s.tempoMode;
    tempoModeSwitch.repaint();
    followTempoToggle.setToggleState (mix->followTempo, juce::dontSendNotification);
    resetLink.setVisible (s.isCustom);

    // More than four stems on either side is enough for six rows, so the richer track's guitar and
    // piano curves can be edited too.
    const auto six = controller.stemsOfEntry (mix->id, e.id).size() > 4 || controller.stemsOfEntry (mix->id, next.id).size() > 4;
    const auto& kinds = six ? sixStems : fourStems;
    if (kinds != stemKinds)
    {
        stemKinds = kinds;
        // Row height and number depend on the stem list, so the layout is redone, but only when
        // the list really changes.
        resized();
    }

    for (size_t i = 0; i < 6; ++i)
    {
        const auto visible = i < stemKinds.size();
        outgoingEditors[i]->setVisible (visible);
        incomingEditors[i]->setVisible (visible);
        if (!visible)
            continue;
        const auto kind = stemKinds[i];
        // A drag under way keeps its own state through a refresh.
        if (!outgoingEditors[i]->dragCurve.has_value())
        {
            outgoingEditors[i]->curve = shownCurve (s.outgoing, kind);
            outgoingEditors[i]->repaint();
        }
        if (!incomingEditors[i]->dragCurve.has_value())
        {
            incomingEditors[i]->curve = shownCurve (s.incoming, kind);
            incomingEditors[i]->repaint();
        }
    }
    repaint();
}

void TransitionInspector::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto w = juce::jmax (W - 28, 0);
    auto y = 14, left = juce::jmax (H - 28, 0);
    // Cuts the next strip off the top and shortens it when space runs out. At a height of 100
    // there are 72 px: the first strip gets 26, the second 46 of its 54, and later ones have zero
    // height.
    const auto take = [&] (int amount)
    {
        const auto t = juce::jmin (amount, left);
        juce::Rectangle<int> r (14, y, w, t);
        y += t;
        left -= t;
        return r;
    };

    take (26);
    tracksArea = take (54);
    take (10);
    const auto grid = y;
    // Three columns with two gaps of 2 px. With w = 252, b is 82 and the columns start at 14, 98
    // and 182.
    const auto b = (w - 4) / 3;
    for (int i = 0; i < 6; ++i)
        presetButtons[(size_t) i]->setBounds (14 + (b + 2) * (i % 3), grid + 74 * (i / 3), b, 72);
    // The button grid is placed from its own start, not through take, so its room is claimed here:
    // two rows of 72 and a gap of 2 make 146, plus 8 px before the length caption.
    take (154);
    lengthCaptionArea = take (14);
    take (6);
    const auto lengthStrip = take (28);
    lengthBox.setBounds (14, lengthStrip.getY(), 112, lengthStrip.getHeight());
    take (12);
    tempoCaptionArea = take (14);
    take (6);
    const auto modeStrip = take (30);
    tempoModeSwitch.setBounds (14, modeStrip.getY(), juce::jmin (w, 236), modeStrip.getHeight());
    take (6);
    const auto followStrip = take (17);
    followTempoToggle.setBounds (11, followStrip.getY(), w, followStrip.getHeight());
    take (4);
    tempoTextArea = take (30);
    take (4);
    keyRowArea = take (22);
    take (12);
    curvesCaptionArea = take (26);
    // Ends flush with the right edge of the content: with w = 252 it runs from 230 to 266, which
    // is 14 + 252.
    resetLink.setBounds (w - 22, curvesCaptionArea.getY() + (curvesCaptionArea.getHeight() - 16) / 2, 36, 16);
    take (6);

    const auto six = stemKinds.size() > 4;
    const auto rowHeight = six ? 28 : 38, rowGap = six ? 4 : 5;
    const auto L = juce::jmin (w, 40);
    const auto g1 = juce::jmin (w - L, 4);
    // Halves what the label and the gaps leave. With w = 252 both editors get 101 px; with 253 the
    // odd pixel goes to the incoming one through rest.
    const auto F = juce::jmin ((w - L - g1 - 6) / 2, w - L - g1);
    const auto g2 = juce::jmin (w - L - g1 - F, 6);
    const auto rest = w - L - g1 - F - g2;
    for (size_t i = 0; i < 6; ++i)
    {
        if (i < stemKinds.size())
        {
            const auto row = take (rowHeight);
            stemLabelAreas[i] = { 14, row.getY(), L, row.getHeight() };
            outgoingEditors[i]->setBounds (14 + L + g1, row.getY(), F, row.getHeight());
            incomingEditors[i]->setBounds (14 + L + g1 + F + g2, row.getY(), rest, row.getHeight());
            take (rowGap);
        }
        else
            stemLabelAreas[i] = {};
    }
    hintArea = take (32);
}

int TransitionInspector::preferredHeight() const
{
    // The fixed rows of resized, top to the curves' caption, then a row per stem and the hint.
    const auto six = stemKinds.size() > 4;
    // These are the amounts taken in resized, so a change there has to be made here as well. They
    // add up to 481. With margins, rows and hint that makes 713 for four stems and 733 for six, so
    // the height wanted changes with the stem list.
    const int fixed = 26 + 54 + 10 + 154 + 14 + 6 + 28 + 12 + 14 + 6 + 30 + 6 + 17 + 4 + 30 + 4 + 22 + 12 + 26 + 6;
    return 28 + fixed + (int) juce::jmin ((size_t) 6, stemKinds.size()) * ((six ? 28 : 38) + (six ? 4 : 5)) + 32;
}

void TransitionInspector::paint (juce::Graphics& g)
{
    const auto W = getWidth(), H = getHeight();
    const auto w = (float) juce::jmax (W - 28, 0), h = (float) juce::jmax (H - 28, 0);
    Theme::setPanelRadius (*this, 16.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 16.0f);
    Theme::drawCaption (g, "Transition", { 14.0f, 14.0f, w, juce::jmin (h, 14.0f) }, juce::Justification::centredLeft, Theme::text, 11.0f);

    const auto* mix = controller.currentMix();
    // shownIndex dates from the last refresh and the mix may have become shorter since, so it is
    // checked again before entries are read.
    if (mix == nullptr || shownIndex < 0 || shownIndex + 1 >= (int) mix->entries.size())
    {
        g.setColour (Theme::textFaint);
        g.setFont (Theme::font (13.0f, 0));
        g.drawFittedText ("Add at least two tracks to edit a transition.",
                          juce::Rectangle<float> (14, 42, w, juce::jmin (juce::jmax (h - 14, 0.0f), 40.0f)).toNearestInt(),
                          juce::Justification::topLeft, 3);
        return;
    }

    const auto& e = mix->entries[(size_t) shownIndex];
    const auto& library = std::as_const (controller.library);
    const auto* a = library.findTrack (e.track);
    const auto* b = library.findTrack (mix->entries[(size_t) shownIndex + 1].track);
    const auto& s = e.transition;

    // Three bands of 18 px: outgoing title, arrow, incoming title. The title colours are those of
    // the matching curve editors.
    const auto tracks = tracksArea.toFloat();
    g.setFont (Theme::font (15.0f, 2));
    g.setColour (juce::Colour (0xffff713b));
    tunelark::drawText (g, a != nullptr ? a->title : utf8 ("\xe2\x80\x94"), tracks.withHeight (18), juce::Justification::centredLeft, true);
    Theme::drawIcon (g, Theme::Icon::arrowDown, { tracks.getX() + 1, tracks.getY() + 19, 12, 16 }, Theme::textFaint, 1.6f);
    g.setColour (juce::Colour (0xff40d77a));
    tunelark::drawText (g, b != nullptr ? b->title : utf8 ("\xe2\x80\x94"), tracks.withTrimmedTop (36).withHeight (18),
                        juce::Justification::centredLeft, true);

    Theme::drawCaption (g, "Length", lengthCaptionArea.toFloat(), juce::Justification::centredLeft, Theme::textSoft, 9.0f);
    Theme::drawCaption (g, "Tempo", tempoCaptionArea.toFloat(), juce::Justification::centredLeft, Theme::textSoft, 9.0f);

    if (a != nullptr && b != nullptr && a->bpm.has_value() && b->bpm.has_value())
    {
        bool within = true;
        const auto text = tempoText (*a->bpm, *b->bpm, within);
        g.setColour (within ? Theme::textSoft : Theme::warning);
        g.setFont (Theme::font (12.0f, 0));
        g.drawFittedText (text, tempoTextArea, juce::Justification::centredLeft, 2);
    }

    // Holds a value only if both tracks are found and both keys can be read. The test is on the
    // optional itself, so a clash still enters the block and is drawn as one.
    if (const auto match = a != nullptr && b != nullptr ? keysMatch (a->key, b->key) : std::nullopt)
    {
        auto row = keyRowArea.toFloat();
        // The row is used up from the left: what drawKeyBadge returns decides where the arrow and
        // then the verdict go. Each cut is limited to the width left, so a narrow row runs out
        // instead of going negative.
        const auto first = Theme::drawKeyBadge (g, a->key, row, juce::Justification::centredLeft);
        row.removeFromLeft (juce::jmin (row.getWidth(), first + 6));
        const auto slot = row.removeFromLeft (juce::jmin (row.getWidth(), 16.0f));
        Theme::drawIcon (g, Theme::Icon::arrowRight, juce::Rectangle<float> (16, 16).withCentre (slot.getCentre()), Theme::textSoft, 1.6f);
        row.removeFromLeft (juce::jmin (row.getWidth(), 6.0f));
        const auto second = Theme::drawKeyBadge (g, b->key, row, juce::Justification::centredLeft);
        row.removeFromLeft (juce::jmin (row.getWidth(), second + 8));
        g.setColour (*match ? Theme::success : Theme::warning);
        g.setFont (Theme::font (12.0f, 4));
        g.drawText (*match ? "Harmonic match" : "Key clash", row, juce::Justification::centredLeft, true);
    }

    const auto curves = curvesCaptionArea.toFloat();
    const auto c = curves.getHeight();
    Theme::drawCaption (g, utf8 ("Stem curves \xc2\xb7"), curves.withHeight (c / 2), juce::Justification::centredLeft, Theme::textSoft,
                        9.0f);
    Theme::drawCaption (g, "Out / in", curves.withTrimmedTop (c / 2), juce::Justification::centredLeft, Theme::textSoft, 9.0f);
    if (s.isCustom)
    {
        const auto caption = utf8 ("STEM CURVES \xc2\xb7");
        // Measures the caption drawn above to place the badge 10 px after it, adding letter
        // spacing of 0.13 times the font size, 1.17 px, for each of the 13 characters. Text, size
        // and spacing have to change together with that caption, or the badge drifts.
        const auto captionWidth = Theme::font (9.0f, 4).getStringWidthFloat (caption) + 0.13f * 9.0f * (float) caption.length();
        const juce::Rectangle<float> badge (curves.getX() + captionWidth + 10, curves.getY() + c / 2 - 6.5f, 52, 13);
        g.setColour (Theme::warning);
        g.fillRoundedRectangle (badge, 6.5f);
        g.setColour (juce::Colour (0xbf000000));
        g.setFont (Theme::font (8.0f, 5));
        g.drawText ("CUSTOM", badge, juce::Justification::centred, false);
    }

    // The limit of 6 keeps the index inside the label areas, whatever the length of the stem list.
    for (size_t i = 0; i < stemKinds.size() && i < 6; ++i)
    {
        g.setColour (stemColour (stemKinds[i]));
        g.setFont (Theme::font (11.0f, 4));
        g.drawText (stemLabel ((int) stemKinds[i]), stemLabelAreas[i], juce::Justification::centredLeft, true);
    }

    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (11.0f, 0));
    g.drawFittedText (utf8 ("Drag points \xc2\xb7 double-click to add \xc2\xb7 Alt+click to delete"), hintArea,
                      juce::Justification::topLeft, 2);
}
