#pragma once

#include "library/StemKind.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace samplerui
{
// Reads a library-track drag ("track:" + id + ":" + stem name or "full").
// True with the id and stem set when it is one with a track id; anything
// else is refused and leaves the outputs alone.
bool parseTrackDrag (const juce::var& description, juce::String& trackId, std::optional<tunelark::StemKind>& stem);
} // namespace samplerui
