/*
 * Brings the controls of the pads screen in line with the studio's state and handles clicks on the
 * bank keys. refresh() works from the bank keys down to the selected pad, the pages and the
 * transport values, passing them to small show helpers that touch a control only on a difference.
 * It assigns nothing in the kit itself, so a value clamped for a knob leaves the pad as it was.
 * bankKeyClicked() goes the other way: it changes the studio and the engine's bank masks, then
 * sends a change message. Both clamp the bank index to the banks the kit holds and return early
 * when there are none.
 */
#include "sampler/pads/PadsScreen.h"

#include "app/AppState.h"
#include "sampler/instruments/InstrumentEngines.h"
#include "sampler/pads/PadGrid.h"
#include "sampler/pages/ArpPage.h"
#include "sampler/pages/BusPage.h"
#include "sampler/pages/FxRackPanel.h"
#include "sampler/pages/InstrumentPage.h"
#include "sampler/pages/ModPage.h"
#include "sampler/pages/PerformPage.h"
#include "sampler/pages/ShapePage.h"
#include "sampler/pages/SongPage.h"
#include "sampler/pages/StepDetailRow.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

using tunelark::sampler::Kit;
using tunelark::sampler::Pad;

namespace
{
constexpr int overviewPoints = 400;
// Positions in laneChoice of the two lanes that show the target button; autoLane alone also brings
// the Rec auto and Overdub keys.
constexpr int knobsLane = 10;
constexpr int autoLane = 11;

// Each setter below changes and repaints a control only when the value it
// shows differs, and never runs the control's action.
void show (PadButton& key, bool on)
{
    if (key.on != on)
    {
        key.on = on;
        key.repaint();
    }
}

void show (samplerui::Choice& choice, int index)
{
    if (choice.selected != index)
        choice.setSelected (index);
}

void show (Knob& knob, double value)
{
    // Exact comparison is enough here, since the number stored is the very one compared next time.
    if (knob.value != value)
    {
        knob.value = value;
        knob.repaint();
    }
}

void show (samplerui::ValueBox& box, double value)
{
    // Scaled values carry rounding: 0.07 * 100 is 7.000000000000001 in double arithmetic, which
    // must not count as a change.
    if (std::abs (box.value - value) >= 1e-9)
        box.setValue (value);
}

void show (ChromeButton& button, const juce::String& text)
{
    if (button.label != text || button.getButtonText() != text)
    {
        button.label = text;
        button.setButtonText (text);
        button.repaint();
    }
}

void showVisible (juce::Component& c, bool visible)
{
    if (c.isVisible() != visible)
        c.setVisible (visible);
}

bool hasSound (const Pad& pad)
{
    return pad.sample.isNotEmpty() || pad.instrument.has_value();
}

// A rack whose slots are all off doesn't count towards the limit of 16 that refresh() checks.
bool anySlotOn (const tunelark::sampler::FxRack& rack)
{
    return std::any_of (rack.slots.begin(), rack.slots.end(), [] (const auto& slot) { return slot.on; });
}

// 400 peaks of the loudest channel, each over its own stretch of at least one
// sample, scaled so the loudest is 1 (a silent sound stays all zeros).
std::vector<float> overviewOf (const juce::AudioBuffer<float>& audio)
{
    std::vector<float> points;
    const int n = audio.getNumSamples();
    // No samples give an empty vector, which stays distinct from the 400 zeros of a silent sound.
    if (n <= 0)
        return points;
    points.assign ((size_t) overviewPoints, 0.0f);
    if (audio.hasBeenCleared())
        return points;
    float loudest = 0.0f;
    for (int i = 0; i < overviewPoints; ++i)
    {
        // The product needs 64 bits: i * n passes the 32-bit limit from about 5.4 million samples,
        // some two minutes at 44.1 kHz.
        const int from = (int) ((std::int64_t) i * n / overviewPoints);
        // With fewer samples than points a stretch would be empty: for n = 100, point 1 runs from
        // 0 to 200 / 400 = 0 and is widened to end at 1, so neighbouring points share a sample.
        const int to = std::max ((int) ((std::int64_t) (i + 1) * n / overviewPoints), from + 1);
        float peak = 0.0f;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            peak = std::max (peak, audio.getMagnitude (ch, from, std::min (to, n) - from));
        points[(size_t) i] = peak;
        loudest = std::max (loudest, peak);
    }
    if (loudest > 0.0f)
        for (auto& p : points)
            p /= loudest;
    return points;
}

// Index 25 gives Z, and higher ones repeat it instead of running on into the characters after Z.
juce::String bankLetter (int index)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + std::min (index, 25)));
}
} // namespace

PadsScreen::BankKey::BankKey (const juce::String& letter, juce::Colour colour) : samplerui::Toggle (letter, colour) {}

void PadsScreen::BankKey::paintOverChildren (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Read once and kept, so the stored phase is the one this paint really drew.
    blinkShown = blinkOn();
    if (blinkShown)
    {
        g.setColour (Theme::red);
        // A 2 px line centred 1.5 px in covers 0.5 to 2.5 px, so the ring isn't cut off at the
        // edge of the key.
        g.drawRoundedRectangle (1.5f, 1.5f, std::max (0.0f, w - 3.0f), std::max (0.0f, h - 3.0f), 5.0f, 2.0f);
    }
    if (layered || lit)
    {
        // A 9 x 9 corner 3 px in from the top right, less 1.5 all round.
        const float cw = std::min (9.0f, w), ch = std::min (9.0f, h);
        // On a key 40 px wide the corner spans 28 to 37, so the dot starts at 40 - 1.5 - 9 = 29.5
        // and is 6 wide.
        const juce::Rectangle<float> dot (w - 1.5f - cw, 4.5f, std::max (0.0f, cw - 3.0f), std::max (0.0f, ch - 3.0f));
        g.setColour (Theme::deckB);
        if (lit)
            g.fillEllipse (dot);
        else
            g.drawEllipse (dot, 1.2f);
    }
}

void PadsScreen::refresh()
{
    auto& kit = studio.kit;
    const auto& settings = appState.settings();

    show (sessionButton, studio.sessionName.isEmpty() ? juce::String ("My kit") : studio.sessionName);

    const int banks = (int) kit.banks.size();
    // Each key's handler captures its index, so the keys must match kit.banks in number. They are
    // remade only when the count changes, and resized() then places the new ones.
    if (bankKeys.size() != banks)
    {
        for (int i = bankKeys.size(); --i >= 0;)
            bankKeys.remove (i);
        for (int i = 0; i < banks; ++i)
        {
            const auto letter = bankLetter (i);
            auto* key = bankKeys.add (new BankKey (letter, Theme::red));
            key->setTooltip ("Bank " + letter +
                             " (while the pattern plays it switches at the end of the pattern; Ctrl-click: at once. "
                             "Shift-click: layer its pattern with the others)");
            // The modifiers are read at the moment of the click, not when the key is made.
            key->onClick = [this, i] { bankKeyClicked (i, juce::ModifierKeys::getCurrentModifiers()); };
            padsPanel.addAndMakeVisible (key);
        }
        resized();
    }
    for (int i = 0; i < bankKeys.size(); ++i)
        show (*bankKeys[i], i == studio.currentBank);
    // Without a bank there is no pad to read, so the remaining controls keep what they last
    // showed.
    if (banks == 0)
        return;

    // Clamped before indexing: a selection of 5 in a kit of three banks reads bank 2.
    const int b = juce::jlimit (0, banks - 1, studio.currentBank);
    const int p = juce::jlimit (0, 15, studio.selectedPad);
    const auto& bank = kit.banks[(size_t) b];
    const auto& pad = bank.pads[(size_t) p];
    const bool sound = hasSound (pad);

    show (layerKey, bank.layer);
    show (levelsKey, studio.chromaticMode);
    show (velocitiesKey, studio.velocitiesMode);

    // An empty pad goes by its place, counted from 1. No notification is sent, because showing a
    // name isn't an edit of it.
    padName.setText (sound ? pad.name : "Pad " + juce::String (p + 1), juce::dontSendNotification);

    // The overview is the slow part of a refresh (a minute of stereo is
    // millions of samples), so it is made once per decoded sound.
    {
        const auto* audio = pad.sample.isEmpty() ? nullptr : studio.loadSample (pad.sample);
        std::vector<float> points;
        if (audio != nullptr)
        {
            const auto& buffer = audio->buffer;
            if (overviews.count (pad.sample) == 0)
                // Forget the sounds the studio no longer holds: never more overviews than decoded sounds.
                for (auto it = overviews.begin(); it != overviews.end();)
                    it = studio.sampleCache.count (it->first) == 0 ? overviews.erase (it) : std::next (it);
            auto& kept = overviews[pad.sample];
            const void* data = buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr;
            // The buffer's address and length stand for its contents: a sound decoded again into
            // another buffer is measured anew although its key is the same.
            if (kept.audio != data || kept.samples != buffer.getNumSamples())
                kept = { data, buffer.getNumSamples(), overviewOf (buffer) };
            points = kept.points;
        }
        // An instrument pad has no sample to drop: it says where its sound is shaped.
        const juce::String emptyText =
            pad.instrument.has_value() ? "This pad plays an instrument: shape it on the Inst tab" : samplerui::WaveView::defaultEmptyText;
        // The peaks are compared before they are moved into the view, as points is empty or
        // unspecified afterwards.
        if (waveView.peaks != points || waveView.start != pad.start || waveView.end != pad.end || waveView.reversed != pad.reverse ||
            waveView.emptyText != emptyText)
        {
            waveView.emptyText = emptyText;
            waveView.peaks = std::move (points);
            waveView.start = pad.start;
            waveView.end = pad.end;
            waveView.reversed = pad.reverse;
            waveView.repaint();
        }
    }

    show (playMode, pad.mode);
    show (pitchKnob, juce::jlimit (-24.0, 24.0, pad.pitch));
    show (levelKnob, juce::jlimit (0.0, 1.0, pad.gain));
    show (reverseKey, pad.reverse);
    show (syncKey, pad.sync);
    show (panKnob, juce::jlimit (-1.0, 1.0, pad.pan));
    show (busChoice, pad.bus);
    // Bus names belong to the kit, so the captions follow them; the loop ends at the shorter of
    // the two lists.
    for (int i = 0; i < busChoice.buttons.size() && i < (int) kit.buses.size(); ++i)
    {
        auto* item = busChoice.buttons[i];
        if (item->caption != kit.buses[(size_t) i].name)
        {
            item->caption = kit.buses[(size_t) i].name;
            item->repaint();
        }
    }
    show (chokeChoice, pad.choke);

    for (juce::Component* c : std::initializer_list<juce::Component*>{ &playMode, &pitchKnob, &levelKnob, &panKnob, &reverseKey, &syncKey,
                                                                       &busChoice, &chokeChoice, &matchKeyButton, &clearPadButton })
        if (c->isEnabled() != sound)
            c->setEnabled (sound);

    if (shapePage != nullptr)
        shapePage->refresh();
    if (instrumentPage != nullptr)
        instrumentPage->refresh();
    if (arpPage != nullptr)
        arpPage->refresh();

    // The lane row's extras belong to the step lanes of the pattern tab.
    const bool lanesShown = labTab.selected == 0 && !notesKey.on;
    const int lane = laneChoice.selected;
    showVisible (laneTargetButton, lanesShown && (lane == knobsLane || lane == autoLane));
    showVisible (recAutoKey, lanesShown && lane == autoLane);
    // isVisible() gives the key's own flag, set just above, so this holds even while the screen
    // itself is hidden.
    showVisible (overdubKey, recAutoKey.isVisible());
    show (recAutoKey, studio.autoRecord);
    show (overdubKey, studio.autoOverdub);

    // The visibility was settled earlier in this pass, so a button that reappears gets its current
    // caption straight away.
    if (laneTargetButton.isVisible())
    {
        juce::String caption;
        if (lane == autoLane)
        {
            const auto& lanes = bank.automation;
            // An index outside the list means no lane is picked, and the caption turns general.
            if (studio.autoLane >= 0 && studio.autoLane < (int) lanes.size())
                caption = kit.targetName (lanes[(size_t) studio.autoLane].target, lanes[(size_t) studio.autoLane].index);
            else
                caption = lanes.empty() ? "No lanes" : "Lanes";
        }
        else
        {
            const int k = stepDetail != nullptr ? stepDetail->knob : 0;
            const int engine = pad.instrument ? pad.instrument->engine : -1;
            // The engine number is checked before its parameters are asked for. With no
            // instrument, or a knob past the engine's list, the caption falls back to the number:
            // k = 2 gives "Knob 3".
            if (engine >= 0 && engine < tunelark::sampler::engineCount && k >= 0 &&
                (int) tunelark::sampler::engineParams (engine).size() > k)
            {
                const auto* name = tunelark::sampler::engineParams (engine)[(size_t) k].label;
                caption = name != nullptr ? juce::String (name) : juce::String();
            }
            else
                caption = "Knob " + juce::String (k + 1);
        }
        show (laneTargetButton, caption);
    }

    if (busPage != nullptr)
        busPage->refresh();
    if (modPage != nullptr)
        modPage->refresh();
    if (performPage != nullptr)
        performPage->refresh();
    if (songPage != nullptr)
        songPage->refresh();

    show (muteKey, studio.muteMode);
    show (soloKey, studio.soloHold);

    if (kitFxPage != nullptr)
    {
        kitFxPage->refresh (kit.master.effects, true);
        // The engine runs the kit's rack in its stored order; the note names it so.
        if (const auto note = kitRackNote (kit.master.effects.order); note != kitFxPage->note)
        {
            kitFxPage->note = note;
            kitFxPage->repaint();
        }
    }
    if (padFxPage != nullptr)
    {
        padFxPage->refresh (pad.fxRack, sound);

        // The engine has room for 16 pads' own racks; say so on the pad past them.
        juce::String note;
        if (anySlotOn (pad.fxRack))
        {
            // Counts the racks in use ahead of this pad: all pads of the earlier banks, then those
            // below p in bank b. The sixteenth such pad finds 15 and gets no note; the seventeenth
            // finds 16 and does.
            int earlier = 0;
            for (int eb = 0; eb <= b; ++eb)
                for (int ep = 0; ep < (eb < b ? 16 : p); ++ep)
                    if (anySlotOn (kit.banks[(size_t) eb].pads[(size_t) ep].fxRack))
                        ++earlier;
            if (earlier >= 16)
                note = "Up to 16 pads can have their own effects at once.";
        }
        if (padFxPage->warning != note)
        {
            padFxPage->warning = note;
            padFxPage->repaint();
        }
    }

    learnStatus.setText (studio.learningMod >= 0 ? "Mod " + juce::String (studio.learningMod + 1) + " learn: turn the knob it should move"
                                                 : juce::String(),
                         juce::dontSendNotification);

    // Clamping comes after snapping, so rounding to the box's step can't leave the range.
    show (bpmBox, juce::jlimit (40.0, 250.0, bpmBox.snap (kit.bpm)));
    // kit.swing is a fraction of a step and the box shows a percentage: 0.25 becomes 25.
    show (swingBox, juce::jlimit (0.0, 50.0, swingBox.snap (kit.swing * 100.0)));
    show (followKey, settings.getBoolValue ("pads.follow", true));
    show (recStepsKey, studio.recordArmed);
    // The length is in steps and the choice counts bars from zero: 16 steps select 0, 64 select 3.
    show (patternLength, bank.length / 16 - 1);
    show (volumeKnob, juce::jlimit (0.0, 1.0, kit.volume));

    // Called directly so that what the timer keeps up to date doesn't wait for its next tick.
    timerCallback();
    repaint();
}

// Shift toggles a bank's layering, and is tested first, so it wins over Ctrl. Otherwise the bank
// is switched at once or queued, with the layered banks added to the mask either way.
void PadsScreen::bankKeyClicked (int bank, juce::ModifierKeys modifiers)
{
    auto& kit = studio.kit;
    auto& engine = studio.padEngine;
    // A bank's index is its bit in the 32-bit masks below, hence the cap at maxBanks.
    const int banks = std::min ((int) kit.banks.size(), Kit::maxBanks);
    if (banks == 0)
        return;

    if (modifiers.isShiftDown())
    {
        // An index out of range is ignored here, whereas a plain click clamps it: toggling a
        // neighbour's layer would be a lasting change to the kit.
        if (bank >= 0 && bank < banks)
            studio.setLayered (bank, !kit.banks[(size_t) bank].layer);
        return;
    }

    // One bit per layered bank: banks 0 and 2 give binary 101, which is 5.
    std::uint32_t layered = 0;
    for (int i = 0; i < banks; ++i)
        if (kit.banks[(size_t) i].layer)
            layered |= 1u << (unsigned) i;

    const int c = juce::jlimit (0, banks - 1, bank);
    // A click on the current bank also comes this way, which drops any switch still waiting.
    if (modifiers.isCtrlDown() || !engine.playing.load() || c == studio.currentBank)
    {
        studio.pendingBank = -1;
        engine.queueQuantum = 16;
        engine.queuedBanks = 0;
        studio.currentBank = c;
        engine.activeBanks = (1u << (unsigned) c) | layered;
    }
    else
    {
        // A second click on the waiting bank cancels it; a click on another bank replaces it.
        studio.pendingBank = studio.pendingBank == c ? -1 : c;
        const int current = juce::jlimit (0, banks - 1, studio.currentBank);
        const int length = kit.banks[(size_t) current].length;
        // The quantum is the length of the bank now current, not of the one clicked, so the switch
        // falls at the end of the running pattern. It is kept at 1 or more.
        engine.queueQuantum = length < 2 ? 1 : length;
        // With bank 2 waiting and bank 0 layered the mask is 4 | 1 = 5. After a cancel it is plain
        // 0, without the layers, since a mask of layers alone would look like a queued switch.
        engine.queuedBanks = studio.pendingBank < 0 ? 0u : (1u << (unsigned) studio.pendingBank) | layered;
    }
    studio.sendChangeMessage();
}
