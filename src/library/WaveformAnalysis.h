#pragma once

#include "library/AnalysisSignal.h"
#include "library/Waveform.h"

#include <vector>

namespace tunelark
{
// The overview of a mono signal: 50 points a second, each the peak of the
// signal below 200 Hz, between 200 and 2500 Hz and above 2500 Hz (one-pole
// splits), all scaled by the loudest value of the track so that it reaches 1.
// A signal shorter than one point gives 1 point a second and no points.
Waveform computeWaveform (const std::vector<float>& samples, double sampleRate, const StopCheck& shouldStop = {});

// The same overview built from a signal handed over a block at a time:
// point for point what computeWaveform gives for the whole signal.
class WaveformBuilder
{
public:
    explicit WaveformBuilder (double sampleRate);
    void add (const float* samples, size_t count);
    Waveform finish();

private:
    double rate;
    size_t hop = 1, inPoint = 0;
    float a = 0, b = 0, lp200 = 0, lp2500 = 0, loudest = 0, low = 0, mid = 0, high = 0;
    Waveform waveform;
};
} // namespace tunelark
