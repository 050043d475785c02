#pragma once

// What a filter section should do, worked out from its analogue prototype,
// and what a signal shows: the gain of an impulse response or the amplitude
// of a sine at one frequency.

#include <cmath>
#include <complex>
#include <vector>

namespace enginetest
{
enum class Shape
{
    lowPass,
    highPass,
    peak,
    lowShelf,
    highShelf
};

struct Section
{
    Shape shape;
    double hz;
    double invQ; // 1/Q of the prototype: 2 alpha / sin(w0)
    double dB = 0;
};

constexpr double pi = 3.14159265358979323846;

// The gain (dB) at f of the digital section: the analogue prototype at the
// frequency the pre-warped bilinear transform maps f to.
inline double sectionDb (const Section& section, double f, double sr)
{
    const std::complex<double> s (0.0, std::tan (pi * f / sr) / std::tan (pi * section.hz / sr));
    const double A = std::pow (10.0, section.dB / 40.0), q = section.invQ, rootA = std::sqrt (A);
    std::complex<double> h;
    switch (section.shape)
    {
        case Shape::lowPass: h = 1.0 / (s * s + q * s + 1.0); break;
        case Shape::highPass: h = s * s / (s * s + q * s + 1.0); break;
        case Shape::peak: h = (s * s + A * q * s + 1.0) / (s * s + q / A * s + 1.0); break;
        case Shape::lowShelf: h = A * (s * s + rootA * q * s + A) / (A * s * s + rootA * q * s + 1.0); break;
        case Shape::highShelf: h = A * (A * s * s + rootA * q * s + 1.0) / (s * s + rootA * q * s + A); break;
    }
    return 20.0 * std::log10 (std::abs (h));
}

inline double chainDb (const std::vector<Section>& chain, double f, double sr)
{
    double sum = 0;
    for (const auto& s : chain)
        sum += sectionDb (s, f, sr);
    return sum;
}

// The gain (dB) at f of a system whose response to a unit impulse is h.
inline double measuredDb (const std::vector<float>& h, double f, double sr)
{
    std::complex<double> sum;
    for (size_t k = 0; k < h.size(); ++k)
        sum += (double) h[k] * std::polar (1.0, -2.0 * pi * f * (double) k / sr);
    return 20.0 * std::log10 (std::abs (sum));
}

// The amplitude of the sine of f in x (n samples holding whole periods).
inline double amplitudeAt (const float* x, int n, double f, double sr)
{
    std::complex<double> sum;
    for (int k = 0; k < n; ++k)
        sum += (double) x[k] * std::polar (1.0, -2.0 * pi * f * (double) k / sr);
    return 2.0 * std::abs (sum) / n;
}

// 1/Q of the Audio EQ Cookbook's shelves at slope 1.
constexpr double shelfInvQ = 1.4142135623730951;
} // namespace enginetest
