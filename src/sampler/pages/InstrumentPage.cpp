// The instrument page: engine keys, presets and knobs of the selected pad.

#include "sampler/pages/InstrumentPage.h"

#include "sampler/instruments/InstrumentEngines.h"
#include "sampler/pages/Learnable.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <cmath>

using namespace tunelark::sampler;

namespace samplerui
{
namespace
{
    // Edits the instrument of the selected pad and shows its state. The keys and knobs write to
    // the studio's kit through pickEngine, setParam and applyPreset, and refresh reads the pad
    // back into the controls. pickEngine and applyPreset call refresh themselves, while setParam
    // only sends the studio's change message. shownEngine remembers which engine the preset keys
    // were built for, so they are rebuilt only when it changes. The order of this list is the
    // order of the engine keys, which refresh has to match when it lights one.
    constexpr int engineItems[] = { engineBass, enginePoly, engineFm, engineWave, engineMallet, enginePerc, engineBell };
} // namespace

InstrumentPage::InstrumentPage (SamplerStudio& s)
    : studio (s)
{
    for (auto* key : engineChoice.buttons)
        key->setTooltip ("Put this instrument on the pad instead of its sample");
    for (auto* key : drumChoice.buttons)
        key->setTooltip ("Put this drum instrument on the pad instead of its sample");

    for (int k = 0; k < 8; ++k)
    {
        auto* knob = knobs.add (new Knob ({}, { 0.0, 1.0 }));
        knob->maxDiameter = 28.0f;
        knob->arcColour = juce::Colour (0xFF40D77A);
        // Added hidden: refresh shows only as many knobs as the engine has parameters.
        addChildComponent (knob);
        learnable (
            *knob, studio,
            [this, k]
            {
                // Worked out when asked, so the target follows the current bank and pad. Each bank
                // takes 16 x 8 = 128 numbers: bank 1, pad 3, knob 2 is 128 + 24 + 2 = 154.
                return ModTarget{ ModTargetKind::instParam, studio.currentBank * 128 + juce::jlimit (0, 15, studio.selectedPad) * 8 + k };
            },
            [this, k] (double v) { setParam (k, v); });
    }

    for (auto* label : { &engineCaption, &presetsCaption, &info })
    {
        label->setFont (Theme::font (10.5f, 2, false));
        label->setColour (juce::Label::textColourId, juce::Colour (0xFF8A8E96));
    }
    engineCaption.setText ("ENGINE", juce::dontSendNotification);
    presetsCaption.setText ("PRESETS", juce::dontSendNotification);
    info.setJustificationType (juce::Justification::topLeft);
    info.setMinimumHorizontalScale (1.0f);

    printButton.caps = false;
    printButton.setTooltip ("Render the instrument's note (C3) as the pad's sample");
    kitsButton.caps = false;
    kitsButton.setTooltip ("Drum kits made by our own engines, onto this bank's first pads");

    addAndMakeVisible (engineCaption);
    addAndMakeVisible (kitsButton);
    addAndMakeVisible (engineChoice);
    addAndMakeVisible (drumChoice);
    addAndMakeVisible (presetsCaption);
    addAndMakeVisible (printButton);
    addAndMakeVisible (info);

    engineChoice.onChange = [this] (int item)
    {
        // Engine and drum keys are two separate choices for one setting, so picking in one clears
        // the other.
        drumChoice.setSelected (-1);
        drumChoice.selected = -1;
        if (item >= 0 && item < 7)
            pickEngine (engineItems[item]);
    };
    drumChoice.onChange = [this] (int item)
    {
        engineChoice.setSelected (-1);
        engineChoice.selected = -1;
        if (item >= 0 && item < 6)
            pickEngine (engineKick + item);
    };
    printButton.onClick = [this] { printToSample(); };
    kitsButton.onClick = [this] { showKitMenu (studio, &kitsButton); };
}

void InstrumentPage::pickEngine (int engine)
{
    studio.setInstrument (studio.selectedPad, engine);
    refresh();
}

void InstrumentPage::setParam (int k, double v)
{
    // The knob and the selection are both checked, since the kit is indexed with them directly. A
    // pad without an instrument is left alone as well.
    if (k < 0 || k >= 8 || studio.selectedPad < 0 || studio.selectedPad > 15)
        return;
    if (studio.currentBank < 0 || studio.currentBank >= (int) studio.kit.banks.size())
        return;
    auto& pad = studio.kit.banks[(size_t) studio.currentBank].pads[(size_t) studio.selectedPad];
    if (!pad.instrument)
        return;
    // The key names pad and knob, such as "knob:3:2", so edits of different knobs carry different
    // keys.
    studio.pushUndo ("knob:" + juce::String (studio.selectedPad) + ":" + juce::String (k));
    // Looked up again after pushUndo instead of reusing the reference from before the call.
    auto& p = studio.kit.banks[(size_t) studio.currentBank].pads[(size_t) studio.selectedPad];
    p.instrument->params[(size_t) k] = (float) juce::jlimit (0.0, 1.0, v);
    studio.pushMixToEngine();
    studio.dirty = true;
    studio.sendChangeMessage();
}

void InstrumentPage::applyPreset (int index)
{
    if (studio.selectedPad < 0 || studio.selectedPad > 15 || studio.currentBank < 0 || studio.currentBank >= (int) studio.kit.banks.size())
        return;
    const int bank = studio.currentBank, padIndex = studio.selectedPad;
    if (!studio.kit.banks[(size_t) bank].pads[(size_t) padIndex].instrument)
        return;
    const auto presets = instrumentPresets (studio.kit.banks[(size_t) bank].pads[(size_t) padIndex].instrument->engine);
    // An index outside the list changes nothing and adds no undo entry, but the controls are still
    // refreshed.
    if (index >= 0 && index < (int) presets.size())
    {
        studio.pushUndo ({});
        auto& pad = studio.kit.banks[(size_t) bank].pads[(size_t) padIndex];
        // Compared before the engine is overwritten. Only a change of engine sends the pad's sound
        // to its slot again; new values alone go out with pushMixToEngine.
        const bool engineChanged = pad.instrument->engine != presets[(size_t) index].engine;
        pad.instrument->engine = presets[(size_t) index].engine;
        pad.instrument->params = presets[(size_t) index].values;
        if (engineChanged)
            studio.padEngine.setSample (bank * 16 + padIndex, studio.makePadSample (pad, studio.padEngine.deviceRate.load()));
        studio.pushMixToEngine();
        studio.dirty = true;
        studio.sendChangeMessage();
    }
    refresh();
}

void InstrumentPage::refresh()
{
    const Pad* pad = nullptr;
    if (studio.currentBank >= 0 && studio.currentBank < (int) studio.kit.banks.size() && studio.selectedPad >= 0 && studio.selectedPad <= 15)
        pad = &studio.kit.banks[(size_t) studio.currentBank].pads[(size_t) studio.selectedPad];
    // Everything below reads the pad only when this is true, which also covers a null pad and an
    // engine number out of range.
    const bool on = pad != nullptr && pad->instrument.has_value() && pad->instrument->engine >= 0 && pad->instrument->engine < engineCount;
    const int engine = on ? pad->instrument->engine : -1;

    engineChoice.setSelected (-1);
    engineChoice.selected = -1;
    drumChoice.setSelected (-1);
    drumChoice.selected = -1;
    // The reverse of the two onChange handlers: engines 0 to 5 light the key of the same index, 6
    // to 11 light drum keys 0 to 5, and the bell lights engine key 6. Engine 8 is drum key 2. A
    // change to engineItems or to the engine numbers must be made here too.
    if (engine >= 0 && engine <= 5)
    {
        engineChoice.setSelected (engine);
        engineChoice.selected = engine;
    }
    else if (engine >= 6 && engine <= 11)
    {
        drumChoice.setSelected (engine - 6);
        drumChoice.selected = engine - 6;
    }
    else if (engine == engineBell)
    {
        engineChoice.setSelected (6);
        engineChoice.selected = 6;
    }

    const auto presets = on ? instrumentPresets (engine) : std::vector<InstrumentPreset>{};
    // Turning a knob or choosing another pad with the same engine keeps the existing preset keys.
    if (engine != shownEngine)
    {
        shownEngine = engine;
        presetKeys.clear();
        for (int l = 0; l < (int) presets.size(); ++l)
        {
            auto* key = presetKeys.add (new Toggle (presets[(size_t) l].name, juce::Colour (0xFFFF713B)));
            key->onClick = [this, l] { applyPreset (l); };
            addAndMakeVisible (key);
        }
        // The new keys have no bounds yet, and the rows below move when the preset row appears or
        // goes.
        resized();
    }

    // The reference needs a list even without an instrument. The bass list fills in, but no knob
    // is shown then and none of it is read.
    const auto& params = on ? engineParams (engine) : engineParams (engineBass);
    for (int k = 0; k < 8; ++k)
    {
        auto& knob = *knobs[k];
        const bool shown = on && k < (int) params.size();
        knob.setVisible (shown);
        if (!shown)
            continue;
        const auto value = juce::jlimit (0.0, 1.0, (double) pad->instrument->params[(size_t) k]);
        knob.label = params[(size_t) k].label;
        if (knob.value != value)
        {
            knob.value = value;
            knob.repaint();
        }
        // The percentage is rounded from the stored value: 0.456 reads as 46%.
        knob.setTooltip (knob.label + " " + juce::String (juce::roundToInt (pad->instrument->params[(size_t) k] * 100.0f)) +
                         "% (double-click: default)");
        knob.defaultValue = (double) params[(size_t) k].defaultValue;
    }

    for (int l = 0; l < presetKeys.size() && l < (int) presets.size(); ++l)
    {
        // A preset is lit only while every value matches exactly, so moving one knob away from it
        // turns the key off.
        const bool lit = on && presets[(size_t) l].engine == engine && presets[(size_t) l].values == pad->instrument->params;
        if (presetKeys[l]->on != lit)
        {
            presetKeys[l]->on = lit;
            presetKeys[l]->repaint();
        }
    }

    presetsCaption.setVisible (on);
    printButton.setVisible (on);
    info.setText (on ? "Plays from C3: 16 levels, the Notes view, MIDI notes and the arpeggiator play it at other pitches. Lock a knob on a "
                       "step in the Knobs lane."
                     : "Pick an engine to put an instrument on this pad instead of a sample, or load a drum kit into the bank.",
                  juce::dontSendNotification);
}

void InstrumentPage::resized()
{
    const int W = getWidth(), H = getHeight();
    int y = 0;
    // Hands out rows from the top as a position and a height, and cuts them at the bottom edge.
    // With a height of 50, the rows and gaps up to the drum keys use 48, so that row gets 2 and
    // all later ones get 0.
    const auto take = [&] (int h)
    {
        const int got = std::max (0, std::min (h, H - y));
        const int at = y;
        y += got;
        return std::pair<int, int> (at, got);
    };
    engineCaption.setBounds (0, 0, W, std::min (H, 16));
    kitsButton.setBounds (W - std::min (W, 80), 0, std::min (W, 80), std::min (H, 22));
    take (16);
    take (4);
    auto [ey, eh] = take (24);
    engineChoice.setBounds (0, ey, W, eh);
    take (4);
    auto [dy, dh] = take (24);
    // Six drum keys get six sevenths of the width that seven engine keys have: of 350 pixels they
    // take 300, which is 50 a key in both rows.
    drumChoice.setBounds (0, dy, W - W / 7, dh);
    take (8);
    auto [py, ph] = take (14);
    presetsCaption.setBounds (0, py, W, ph);
    // Without presets no row is taken and the knobs move up. The test also keeps the division by
    // count away from zero.
    if (!presetKeys.isEmpty())
    {
        auto [ky, kh] = take (24);
        const int count = presetKeys.size();
        const int slot = W / count;
        // Each key leaves 2 pixels free on either side of its slot: a width of 350 with 5 keys
        // gives slots of 70 and keys of 66.
        for (int l = 0; l < count; ++l)
            presetKeys[l]->setBounds (l * slot + 2, ky, slot > 4 ? slot - 4 : 0, kh);
    }
    take (8);
    for (int row = 0; row < 2; ++row)
    {
        auto [ry, rh] = take (62);
        // Two rows of four: row 1, column 2 is knob 6. Hidden knobs get their bounds too, so
        // refresh can show them without a new layout.
        for (int c = 0; c < 4; ++c)
            knobs[row * 4 + c]->setBounds (c * (W / 4), ry, W / 4, rh);
    }
    take (8);
    auto [by, bh] = take (30);
    printButton.setBounds (0, by, W, bh);
    take (8);
    auto [iy, ih] = take (48);
    info.setBounds (0, iy, W, ih);
}
} // namespace samplerui
