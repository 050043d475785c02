#pragma once

#include "sampler/pages/SamplerControls.h"
#include "sampler/pages/SynthSound.h"
#include "ui/Buttons.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SamplerStudio;

namespace samplerui
{
// Designs one synthesised note from eight presets and puts it on the
// selected pad as a new sample. The patch is the page's alone: never saved,
// never refreshed from the studio.
class SynthPage : public juce::Component
{
public:
    // The value boxes, in order.
    enum Box
    {
        osc2LevelBox = 0,
        detuneBox,
        fineBox,
        subBox,
        driveBox,
        noteBox,
        cutoffBox,
        resonanceBox,
        envBox,
        ampAttackBox,
        ampDecayBox,
        ampSustainBox,
        ampReleaseBox,
        filterAttackBox,
        filterDecayBox,
        filterSustainBox,
        filterReleaseBox,
        lengthBox,
        boxCount
    };

    explicit SynthPage (SamplerStudio& studio);
    ~SynthPage() override;

    SamplerStudio& studio;
    SynthPatch patch;
    int preset = 0;
    Choice presetsA{ { "Bass", "Sub bass", "Lead", "Pluck" }, Theme::deckA };
    Choice presetsB{ { "Pad", "Keys", "Brass", "Noise hit" }, Theme::deckA };
    Choice osc1Wave{ { "Sine", "Tri", "Saw", "Square", "Noise" }, Theme::deckB };
    Choice osc2Wave{ { "Sine", "Tri", "Saw", "Square", "Noise" }, Theme::deckB };
    juce::OwnedArray<juce::Label> captions; // OSC 1, OSC 2, FILTER, AMP ENVELOPE, FILTER ENVELOPE
    juce::OwnedArray<ValueBox> boxes;       // indexed by Box
    ChromeButton makeSoundButton{ "Make sound", Theme::Icon::sun, Theme::red };
    juce::Label hint;

    void showPatch();
    void pickPreset (int index);
    void makeSound();
    void resized() override;

private:
    void renewNoteSuffix();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthPage)
};
} // namespace samplerui
