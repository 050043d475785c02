#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SamplerStudio;

namespace samplerui
{
// The duck box of one bus (0..3), sized 420 x 200, for a call-out box to own.
std::unique_ptr<juce::Component> makeDuckBox (SamplerStudio& studio, int bus);

// What the bus page and its tests reach inside a duck box made above.
namespace duckbox
{
    juce::PopupMenu menuOf (juce::Component& box);
    void choose (juce::Component& box, int result); // a source menu's result (0 = dismissed)
    juce::String sourceText (juce::Component& box);
    void sampleGraph (juce::Component& box); // one graph tick
    juce::Component& graphOf (juce::Component& box);
    juce::String readout (juce::Component& box); // the graph's "REDUCTION ..." text
} // namespace duckbox
} // namespace samplerui
