#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tunelark::sampler
{
// One oscillator of the synth page's note renderer, owned by the caller.
struct OscillatorState
{
    double phase = 0.0;
    double integrator = 0.0;
};

// Waves: 0 sine, 1 triangle, 2 saw, 3 square, 4 noise; any other gives 0.
// `noise` is a 48-bit linear congruential state shared by one rendering.
double oscillatorSample (OscillatorState* state, std::uint32_t wave, double d, std::uint64_t* noise) noexcept;

juce::String noteName (std::int32_t note);
juce::String quantiseName (std::int32_t index);
} // namespace tunelark::sampler
