#pragma once

#include "engine/MixedRadixFft.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tunelark
{
// A decoded track ready for separation: two channels of equal length at 44100 Hz.
struct SplitInput
{
    std::vector<float> left, right;
    double sampleRate = 44100.0;
};

// The model's shapes: a segment of 7.8 s, spectrogram frames of a 4096-point
// FFT 1024 samples apart, and the 2048 bins below Nyquist.
namespace separation
{
    constexpr std::int64_t segmentLength = 343980;
    constexpr std::int64_t stride = 257985; // three quarters of a segment
    constexpr int fftOrder = 12;
    constexpr int fftSize = 1 << fftOrder;
    constexpr int hop = 1024;
    constexpr int frames = 336;
    constexpr int bins = 2048;
    constexpr int firstPad = 1536;
    constexpr int secondPad = 2048;

    constexpr std::int64_t specPlane = (std::int64_t) bins * frames;
    constexpr std::int64_t specSize = 4 * specPlane; // left re, left im, right re, right im
} // namespace separation

// Runs the model on one segment: reads mix [2, L] and spec [4, 2048, F],
// fills specOut [S, 4, 2048, F] and waveOut [S, 2, L] completely, or throws.
using RunModel = std::function<void (const float* mix, const float* spec, float* specOut, float* waveOut)>;

// Appends count finished stereo frames to the stem of this model output.
using WriteStem = std::function<void (int stem, const float* left, const float* right, int count)>;

// Told the fraction done after every segment; false stops after it.
using SplitProgress = std::function<bool (double fraction)>;

// The short-time spectrum of one segment row as the model sees it (two
// reflection pads, a periodic Hann window, scaled by 1/64) and its way back
// (overlap-add over the window's envelope). Made once per track.
class SegmentStft
{
public:
    SegmentStft();

    // The spectrum of one row of L samples into two planes of 2048 x F
    // (bin-major); bin 0's imaginary part is 0.
    void forward (const float* row, float* real, float* imag);

    // The frequency-branch signal of L samples from two such planes.
    void inverse (const float* real, const float* imag, float* out);

    const std::vector<float>& window() const { return hann; }

private:
    // The real transform of 4096 from the program's 2048-point complex FFT,
    // even samples as real parts and odd ones as imaginary parts.
    MixedRadixFft fft;
    std::vector<float> turnRe, turnIm; // e^(-2 pi i k / 4096), k < 2048
    std::vector<float> hann, envelope, re, im, padded, once, ola;
};

// Splits the track into stemCount stems (4, or 6 for 6 or more) segment by
// segment. Returns true when every segment was done, having written exactly
// as many frames as the input to every stem in order; false when progress
// asked to stop. Exceptions from the callbacks pass through.
bool separateStems (const SplitInput& input, int stemCount, const RunModel& runModel, const WriteStem& writeStem,
                    const SplitProgress& progress);
} // namespace tunelark
