#pragma once

#include "sampler/documents/Kit.h"
#include "sampler/pages/SamplerControls.h"
#include "ui/Controls.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SamplerStudio;

namespace samplerui
{
// The texts the shape page's tooltips show values in.
juce::String shapeTimeText (double seconds);   // "12 ms", "1.25 s"
juce::String shapePercentText (double value);  // "80%"
juce::String shapeCutoffText (double cutoff);  // "632 Hz", "2.5 kHz", "10.0237 kHz"
juce::String shapeOctavesText (double amount); // "2", "2.4", "-1.5", "0"

// The selected pad's envelope, filter and velocity response. It keeps no
// copy of the shape: each turn is one studio edit, and the refresh after the
// studio's change message shows what was stored.
class ShapePage : public juce::Component
{
public:
    explicit ShapePage (SamplerStudio& studio);

    SamplerStudio& studio;
    Knob attackKnob{ "Attack", { 0.0, 1.0 } };
    Knob decayKnob{ "Decay", { 0.0, 1.0 } };
    Knob sustainKnob{ "Sustain", { 0.0, 1.0 } };
    Knob releaseKnob{ "Release", { 0.0, 1.0 } };
    Choice filterChoice{ { "Off", "Low", "High", "Band" }, Theme::warning };
    Knob cutoffKnob{ "Cutoff", { 0.0, 1.0 } };
    Knob resonanceKnob{ "Reso", { 0.0, 1.0 } };
    Knob envelopeKnob{ "Env", { -1.0, 1.0 } };
    Knob velocityLevelKnob{ "Level", { 0.0, 1.0 } };
    Knob velocityFilterKnob{ "Filter", { 0.0, 1.0 } };
    Knob velocityDecayKnob{ "Decay", { 0.0, 1.0 } };
    juce::Rectangle<int> envelopeCaption, filterCaption, velocityCaption;

    void refresh();
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void edit (std::function<void (tunelark::sampler::PadShape&)> change);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShapePage)
};
} // namespace samplerui
