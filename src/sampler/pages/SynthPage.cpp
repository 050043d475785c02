/*
 * Edits a synth patch with preset, wave and number controls and renders it as a sample onto the
 * selected pad. The page's own patch is the shared state: the controls write into it, and
 * pickPreset replaces it whole and calls showPatch to bring the controls back in line. Nothing
 * reaches the kit until makeSound, which renders the patch, saves the audio, replaces the pad and
 * then updates the engine. The number boxes are driven by one table, whose row order has to match
 * the box constants of SynthPage, because rows, boxes and layout share the same index.
 */
#include "sampler/pages/SynthPage.h"

#include "sampler/instruments/Oscillator.h"
#include "sampler/pages/PageHelpers.h"
#include "sampler/studio/SamplerStudio.h"
#include "sampler/studio/StudioUsage.h"

using tunelark::sampler::Pad;

namespace samplerui
{
using namespace pages;

namespace
{
    // One value box: its caption and range, and how it reads and writes the patch.
    struct BoxSpec
    {
        const char* caption;
        double min, max, step;
        int decimals;
        // Both functions speak the box's unit at the caller's side and the patch's unit inside,
        // and must undo each other. An attack box at 250 ms writes 0.25, and reading that gives
        // 250 again. Lambdas without captures convert to these plain pointers.
        void (*write) (SynthPatch&, double);
        double (*read) (const SynthPatch&);
    };

    // clang-format off
const BoxSpec boxSpecs[SynthPage::boxCount] = {
    { "Osc 2",     0,    100,   1,   0, [] (SynthPatch& p, double v) { p.osc2Level = v / 100; },     [] (const SynthPatch& p) { return 100 * p.osc2Level; } },
    { "Detune",    -24,  24,    1,   0, [] (SynthPatch& p, double v) { p.detune = v; },              [] (const SynthPatch& p) { return p.detune; } },
    { "Fine",      -50,  50,    1,   0, [] (SynthPatch& p, double v) { p.fine = v; },                [] (const SynthPatch& p) { return p.fine; } },
    { "Sub",       0,    100,   1,   0, [] (SynthPatch& p, double v) { p.sub = v / 100; },           [] (const SynthPatch& p) { return 100 * p.sub; } },
    { "Drive",     0,    100,   1,   0, [] (SynthPatch& p, double v) { p.drive = v / 100; },         [] (const SynthPatch& p) { return 100 * p.drive; } },
    { "Note",      24,   96,    1,   0, [] (SynthPatch& p, double v) { p.note = juce::roundToInt (v); }, [] (const SynthPatch& p) { return (double) p.note; } },
    { "Cutoff Hz", 20,   20000, 10,  0, [] (SynthPatch& p, double v) { p.cutoff = v; },              [] (const SynthPatch& p) { return p.cutoff; } },
    { "Reso",      0,    100,   1,   0, [] (SynthPatch& p, double v) { p.resonance = v / 100; },     [] (const SynthPatch& p) { return 100 * p.resonance; } },
    { "Env",       -100, 100,   1,   0, [] (SynthPatch& p, double v) { p.envAmount = v / 100; },     [] (const SynthPatch& p) { return 100 * p.envAmount; } },
    { "A ms",      0,    4000,  1,   0, [] (SynthPatch& p, double v) { p.ampAttack = v / 1000; },    [] (const SynthPatch& p) { return 1000 * p.ampAttack; } },
    { "D ms",      0,    4000,  1,   0, [] (SynthPatch& p, double v) { p.ampDecay = v / 1000; },     [] (const SynthPatch& p) { return 1000 * p.ampDecay; } },
    { "S",         0,    100,   1,   0, [] (SynthPatch& p, double v) { p.ampSustain = v / 100; },    [] (const SynthPatch& p) { return 100 * p.ampSustain; } },
    { "R ms",      0,    6000,  1,   0, [] (SynthPatch& p, double v) { p.ampRelease = v / 1000; },   [] (const SynthPatch& p) { return 1000 * p.ampRelease; } },
    { "A ms",      0,    4000,  1,   0, [] (SynthPatch& p, double v) { p.filterAttack = v / 1000; }, [] (const SynthPatch& p) { return 1000 * p.filterAttack; } },
    { "D ms",      0,    4000,  1,   0, [] (SynthPatch& p, double v) { p.filterDecay = v / 1000; },  [] (const SynthPatch& p) { return 1000 * p.filterDecay; } },
    { "S",         0,    100,   1,   0, [] (SynthPatch& p, double v) { p.filterSustain = v / 100; }, [] (const SynthPatch& p) { return 100 * p.filterSustain; } },
    { "R ms",      0,    6000,  1,   0, [] (SynthPatch& p, double v) { p.filterRelease = v / 1000; }, [] (const SynthPatch& p) { return 1000 * p.filterRelease; } },
    { "Length s",  0.2,  8,     0.1, 1, [] (SynthPatch& p, double v) { p.length = v; },              [] (const SynthPatch& p) { return p.length; } },
};
    // clang-format on
} // namespace

SynthPage::SynthPage (SamplerStudio& s) : studio (s), patch (synthPresets[0].patch)
{
    // The order matters: resized places these captions by index, 0 to 4.
    for (const char* text : { "OSC 1", "OSC 2", "FILTER", "AMP ENVELOPE", "FILTER ENVELOPE" })
    {
        auto* label = captions.add (new juce::Label ({}, text));
        label->setFont (Theme::font (10.5f, 2));
        label->setColour (juce::Label::textColourId, Theme::textFaint);
    }
    for (const auto& spec : boxSpecs)
        boxes.add (new ValueBox (spec.caption, spec.min, spec.max, spec.step, spec.decimals));
    hint.setText ("Make sound puts the note on the selected pad. Play it at other pitches with 16 levels, Melody or the Notes view.",
                  juce::dontSendNotification);
    hint.setFont (Theme::font (10.5f, 2));
    hint.setColour (juce::Label::textColourId, Theme::textFaint);
    hint.setJustificationType (juce::Justification::topLeft);
    // A scale of 1 keeps the label from squeezing the text sideways to fit.
    hint.setMinimumHorizontalScale (1.0f);

    addAndMakeVisible (presetsA);
    addAndMakeVisible (presetsB);
    addAndMakeVisible (osc1Wave);
    addAndMakeVisible (osc2Wave);
    for (auto* c : captions)
        addAndMakeVisible (c);
    for (auto* b : boxes)
        addAndMakeVisible (b);
    addAndMakeVisible (makeSoundButton);
    addAndMakeVisible (hint);

    presetsA.onChange = [this] (int i) { pickPreset (i); };
    // The second selector counts from 0 as well, so its entry 1 is preset 5.
    presetsB.onChange = [this] (int i) { pickPreset (i + 4); };
    osc1Wave.onChange = [this] (int i) { patch.osc1Wave = i; };
    osc2Wave.onChange = [this] (int i) { patch.osc2Wave = i; };
    // A change goes only into the patch; the pad keeps its sound until the button is clicked.
    for (int i = 0; i < boxCount; ++i)
        boxes[i]->onChange = [this, i] (double v)
        {
            boxSpecs[i].write (patch, v);
            if (i == noteBox)
            {
                renewNoteSuffix();
                boxes[i]->repaint();
            }
        };
    makeSoundButton.onClick = [this] { makeSound(); };
    makeSoundButton.setTooltip ("Render the synth note onto the selected pad, replacing its sound");

    // The patch was already copied from preset 0 when the page was built, so only the selectors
    // and boxes need to follow.
    preset = 0;
    presetsA.setSelected (0);
    presetsB.setSelected (-1);
    showPatch();
}

SynthPage::~SynthPage() = default;

void SynthPage::renewNoteSuffix()
{
    // The name comes from the patch, not from the box, so the patch must be written first. The
    // clamp keeps the note within the MIDI range.
    boxes[noteBox]->suffix = " " + tunelark::sampler::noteName (juce::jlimit (0, 127, patch.note));
}

void SynthPage::showPatch()
{
    // Waves 0 to 4 select their own entry and any other number selects entry 5. Only the display
    // is affected; the patch keeps its number.
    osc1Wave.setSelected (patch.osc1Wave >= 0 && patch.osc1Wave <= 4 ? patch.osc1Wave : 5);
    osc2Wave.setSelected (patch.osc2Wave >= 0 && patch.osc2Wave <= 4 ? patch.osc2Wave : 5);
    for (int i = 0; i < boxCount; ++i)
        boxes[i]->setValue (boxSpecs[i].read (patch));
    renewNoteSuffix();
    boxes[noteBox]->repaint();
    repaint();
}

// Takes 0 to 7 across both selectors and overwrites the whole patch, so values set by hand are
// lost. Index 5 clears the first selector and selects entry 1 of the second.
void SynthPage::pickPreset (int index)
{
    (index < 4 ? presetsB : presetsA).setSelected (-1);
    // Remembered beyond the patch itself: makeSound names the sound after the preset last picked,
    // even if boxes were changed since.
    preset = juce::jlimit (0, 7, index);
    patch = synthPresets[(size_t) preset].patch;
    presetsA.setSelected (preset < 4 ? preset : -1);
    presetsB.setSelected (preset >= 4 ? preset - 4 : -1);
    showPatch();
}

// Everything that can stop the job comes first, so an early return leaves the pad, the undo
// history and the engine as they were.
void SynthPage::makeSound()
{
    if (selectedPad (studio) == nullptr)
        return;
    const auto name = juce::String ("Synth ") + synthPresets[(size_t) juce::jlimit (0, 7, preset)].name;
    const auto audio = renderSynthNote (patch);
    const auto file = studio.saveSample (audio, name);
    // An empty file name means the sample was not saved.
    if (file.isEmpty())
    {
        if (SamplerStudio::showMessage)
            SamplerStudio::showMessage ("Couldn't save the synth sound.");
        return;
    }

    // Has to precede the change to the pad. The pad is looked up again afterwards instead of
    // keeping a pointer from before the call.
    studio.pushUndo ({});
    auto* old = selectedPad (studio);
    const Pad before = *old;

    // Starts from a default Pad, so settings of the old sound that are not copied below do not
    // carry over. The choke setting is kept, and the bus too if the pad already had a sound; an
    // empty pad gets bus 2.
    Pad made;
    made.name = name;
    made.sample = file;
    // A length of exactly 1 s still gets mode 0; 1.1 s gets mode 1.
    made.mode = patch.length > 1.0 ? 1 : 0;
    made.bus = hasSound (before) ? before.bus : 2;
    made.choke = before.choke;
    made.sourceKey = synthSourceKey (patch.note);
    *old = made;

    // The engine numbers pads across banks, 16 to a bank: bank 2, pad 5 is slot 37.
    const int slot = studio.currentBank * 16 + studio.selectedPad;
    // The sample is prepared for the engine's current device rate, from the new pad already stored
    // in the kit.
    studio.padEngine.setSample (slot, studio.makePadSample (made, studio.padEngine.deviceRate.load()));
    studio.pushMixToEngine();
    studio.dirty = true;
    studio.sendChangeMessage();

    // Reached only after the pad has been replaced, so refused or failed attempts are not counted.
    sendStudioUsage ("pads_synth", { { "preset", synthPresetKey (preset) } });
}

void SynthPage::resized()
{
    const int w = getWidth(), h = getHeight();
    // Takes out the 6 px gaps first: at w = 318, three columns are 102 px wide and four are 75 px.
    // Integer division can leave a few pixels free at the right.
    const int c3 = (w - 12) / 3, c4 = (w - 18) / 4;
    const auto place = [&] (juce::Component& c, int x, int y, int width, int height)
    {
        // Cuts each part to the page, so sizes are never negative on a small one. At h = 400 the
        // length box, due at 398 and 36 high, gets 2 px, and the hint below it gets none. The
        // inner jmax keeps the upper limit from dropping below 0.
        const int top = juce::jmin (y, h);
        c.setBounds (x, top, juce::jlimit (0, juce::jmax (0, w - x), width), juce::jlimit (0, h - top, height));
    };
    const auto three = [&] (int y, int first)
    {
        for (int k = 0; k < 3; ++k)
            place (*boxes[first + k], k * (c3 + 6), y, c3, 36);
    };
    const auto four = [&] (int y, int first)
    {
        for (int k = 0; k < 4; ++k)
            place (*boxes[first + k], k * (c4 + 6), y, c4, 36);
    };

    // The rows stand at fixed heights and need 484 px in all; only the widths follow the page.
    place (presetsA, 0, 0, w, 24);
    place (presetsB, 0, 30, w, 24);
    place (*captions[0], 0, 62, w, 14);
    place (osc1Wave, 0, 76, w, 22);
    place (*captions[1], 0, 104, w, 14);
    place (osc2Wave, 0, 118, w, 22);
    three (146, osc2LevelBox);
    three (188, subBox);
    place (*captions[2], 0, 230, w, 14);
    three (244, cutoffBox);
    place (*captions[3], 0, 286, w, 14);
    four (300, ampAttackBox);
    place (*captions[4], 0, 342, w, 14);
    four (356, filterAttackBox);
    const int b = juce::jmin (w, 90);
    place (*boxes[lengthBox], 0, 398, b, 36);
    // The gap shrinks before the button would start outside the page: at w = 94 it is 4 px. At w =
    // 318 the button starts at 98 and takes the remaining 220.
    const int buttonX = b + juce::jmin (w - b, 8);
    place (makeSoundButton, buttonX, 398 + (36 - 32) / 2, w - buttonX, 32);
    place (hint, 0, 440, w, 44);
}
} // namespace samplerui
