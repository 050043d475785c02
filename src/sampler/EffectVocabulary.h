#pragma once

#include <juce_core/juce_core.h>

#include <utility>

namespace tunelark::sampler
{
// The words of the bus effects and of the pads' four-slot rack. Pure, any thread.

// "Empty", "Filter", ... "Reverb" for kinds 0..10; empty text for any other value.
juce::String effectKindName (int kind);

// The captions of an effect kind's two knobs (amount, then tone); two empty
// texts for a value outside 0..10.
std::pair<juce::String, juce::String> effectKnobNames (int kind);

// A length in beats as a note value: "1 bar", "1/16", "1/4." (dotted), or
// "2.50 beats" when it is neither. Empty for 0 or less.
juce::String beatLengthText (double beats);

// The key of a rack effect 0..3 ("filter", "echo", "reverb", "crush"); empty for any other value.
juce::String rackEffectName (int effect);

// The rack effect's display name ("Filter", "Echo", "Reverb", "Crush"); empty for any other value.
juce::String rackEffectDisplayName (int effect);
} // namespace tunelark::sampler
