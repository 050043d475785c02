#pragma once

// Second-order filter sections for the deck EQ and filter and the
// microphones: the Audio EQ Cookbook designs (bilinear transforms of the
// classic analogue prototypes, pre-warped at the centre frequency) and one
// stereo section run in transposed direct form II. Coefficients and state
// are double; what leaves a section is rounded to float.

#include <cmath>

namespace tunelark
{
struct BiquadCoefficients
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // normalised by a0
};

namespace biquad
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // The angular frequency of f Hz at a sample rate.
    inline double omega (double hz, double sampleRate)
    {
        return twoPi * hz / sampleRate;
    }

    inline BiquadCoefficients normalise (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    inline BiquadCoefficients lowPass (double w0, double alpha)
    {
        const double c = std::cos (w0);
        return normalise ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    inline BiquadCoefficients highPass (double w0, double alpha)
    {
        const double c = std::cos (w0);
        return normalise ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    // A = 10^(dB / 40).
    inline BiquadCoefficients peak (double w0, double alpha, double A)
    {
        const double c = std::cos (w0);
        return normalise (1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
    }

    inline BiquadCoefficients lowShelf (double w0, double alpha, double A)
    {
        const double c = std::cos (w0), s = 2 * std::sqrt (A) * alpha;
        return normalise (A * ((A + 1) - (A - 1) * c + s), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - s),
                          (A + 1) + (A - 1) * c + s, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - s);
    }

    inline BiquadCoefficients highShelf (double w0, double alpha, double A)
    {
        const double c = std::cos (w0), s = 2 * std::sqrt (A) * alpha;
        return normalise (A * ((A + 1) + (A - 1) * c + s), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - s),
                          (A + 1) - (A - 1) * c + s, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - s);
    }

    // Shelf slope 1.
    inline double shelfAlpha (double w0)
    {
        return std::sin (w0) / 2 * std::sqrt (2.0);
    }

    // One sample through a section with its state.
    inline float tick (const BiquadCoefficients& k, double& z1, double& z2, float in)
    {
        const double x = in;
        const double y = k.b0 * x + z1;
        z1 = k.b1 * x - k.a1 * y + z2;
        z2 = k.b2 * x - k.a2 * y;
        return (float) y;
    }
} // namespace biquad

// One section over a stereo signal, a state per channel.
struct StereoBiquad
{
    BiquadCoefficients k;
    double z1[2] = { 0, 0 }, z2[2] = { 0, 0 };

    void clear() { z1[0] = z1[1] = z2[0] = z2[1] = 0; }

    void process (float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
            left[i] = biquad::tick (k, z1[0], z2[0], left[i]);
        for (int i = 0; i < n; ++i)
            right[i] = biquad::tick (k, z1[1], z2[1], right[i]);
    }
};
} // namespace tunelark
