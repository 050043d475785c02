#pragma once

// Signals and measurements for the stretcher's tests.

#include "engine/SpectralStretcher.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace stretchtest
{
using Channels = std::vector<std::vector<float>>;

inline Channels sine (int channels, int frames, double frequency, double rate, float level, double phase = 0)
{
    Channels out ((size_t) channels, std::vector<float> ((size_t) frames));
    for (int i = 0; i < frames; ++i)
    {
        const float v = level * (float) std::sin (2 * M_PI * frequency * i / rate + phase);
        for (auto& ch : out)
            ch[(size_t) i] = v;
    }
    return out;
}

// Feeds `input` from frame `start` through the stretcher in output blocks of
// `block` frames, reading `rate` input frames per output frame (with the
// fraction carried, as the decks do), and returns `frames` output frames.
// Input past the end reads as silence.
inline Channels stretch (tunelark::SpectralStretcher& stretcher, const Channels& input, size_t start, double rate, int frames,
                         int block = 512)
{
    const int channels = (int) input.size();
    Channels out ((size_t) channels, std::vector<float> ((size_t) frames));
    std::vector<std::vector<float>> chunk ((size_t) channels);
    std::vector<const float*> in ((size_t) channels);
    std::vector<float*> to ((size_t) channels);
    double carry = 0;
    size_t at = start;
    for (int done = 0; done < frames;)
    {
        const int n = std::min (block, frames - done);
        const int count = (int) (carry + rate * n);
        carry += rate * n - count;
        for (int c = 0; c < channels; ++c)
        {
            auto& buffer = chunk[(size_t) c];
            buffer.assign ((size_t) count, 0.0f);
            for (int i = 0; i < count; ++i)
                if (at + (size_t) i < input[(size_t) c].size())
                    buffer[(size_t) i] = input[(size_t) c][at + (size_t) i];
            in[(size_t) c] = buffer.data();
            to[(size_t) c] = out[(size_t) c].data() + done;
        }
        stretcher.process (in.data(), count, to.data(), n);
        at += (size_t) count;
        done += n;
    }
    return out;
}

// Primes the stretcher at input frame `position` as a deck does after a jump,
// for `rate` input frames per output frame; returns the frame to feed next.
inline size_t seekTo (tunelark::SpectralStretcher& stretcher, const Channels& input, size_t position, double rate)
{
    const int count = (int) (stretcher.outputLatency() * rate + stretcher.inputLatency());
    std::vector<const float*> in;
    for (const auto& ch : input)
        in.push_back (ch.data() + position);
    stretcher.seek (in.data(), count);
    return position + (size_t) count;
}

inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

inline double decibels (double ratio)
{
    return 20 * std::log10 (ratio);
}

// The frequency of a clean tone from its rising zero crossings, interpolated.
inline double zeroCrossingFrequency (const std::vector<float>& x, size_t from, size_t to, double rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
        {
            const double t = (double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

inline double cents (double frequency, double reference)
{
    return 1200 * std::log2 (frequency / reference);
}

// The amplitude of one frequency in x[from, to), by projection on a sine and a cosine.
inline double toneAmplitude (const std::vector<float>& x, size_t from, size_t to, double frequency, double rate)
{
    double s = 0, c = 0;
    for (size_t i = from; i < to; ++i)
    {
        const double angle = 2 * M_PI * frequency * (double) i / rate;
        s += x[i] * std::sin (angle);
        c += x[i] * std::cos (angle);
    }
    return 2 * std::hypot (s, c) / (double) (to - from);
}

// The error of `actual` against `expected` over [0, count), in dB below the expected's power.
inline double errorDb (const std::vector<float>& actual, const float* expected, size_t count)
{
    double error = 0, power = 0;
    for (size_t i = 0; i < count; ++i)
    {
        error += ((double) actual[i] - expected[i]) * ((double) actual[i] - expected[i]);
        power += (double) expected[i] * expected[i];
    }
    return 10 * std::log10 (error / power + 1e-30);
}
} // namespace stretchtest
