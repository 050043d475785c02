#pragma once

#include <cstddef>
#include <vector>

namespace tunelark
{
// The stretcher's transform: a real DFT of N samples onto N / 2 bins that lie
// half a bin above the usual grid, so that bin k holds
//     X[k] = sum over n < N of x[n] e^(-2 pi i (k + 1/2) n / N)
// and there is neither a DC nor a Nyquist bin. Both directions are
// unnormalised: inverse (forward (x)) = N x.
//
// N / 2 must be a power of two times 1, 3 or 5 (and even), which is what the
// stretcher's block sizes give. The N / 2-point complex transform inside is a
// mixed-radix (4, 2, 3, 5) Stockham FFT on separate real and imaginary arrays.
//
// Not thread-safe: an object uses its own work buffers. prepare() allocates;
// the transforms never do.
class MixedRadixFft
{
public:
    static bool isSupportedSize (int realSize) noexcept;

    // Builds the tables for N = realSize; false (and unprepared) for a size
    // the transform doesn't support.
    bool prepare (int realSize);

    int getSize() const noexcept { return size; }
    int getBinCount() const noexcept { return size / 2; }

    // N real samples to N / 2 complex bins.
    void forward (const float* input, float* re, float* im) noexcept;
    // N / 2 complex bins to N real samples, scaled by N.
    void inverse (const float* re, const float* im, float* output) noexcept;

    // The N / 2-point complex DFT (e^-2 pi i jk / M, unnormalised), in place.
    void transformComplex (float* re, float* im) noexcept;

private:
    struct Pass
    {
        int radix = 0, length = 0, stride = 0;
        std::size_t twiddleOffset = 0;
    };

    int size = 0, half = 0;
    std::vector<Pass> passes;
    std::vector<float> twiddleRe, twiddleIm; // per pass: (radix - 1) rows of length / radix
    std::vector<float> packRe, packIm;       // e^(-2 pi i j / N), j < N / 2
    std::vector<float> unpackRe, unpackIm;   // e^(-i (2 pi (k + 1/2) / N + pi / 2)), k < N / 4
    std::vector<float> workRe[2], workIm[2];

    // Runs every pass starting in work buffer 0; returns the buffer holding the result.
    int runPasses() noexcept;
    void runPass (const Pass& pass, const float* xr, const float* xi, float* yr, float* yi) const noexcept;
};
} // namespace tunelark
