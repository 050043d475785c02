#pragma once

#include "sampler/generators/DrumRoles.h"

#include <array>

namespace tunelark::sampler
{
// One bar of one drum role: "x" a hit, "0" none, a digit d a hit with a
// chance of d / 10 scaled by the density.
struct PatternLine
{
    DrumRole role;
    const char* pattern; // 16 characters, one per sixteenth
    int velocity;        // base velocity
};

// A drum style's six lines (kick, snare, clap, hat, open hat, perc) and
// whether its closed hats roll.
struct PatternStyle
{
    std::array<PatternLine, 6> lines;
    bool rolls;
};

// The lines of drum style 0..7; Boom bap for any other index.
const PatternStyle& patternStyle (int style);
} // namespace tunelark::sampler
