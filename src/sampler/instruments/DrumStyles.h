#pragma once

#include "InstrumentEngines.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace tunelark::sampler
{
struct DrumStylePad
{
    juce::String name;
    InstrumentEngine engine = engineKick;
    std::array<float, 8> values {};
    std::int32_t choke = 0;
    double gain = 0.8;
    double pan = 0.0;
};

struct DrumStyle
{
    juce::String name;
    juce::String key;
    std::vector<DrumStylePad> pads;
};

// What every pad of a built-in kit plays at, times its own gain: one factor
// for all pads and kits keeps their balance, and puts a busy beat's peaks
// near -6 dBFS before the master limiter, where a mastered track sits.
constexpr double drumKitLevel = 0.3;

// The eight built-in drum kits in menu order; built once, read-only after.
const std::vector<DrumStyle>& drumStyles();
} // namespace tunelark::sampler
