#pragma once

// Granular textures: grains read from around one point of a pad's sample,
// scattered over a few seconds and mixed.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace samplerui
{
// The six settings of the generate page's texture boxes.
struct TextureSettings
{
    double grainMs = 80;
    double grainsPerSecond = 20;
    double position = 50; // percent of the slice
    double spray = 10;    // percent
    double pitch = 0;     // largest shift either way, semitones
    double length = 4;    // seconds
};

struct TextureGrain
{
    double start = 0;    // seconds from the texture's start
    double position = 0; // 0..1 of the source
    double duration = 0; // seconds
    double pitch = 0;    // semitones
    double pan = 0;      // -0.5..0.5
    double gain = 1;     // 0.6..1
};

// The grains in start order, drawn from a SplitMix64 stream at the seed.
std::vector<TextureGrain> scheduleTextureGrains (const TextureSettings& settings, std::uint64_t seed);

// The texture of a 2-channel source at its rate: trunc(rate x length) frames
// of the summed grains, brought to a peak of 0.89 unless it stayed silent.
juce::AudioBuffer<float> renderTexture (const juce::AudioBuffer<float>& source, double rate, const TextureSettings& settings,
                                        const std::vector<TextureGrain>& grains);
} // namespace samplerui
