#pragma once

#include "library/AnalysisSignal.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tunelark
{
// A track's overview: low, middle and high band levels at a fixed rate over
// the whole file. Point k covers the time k / pointsPerSecond.
struct Waveform
{
    double pointsPerSecond = 50;
    std::vector<float> low, mid, high; // of equal length

    size_t size() const { return low.size(); }
    bool empty() const { return low.empty(); }
};

// The overview of a mono signal: 50 points a second, each the peak of the
// signal below 200 Hz, between 200 and 2500 Hz and above 2500 Hz (one-pole
// splits), all scaled by the loudest value of the track so that it reaches 1.
// A signal shorter than one point gives 1 point a second and no points.
Waveform computeWaveform (const std::vector<float>& samples, double sampleRate, const StopCheck& shouldStop = {});

// Writes the waveform cache file whole (all little-endian: the double rate,
// the int32 count n, then n floats of each band) through a temporary file
// moved over it, creating its folder. True when the file now holds it.
bool writeWaveformFile (const juce::File& file, const Waveform& waveform);
} // namespace tunelark
