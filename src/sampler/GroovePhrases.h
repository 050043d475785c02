#pragma once

#include "library/StemKind.h"

#include <juce_core/juce_core.h>

#include <optional>

class SamplerStudio;

// Making phrases: cut from a library track or stem, or recorded from the decks or the pads.
namespace groovephrases
{
// lengthIndex: the phrase-length choice (1, 2, 4, 8 bars); fromBar is 1-based.
// The new phrase's id, or empty when none was made.
juce::String makePhraseFromTrack (SamplerStudio& studio, const juce::String& trackId, std::optional<tunelark::StemKind> stem,
                                  int lengthIndex, int fromBar);
void recordMaster (SamplerStudio& studio, int lengthIndex);
void recordPads (SamplerStudio& studio, int lengthIndex);
} // namespace groovephrases
