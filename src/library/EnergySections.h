#pragma once

#include "library/BeatGrid.h"
#include "library/WaveformAnalysis.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tunelark
{
// The loudness of a whole track from 0 to 1: its RMS level in decibels,
// -30 dBFS or less giving 0 and -6 dBFS or more giving 1.
double measureEnergy (const std::vector<float>& samples);

// The same measure of a signal handed over a block at a time.
class EnergyMeter
{
public:
    void add (const float* samples, size_t count)
    {
        for (size_t k = 0; k < count; ++k)
            squares += (double) samples[k] * samples[k];
        total += count;
    }
    double finish() const;

private:
    double squares = 0;
    size_t total = 0;
};

// A named point of a track, which can become a hot cue.
struct SectionLabel
{
    double seconds = 0; // the section's first beat
    juce::String label; // "Start", "Break", "Drop", "Drop 2", ..., "Outro"
};

// "Start" at the first beat, then a label for each break, drop and the first
// outro that detectSections finds, at most `maxLabels` of them: extra labels
// go from the end, but an outro stays last while it has two before it.
// Empty without a tempo.
std::vector<SectionLabel> labelSections (const Waveform& waveform, const BeatGrid& grid, int maxLabels);
} // namespace tunelark
