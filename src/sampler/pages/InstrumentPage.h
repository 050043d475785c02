#pragma once

#include "sampler/pages/SamplerControls.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SamplerStudio;

namespace samplerui
{
// The selected pad as one of the built-in instruments: the engine keys, its
// presets and eight knobs, printing its note into a sample, and loading a
// drum kit into the bank. It edits only through the studio and re-reads the
// pad in refresh.
class InstrumentPage : public juce::Component
{
public:
    explicit InstrumentPage (SamplerStudio& studio);

    void refresh();
    // Renders the instrument's C3 note into a new sample the pad then plays.
    void printToSample();
    static void showKitMenu (SamplerStudio& studio, juce::Component* target);

    void resized() override;

    // Where the kit menu and the question before loading a kit deliver their
    // answers (asynchronously, through a weak reference to the target); tests
    // put their own in.
    static std::function<void (juce::PopupMenu&, juce::Component* target, std::function<void (int)> answer)> showMenu;
    static std::function<void (const juce::String& title, const juce::String& message, juce::Component* target,
                               std::function<void (bool)> answer)>
        askToLoad;

    // The print's length in seconds for an engine and its parameters.
    static double printSeconds (int engine, const std::array<float, 8>& p);
    // The print's samples (n + 64 of them at 48 kHz, unscaled).
    static std::vector<float> renderPrint (int engine, const std::array<float, 8>& params);
    // Brings a print louder than 0.891 down to that peak; gives the peak it had.
    static float levelPrint (std::vector<float>& samples);

    SamplerStudio& studio;
    Choice engineChoice{ { "Bass", "Poly", "FM", "Wave", "Mallet", "Perc", "Bell" }, juce::Colour (0xFF40D77A) };
    Choice drumChoice{ { "Kick", "Snare", "Clap", "Hats", "Rim", "Tom" }, juce::Colour (0xFF40D77A) };
    juce::OwnedArray<Toggle> presetKeys;
    juce::OwnedArray<Knob> knobs;
    juce::Label engineCaption;
    juce::Label presetsCaption;
    juce::Label info;
    ChromeButton printButton{ "Print to sample", std::nullopt, juce::Colour (0xFFEBEBEB) };
    ChromeButton kitsButton{ "Kits", 43, juce::Colour (0xFFEBEBEB) };
    int shownEngine = -1;

private:
    void pickEngine (int engine);
    void applyPreset (int index);
    void setParam (int knob, double value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentPage)
};
} // namespace samplerui
