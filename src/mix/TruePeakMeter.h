#pragma once

#include <cmath>
#include <limits>

// The true peak of a stereo signal as ITU-R BS.1770 measures it: the signal
// oversampled four times, and the largest magnitude of the samples and of the
// points between them. A waveform that a player reconstructs goes above its
// samples between them; this is how far.
//
// Two interpolators: the standard's own example (12 taps a phase), cheap
// enough for the live limiters, which reads up to 0.2 dB low in the audio band
// and over 2 dB low near 20 kHz, between the points other meters read; and a
// longer one of ours (a Kaiser-windowed sinc, 24 taps a phase, within 0.02 dB
// to 18 kHz) on the grid other 4x meters read, which files are measured with.
//
// The limiter uses the same interpolators to see the peaks it holds; for
// files it holds eight points an interval (fineDensePeak), so that the
// waveform between a 4x meter's points, which 8x meters see, stays under too.
template <int Taps>
class BasicTruePeakMeter
{
public:
    static constexpr int taps = Taps;
    static constexpr int phases = 4;
    // The interpolator, one row per tap and one column per phase; row k
    // weighs the sample k frames before the newest.
    static const float (&coefficients())[Taps][phases];

    // The peak over the interval between window[taps / 2 - 1] and
    // window[taps / 2] of `taps` samples (oldest first): the four points the
    // filter puts there, and the two samples themselves. A NaN counts as nothing.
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
    // The last taps - 1 samples of each channel, oldest first, then room for a block.
    static constexpr int block = 256;
    float history[2][taps - 1 + block] = {};
    float peak = 0;
};

// BS.1770's example interpolator: the live limiters' (decks, set recording, mix player).
using TruePeakMeter = BasicTruePeakMeter<12>;
// The fine one: exports hold and state their true peak with it.
constexpr int fineTaps = 40;
using FileTruePeakMeter = BasicTruePeakMeter<fineTaps>;

extern template class BasicTruePeakMeter<12>;
extern template class BasicTruePeakMeter<fineTaps>;

// The fine interpolator's points halfway between its four (1/8, 3/8, 5/8 and
// 7/8 of the way through the interval), laid out as its coefficients.
const float (&fineBetweenCoefficients())[fineTaps][4];
// The larger of two channels' peaks over the interval in the middle of 24
// samples (oldest first), at eight points and the two samples: the limiter's
// look at a file's waveform.
float fineDensePeak (const float* left, const float* right) noexcept;
// The same, or no more than `floor` when the samples show that the peak can't
// be above it, without working the points out.
float fineDensePeak (const float* left, const float* right, float floor) noexcept;
