#pragma once

#include "library/StemKind.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace samplerui
{
// The track drag payload between sampler components: "track:" + id + ":" +
// a stem's file name or "full".
juce::String trackDragText (const juce::String& trackId, std::optional<tunelark::StemKind> stem);

// Reads a track payload (the stem part may be left out). False, with the
// outputs left alone, for anything but text beginning with "track:"; false
// too for an empty id. A stem part that names no stem gives the whole track.
bool parseTrackDrag (const juce::var& description, juce::String& trackId, std::optional<tunelark::StemKind>& stem);
} // namespace samplerui
