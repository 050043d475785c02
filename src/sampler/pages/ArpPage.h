#pragma once

#include "sampler/pages/SamplerControls.h"
#include "ui/Buttons.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SamplerStudio;

namespace samplerui
{
// A scale's name ("Chromatic", "Major", ...) and its notes as a 12-bit mask of
// semitones above the root; scales outside 0..11 are chromatic.
juce::String arpScaleName (int scale);
int arpScaleMask (int scale);
// A rate's length in pattern steps (1/4 = 4 ... 1/16T = 2/3); 1 for an unknown rate.
double arpRateSteps (int rate);
// The nearest note of the scale to offset n on a pad pitched w semitones,
// searching down before up; n itself when the scale has none.
int snapToScale (int n, int padPitch, int root, int scale);

// The selected pad's arpeggiator: on, hold, mode, rate, gate, octaves,
// scale and root, and "Print to pattern", which writes one pass of what it
// plays into the pad's own steps and turns it off.
class ArpPage : public juce::Component
{
public:
    explicit ArpPage (SamplerStudio& studio);
    ~ArpPage() override;

    SamplerStudio& studio;
    Toggle arpKey{ "Arp on", Theme::deckB };
    Toggle holdKey{ "Hold", Theme::deckB };
    ChromeButton modeButton{ "Up", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton scaleButton{ "Chromatic", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton rootButton{ "Root C", std::nullopt, juce::Colour (0xffebebeb) };
    Choice rateChoice{ { "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/16T" }, Theme::deckA };
    Choice octaveChoice{ { "1 oct", "2 oct", "3 oct" }, Theme::textDim };
    ValueBox gateBox{ "Gate", 1, 100, 1, 0 };
    juce::Label patternCaption, rateCaption, scaleCaption, helpText;
    ChromeButton printButton{ "Print to pattern", std::nullopt, juce::Colour (0xffebebeb) };

    void refresh();
    void resized() override;
    void printToPattern();

    // What a closed menu does: item r (1-based, 0 dismissed) of the mode (0),
    // scale (1) or root (2) menu.
    void menuClosed (int menu, int result);

private:
    void showMenu (int menu);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArpPage)
};
} // namespace samplerui
