#pragma once

// The pieces of the groove screen's scripted demonstration that need no
// screen: reading a step's numbers, its pause and its clip edit.

#include "sampler/studio/SamplerStudio.h"

#include <juce_core/juce_core.h>

namespace groovedemo
{
// A whole number read the way C's atoi reads it (blanks, a sign, digits),
// held within int's range; text without digits gives 0.
int wholeNumber (const juce::String& text);
// A decimal read with the framework's conversion; text that is no number gives 0.
double decimal (const juce::String& text);
// A decimal truncated toward zero and held within int's range.
int truncated (double value);
// Milliseconds to wait after a step: a wait's own seconds, else 1500.
int pauseAfter (const juce::String& step);
// The clip edit of comma-separated key=value pairs, applied in order.
SamplerStudio::ClipEdit clipEdit (const juce::String& pairs);
} // namespace groovedemo
