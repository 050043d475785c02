#pragma once

#include "library/BeatGrid.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace tunelark::sampler
{
// The tonic pitch class (0 = C .. 11 = B) of a Camelot key text such as
// "8A" or " 8b "; empty when it doesn't read.
std::optional<int> parseKey (const juce::String& text);

// A slice of a track: start and end in seconds.
using Slice = std::pair<double, double>;

// Up to `count` back-to-back slices of `beats` beats each along the grid,
// from the first whole beat at or after `start`, cut at `end` (the track's length).
std::vector<Slice> chopStarts (const BeatGrid& grid, double start, int count, double beats, double end);
} // namespace tunelark::sampler
