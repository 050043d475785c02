/*
 * Checks MixedRadixFft against a slow transform summed straight from the definition, with seeded
 * noise as input and a double-precision reference. One test asks which sizes are accepted, taking
 * those SpectralStretcher needs at common sample rates. The next runs forward, compares the
 * spectrum, then inverts that same spectrum, and the last feeds a single complex tone to the
 * half-length complex transform. In each case prepare has to accept the size before a transform
 * runs.
 */
#include "engine/MixedRadixFft.h"
#include "engine/SpectralStretcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using tunelark::MixedRadixFft;

namespace
{
// The caller picks the seed, so a size that fails does so again on the same samples.
std::vector<float> noise (int count, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> values ((size_t) count);
    for (auto& v : values)
        v = uniform (generator);
    return values;
}

// The half-bin real DFT, straight from its definition, in double.
std::vector<std::complex<double>> naiveHalfBinDft (const std::vector<float>& x)
{
    const int n = (int) x.size();
    // e^(-i pi t / n) for every t mod 2n, so that each angle is exact.
    std::vector<std::complex<double>> turn ((size_t) 2 * n);
    for (int t = 0; t < 2 * n; ++t)
        turn[(size_t) t] = std::polar (1.0, -M_PI * (double) t / (double) n);
    std::vector<std::complex<double>> bins ((size_t) n / 2);
    for (int k = 0; k < n / 2; ++k)
    {
        std::complex<double> sum;
        // The phase repeats every 2n steps, so the product is reduced to a table index: for n = 8,
        // k = 3, j = 7 it is 49 mod 16 = 1.
        for (int j = 0; j < n; ++j)
            sum += (double) x[(size_t) j] * turn[(size_t) ((long long) (2 * k + 1) * j % (2LL * n))];
        bins[(size_t) k] = sum;
    }
    return bins;
}

double rms (const std::vector<std::complex<double>>& values)
{
    double sum = 0;
    for (const auto& v : values)
        sum += std::norm (v);
    return std::sqrt (sum / (double) values.size());
}

// Every size the stretcher's shapes give at 22.05, 44.1, 48 and 96 kHz, and
// smaller ones that take each of the radix-2, -3 and -5 passes.
const int transformSizes[] = { 3072, 6144, 12288, 4096, 8, 12, 20, 40, 48, 80, 96, 160, 640, 1280, 2560, 5120, 10240 };
} // namespace

TEST (MixedRadixFft, SupportsTheStretcherSizesOnly)
{
    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        const int n = tunelark::SpectralStretcher::fftSizeFor (tunelark::SpectralStretcher::blockSamplesFor (rate));
        EXPECT_TRUE (MixedRadixFft::isSupportedSize (n)) << rate;
    }
    // 56 brings in a factor of 7, but 1000 has only 2s and 5s and must be refused too, so the
    // prime factors alone don't decide.
    for (const int bad : { 0, 2, 6, 14, 28, 56, 1000, 6143 })
        EXPECT_FALSE (MixedRadixFft::isSupportedSize (bad)) << bad;
    MixedRadixFft fft;
    EXPECT_FALSE (fft.prepare (56));
    EXPECT_EQ (fft.getSize(), 0);
}

TEST (MixedRadixFft, MatchesTheNaiveDftAndInvertsExactly)
{
    for (const int n : transformSizes)
    {
        MixedRadixFft fft;
        ASSERT_TRUE (fft.prepare (n)) << n;
        const auto x = noise (n, (unsigned) n);
        std::vector<float> re ((size_t) n / 2), im ((size_t) n / 2);
        fft.forward (x.data(), re.data(), im.data());

        const auto expected = naiveHalfBinDft (x);
        std::vector<std::complex<double>> error (expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            error[k] = std::complex<double> (re[k], im[k]) - expected[k];
        // Measured against the spectrum's own level, which grows with n, so one bound serves every
        // size.
        EXPECT_LT (rms (error) / rms (expected), 2e-6) << "size " << n;

        std::vector<float> back ((size_t) n);
        fft.inverse (re.data(), im.data(), back.data());
        // The inverse is unscaled: at n = 8 a sample of 0.5 comes back as 4, hence the division by
        // n.
        double worst = 0;
        for (int j = 0; j < n; ++j)
            worst = std::max (worst, std::abs ((double) back[(size_t) j] / n - (double) x[(size_t) j]));
        EXPECT_LT (worst, 1e-5) << "size " << n;
    }
}

TEST (MixedRadixFft, ComplexTransformOfAToneIsOneBin)
{
    for (const int n : { 3072, 6144, 12288, 640 })
    {
        // The complex transform has n / 2 points: n = 640 gives m = 320 and bin = 107. A whole
        // number of cycles leaves nothing in the other bins, and rotation of the wrong sign would
        // put the peak at 320 - 107 = 213.
        const int m = n / 2, bin = m / 3 + 1;
        MixedRadixFft fft;
        ASSERT_TRUE (fft.prepare (n));
        std::vector<float> re ((size_t) m), im ((size_t) m);
        for (int j = 0; j < m; ++j)
        {
            re[(size_t) j] = (float) std::cos (2 * M_PI * bin * j / m);
            im[(size_t) j] = (float) std::sin (2 * M_PI * bin * j / m);
        }
        fft.transformComplex (re.data(), im.data());
        for (int k = 0; k < m; ++k)
        {
            const double magnitude = std::hypot (re[(size_t) k], im[(size_t) k]);
            if (k == bin)
                EXPECT_NEAR (magnitude, m, m * 1e-5);
            else
                ASSERT_LT (magnitude, m * 1e-5) << "size " << n << " bin " << k;
        }
    }
}
