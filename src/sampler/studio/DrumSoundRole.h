#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tunelark::sampler
{
// What a drum sound's first channel is heard as, from three measures.
struct DrumSoundMeasures
{
    double lowRatio = 0; // share of the energy below a 150 Hz one-pole low-pass
    double zcr = 0;      // zero crossings per second / 10000
    double decay = 0;    // seconds from the peak until it falls 30 dB
};

DrumSoundMeasures measureDrumSound (const juce::AudioBuffer<float>& audio, double sampleRate);

// The drum role (generator codes) the measures fit, first rule that holds:
// kick 1, hat 4, open hat 5, snare 2, percussion 6, else 0. Never clap.
int drumRoleOf (const DrumSoundMeasures& measures);
} // namespace tunelark::sampler
