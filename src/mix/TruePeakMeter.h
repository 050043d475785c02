#pragma once

#include <cmath>
#include <limits>

// The true peak of a stereo signal as ITU-R BS.1770 measures it: the signal
// oversampled four times by the standard's 48-tap interpolator, and the
// largest magnitude of the samples and of the points between them. A
// waveform that a player reconstructs goes above its samples between them;
// this is how far.
//
// The limiter uses the same interpolator to see the peaks it holds.
class TruePeakMeter
{
public:
    static constexpr int taps = 12;
    static constexpr int phases = 4;
    // The interpolator, one row per tap and one column per phase; row k
    // weighs the sample k frames before the newest.
    alignas (16) static const float coefficients[taps][phases];

    // The peak over the interval between window[5] and window[6] of twelve
    // samples (oldest first): the four points the filter puts there, and the
    // two samples themselves. A NaN counts as nothing.
    static float intervalPeak (const float* window) noexcept;
    // The larger of the two channels' interval peaks, in one go.
    static float intervalPeak (const float* left, const float* right) noexcept;

    // Frames of channels 0 and 1 (numChannels 1: a mono signal).
    void process (const float* const* channels, int numChannels, int numSamples) noexcept;

    // After the last frames: the points the filter still owes at the end.
    // Further frames would follow silence.
    void flush() noexcept;

    float truePeak() const noexcept { return peak; }
    double truePeakDb() const noexcept { return peak > 0 ? 20 * std::log10 ((double) peak) : -std::numeric_limits<double>::infinity(); }

private:
    // The last eleven samples of each channel, oldest first, then room for a block.
    static constexpr int block = 256;
    float history[2][taps - 1 + block] = {};
    float peak = 0;
};
