#pragma once

#include "library/AnalysisSignal.h"

#include <vector>

namespace tunelark
{
// The onset envelope and its bands of a signal handed over a block at a
// time, worked out a window of samples at a time by onsetEnvelope itself:
// the values are bit for bit those onsetEnvelope gives for the whole signal,
// while only one window of samples is held.
class OnsetStream
{
public:
    // Room for the envelopes of a signal of this many samples, so that they
    // don't grow by doubling (which would hold half as much again, and more).
    void reserveFor (juce::int64 samples);

    void add (const float* samples, size_t count);

    // The last window, once the signal has ended. False when stopped.
    bool finish (const StopCheck& shouldStop);

    void setStop (const StopCheck& shouldStop) { stop = shouldStop; }
    bool wasStopped() const { return stopped; }

    std::vector<float> envelope;
    OnsetBands bands;

    static constexpr size_t hop = 256, frameSize = 1024;
    // How far back onsetEnvelope looks from a value it gives: value k takes
    // the trailing mean of values k - 15 .. k, and each of those the flux
    // against the spectrum of the frame before, so value k depends on frames
    // k - 16 .. k; one frame more is kept to spare. Whenever onsetEnvelope (or
    // its bands) looks back further, this has to follow, or the values at
    // each window's start come out unlike the whole signal's.
    static constexpr size_t leadFrames = 17;
    // Samples gathered before a window is worked out.
    static constexpr size_t windowSamples = (size_t) 1 << 20;

private:
    std::vector<float> window;
    OnsetBandValues windowBands;
    size_t windowFirstFrame = 0; // the frame of the whole signal that the window's first sample starts
    bool first = true, stopped = false;
    StopCheck stop;

    void run (bool last);
};
} // namespace tunelark
