#pragma once

// Signals made for the analysis tests: click tracks on known beat times,
// chords and scales, level steps.

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace analysisfixtures
{
constexpr double rate = 44100.0;

// Beat times of a steady tempo from `first` on, up to `seconds`.
inline std::vector<double> steadyBeats (double bpm, double first, double seconds)
{
    std::vector<double> beats;
    for (double t = first; t < seconds; t += 60.0 / bpm)
        beats.push_back (t);
    return beats;
}

// Beat times whose tempo goes linearly from `fromBpm` to `toBpm` over the
// whole length (the tempo at each beat sets the gap to the next).
inline std::vector<double> rampBeats (double fromBpm, double toBpm, double first, double seconds)
{
    std::vector<double> beats;
    for (double t = first; t < seconds;)
    {
        beats.push_back (t);
        const auto bpm = fromBpm + (toBpm - fromBpm) * t / seconds;
        t += 60.0 / bpm;
    }
    return beats;
}

// A steady tempo that jumps to another at `jumpAt` seconds (on the next beat).
inline std::vector<double> jumpBeats (double fromBpm, double toBpm, double jumpAt, double first, double seconds)
{
    std::vector<double> beats;
    for (double t = first; t < seconds; t += 60.0 / (t < jumpAt ? fromBpm : toBpm))
        beats.push_back (t);
    return beats;
}

// A short decaying noise burst (a drum-like click) at each beat time.
inline std::vector<float> clickTrack (const std::vector<double>& beatTimes, double seconds, double sampleRate = rate, float level = 0.8f)
{
    std::vector<float> samples ((size_t) (seconds * sampleRate), 0.0f);
    juce::Random random (1234);
    const auto length = (int) (0.012 * sampleRate);
    for (const auto t : beatTimes)
    {
        const auto start = (size_t) std::llround (t * sampleRate);
        for (int i = 0; i < length && start + (size_t) i < samples.size(); ++i)
            samples[start + (size_t) i] +=
                level * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-(float) i / (float) (0.003 * sampleRate));
    }
    return samples;
}

// Sines at these frequencies, each at `level`, for `seconds`.
inline std::vector<float> tones (const std::vector<double>& frequencies, double seconds, float level = 0.2f, double sampleRate = rate)
{
    std::vector<float> samples ((size_t) (seconds * sampleRate), 0.0f);
    for (const auto f : frequencies)
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] += level * (float) std::sin (juce::MathConstants<double>::twoPi * f * (double) i / sampleRate);
    return samples;
}

// The frequency of a MIDI note.
inline double noteFrequency (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}
} // namespace analysisfixtures
