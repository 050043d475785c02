#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tunelark::sampler
{
// The engine of an instrument pad, 0..12. 0..3 are melodic (they sound while
// held), 4..12 percussion (they ring out by themselves).
using InstrumentEngine = std::int32_t;

enum : InstrumentEngine
{
    engineBass = 0,
    enginePoly,
    engineFm,
    engineWave,
    engineMallet,
    enginePerc,
    engineKick,
    engineSnare,
    engineClap,
    engineHats,
    engineRim,
    engineTom,
    engineBell,
    engineCount
};

extern const std::array<const char*, engineCount> engineNames;

struct EngineParam
{
    const char* label;
    float defaultValue;
};

struct InstrumentPreset
{
    const char* name;
    InstrumentEngine engine;
    std::array<float, 8> values;
};

// The engine's knobs in slot order; callers pass only 0..12.
const std::vector<EngineParam>& engineParams (InstrumentEngine engine);

// The engine's built-in presets, each starting from the defaults; empty for
// any value outside 0..12.
std::vector<InstrumentPreset> instrumentPresets (InstrumentEngine engine);

// The engine's defaults in slot order, 0 past its list.
std::array<float, 8> engineDefaults (InstrumentEngine engine);

// How the kit file names an engine and a knob: lower case, blanks as "_".
juce::String engineKey (InstrumentEngine engine);
juce::String paramKey (const char* label);
} // namespace tunelark::sampler
