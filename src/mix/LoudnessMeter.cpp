/*
 * Keeps a running sample peak and a list of K-weighted mean squares, one per 100 ms of stereo
 * input, and works the gated loudness out from that list on request. The constructor designs both
 * filters and the sub-block length from the sample rate. Filter states, the partial sum and its
 * count live on between process calls, so a signal fed in order gives the same reading however it
 * is cut up. The vector and plain paths do the same arithmetic, so a change to one belongs in the
 * other.
 */
#include "mix/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
// MSVC doesn't define __SSE2__ on x64, where SSE2 is always present, hence the second test.
#define TUNELARK_METER_SSE 1
#include <emmintrin.h>
#else
#define TUNELARK_METER_SSE 0
#endif

namespace
{
// The floor keeps log10 away from zero: digital silence reads about -200.7, far below the -70
// gate.
double loudnessOf (double meanSquare)
{
    return 10 * std::log10 (std::max (meanSquare, 1e-20)) - 0.691;
}
} // namespace

LoudnessMeter::LoudnessMeter (double sampleRate)
{
    // Zero, negative, NaN and infinite rates all fall back to 48 kHz.
    const auto fs = sampleRate > 0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;

    // The K-weighting's high shelf: about +4 dB above about 1.68 kHz.
    {
        // The corner in radians per sample, about 0.22 at 48 kHz.
        const double w = 10568.157157295256 / fs;
        const double A = 1.2589140960092773;
        const double alpha = std::sin (w) / 1.4143504739108392;
        // The factor in s is 2 * sqrt (A), so it has to change along with A.
        const double c = std::cos (w), s = 2.2440268233773653 * alpha;
        const double a0 = (A + 1) - (A - 1) * c + s;
        shelf.b0 = A * ((A + 1) + (A - 1) * c + s) / a0;
        shelf.b1 = -2 * A * ((A - 1) + (A + 1) * c) / a0;
        shelf.b2 = A * ((A + 1) + (A - 1) * c - s) / a0;
        shelf.a1 = 2 * ((A - 1) - (A + 1) * c) / a0;
        shelf.a2 = ((A + 1) - (A - 1) * c - s) / a0;
    }
    // And its high-pass at about 38 Hz.
    {
        const double w = 239.6122302906118 / fs;
        const double alpha = std::sin (w) / 1.0006540746477546;
        const double c = std::cos (w), a0 = 1 + alpha;
        // The three b coefficients sum to zero, so a constant offset adds no loudness once the
        // filter settles, though it still counts in the peak.
        highPass.b0 = highPass.b2 = (1 + c) / 2 / a0;
        highPass.b1 = -(1 + c) / a0;
        highPass.a1 = -2 * c / a0;
        highPass.a2 = (1 - alpha) / a0;
    }

    // Rounded down to whole frames: 11025 Hz gives 1102.
    subBlockFrames = std::max (1, (int) (0.1 * fs));
}

void LoudnessMeter::process (const float* const* channels, int numSamples)
{
    if (numSamples <= 0 || channels == nullptr || channels[0] == nullptr || channels[1] == nullptr)
        return;
    const auto* left = channels[0];
    const auto* right = channels[1];

    // The peak first, four at a time: a larger sample replaces it, a NaN never does.
    auto top = peak;
    // Shared by both peak loops: of 10 samples the vector loop takes 8 and the plain one the last
    // 2.
    int i = 0;
#if TUNELARK_METER_SSE
    {
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto lanes = _mm_set1_ps (top);
        for (; i + 4 <= numSamples; i += 4)
        {
            // max_ps (x, m) is x > m ? x : m.
            lanes = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (left + i), magnitude), lanes);
            lanes = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (right + i), magnitude), lanes);
        }
        float four[4];
        _mm_storeu_ps (four, lanes);
        for (const auto x : four)
            top = std::max (top, x);
    }
#endif
    for (; i < numSamples; ++i)
        top = std::max (top, std::max (std::abs (left[i]), std::abs (right[i])));
    peak = top;

    auto sum = runningSum;
    auto count = runningCount;
#if TUNELARK_METER_SSE
    // Both channels at once, in the two halves of a register: the same
    // operations in the same order as one channel at a time, so the same results.
    const auto sb0 = _mm_set1_pd (shelf.b0), sb1 = _mm_set1_pd (shelf.b1), sb2 = _mm_set1_pd (shelf.b2);
    const auto sa1 = _mm_set1_pd (shelf.a1), sa2 = _mm_set1_pd (shelf.a2);
    const auto hb0 = _mm_set1_pd (highPass.b0), hb1 = _mm_set1_pd (highPass.b1), hb2 = _mm_set1_pd (highPass.b2);
    const auto ha1 = _mm_set1_pd (highPass.a1), ha2 = _mm_set1_pd (highPass.a2);
    // _mm_set_pd takes the upper half first, so the left channel sits in the lower half, as it
    // does in x below.
    auto s0 = _mm_set_pd (filters[1].z[0][0], filters[0].z[0][0]);
    auto s1 = _mm_set_pd (filters[1].z[0][1], filters[0].z[0][1]);
    auto h0 = _mm_set_pd (filters[1].z[1][0], filters[0].z[1][0]);
    auto h1 = _mm_set_pd (filters[1].z[1][1], filters[0].z[1][1]);
    for (i = 0; i < numSamples; ++i)
    {
        const auto x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));
        const auto y1 = _mm_add_pd (_mm_mul_pd (sb0, x), s0);
        // s0 needs the old s1, so it is updated before s1 is overwritten.
        s0 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (sb1, x), _mm_mul_pd (sa1, y1)), s1);
        s1 = _mm_sub_pd (_mm_mul_pd (sb2, x), _mm_mul_pd (sa2, y1));

        const auto y2 = _mm_add_pd (_mm_mul_pd (hb0, y1), h0);
        h0 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (hb1, y1), _mm_mul_pd (ha1, y2)), h1);
        h1 = _mm_sub_pd (_mm_mul_pd (hb2, y1), _mm_mul_pd (ha2, y2));

        // (0 + left^2) + right^2 as the one-channel loop adds them; 0 + x is x for a square.
        const auto squares = _mm_mul_pd (y2, y2);
        sum += _mm_cvtsd_f64 (_mm_add_sd (squares, _mm_unpackhi_pd (squares, squares)));
        if (++count >= subBlockFrames)
        {
            // The channels' energies are added, not averaged: 0.5 on each stores 1.0.
            subBlocks.push_back (sum / count);
            sum = 0;
            count = 0;
        }
    }
    double lanes[2];
    const __m128d* states[2][2] = { { &s0, &s1 }, { &h0, &h1 } };
    for (int k = 0; k < 2; ++k)
        for (int l = 0; l < 2; ++l)
        {
            _mm_storeu_pd (lanes, *states[k][l]);
            filters[0].z[k][l] = lanes[0];
            filters[1].z[k][l] = lanes[1];
        }
#else
    for (i = 0; i < numSamples; ++i)
    {
        double frameSum = 0;
        for (int j = 0; j < 2; ++j)
        {
            const float x = channels[j][i];
            auto& z = filters[j].z;
            const double y1 = shelf.b0 * x + z[0][0];
            z[0][0] = shelf.b1 * x - shelf.a1 * y1 + z[0][1];
            z[0][1] = shelf.b2 * x - shelf.a2 * y1;

            const double y2 = highPass.b0 * y1 + z[1][0];
            z[1][0] = highPass.b1 * y1 - highPass.a1 * y2 + z[1][1];
            z[1][1] = highPass.b2 * y1 - highPass.a2 * y2;

            frameSum += y2 * y2;
        }
        sum += frameSum;
        if (++count >= subBlockFrames)
        {
            subBlocks.push_back (sum / count);
            sum = 0;
            count = 0;
        }
    }
#endif
    // An unfinished sub-block waits here for the next call and doesn't count in the loudness until
    // it is full.
    runningSum = sum;
    runningCount = count;
}

double LoudnessMeter::integratedLoudness() const
{
    constexpr auto silent = -std::numeric_limits<double>::infinity();
    // Also keeps the unsigned size() - 3 below from wrapping.
    if (subBlocks.size() < 4)
        return silent;

    // 400 ms blocks every 100 ms.
    std::vector<double> blocks;
    // Ten sub-blocks make seven overlapping blocks.
    blocks.reserve (subBlocks.size() - 3);
    for (size_t k = 0; k + 3 < subBlocks.size(); ++k)
        blocks.push_back (0.25 * (subBlocks[k] + subBlocks[k + 1] + subBlocks[k + 2] + subBlocks[k + 3]));

    std::vector<double> audible;
    audible.reserve (blocks.size());
    double sum = 0;
    for (const auto z : blocks)
        if (loudnessOf (z) > -70)
        {
            audible.push_back (z);
            sum += z;
        }
    if (audible.empty())
        return silent;

    // Energies are averaged, not decibels: blocks at -20 and -40 average about -23, so the
    // threshold is about -33 and only the first is kept.
    const auto threshold = loudnessOf (sum / (double) audible.size()) - 10;
    double keptSum = 0;
    size_t kept = 0;
    for (const auto z : audible)
        if (loudnessOf (z) > threshold)
        {
            keptSum += z;
            ++kept;
        }
    // Reached when the energy is infinite: the threshold is then infinite too and nothing exceeds
    // it.
    if (kept == 0)
        return silent;
    return loudnessOf (keptSum / (double) kept);
}
