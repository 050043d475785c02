#include "mix/TruePeakMeter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#define TUNELARK_TRUE_PEAK_SSE 1
#include <emmintrin.h>
#else
#define TUNELARK_TRUE_PEAK_SSE 0
#endif

// BS.1770's example interpolator: phases 2 and 3 are phases 1 and 0 reversed.
alignas (16) const float TruePeakMeter::coefficients[TruePeakMeter::taps][TruePeakMeter::phases] = {
    { 0.0017089843750f, -0.0291748046875f, -0.0189208984375f, -0.0083007812500f },
    { 0.0109863281250f, 0.0292968750000f, 0.0330810546875f, 0.0148925781250f },
    { -0.0196533203125f, -0.0517578125000f, -0.0582275390625f, -0.0266113281250f },
    { 0.0332031250000f, 0.0891113281250f, 0.1015625000000f, 0.0476074218750f },
    { -0.0594482421875f, -0.1665039062500f, -0.2003173828125f, -0.1022949218750f },
    { 0.1373291015625f, 0.4650878906250f, 0.7797851562500f, 0.9721679687500f },
    { 0.9721679687500f, 0.7797851562500f, 0.4650878906250f, 0.1373291015625f },
    { -0.1022949218750f, -0.2003173828125f, -0.1665039062500f, -0.0594482421875f },
    { 0.0476074218750f, 0.1015625000000f, 0.0891113281250f, 0.0332031250000f },
    { -0.0266113281250f, -0.0582275390625f, -0.0517578125000f, -0.0196533203125f },
    { 0.0148925781250f, 0.0330810546875f, 0.0292968750000f, 0.0109863281250f },
    { -0.0083007812500f, -0.0189208984375f, -0.0291748046875f, 0.0017089843750f },
};

float TruePeakMeter::intervalPeak (const float* window) noexcept
{
#if TUNELARK_TRUE_PEAK_SSE
    auto acc = _mm_setzero_ps();
    for (int k = 0; k < taps; ++k)
        acc = _mm_add_ps (acc, _mm_mul_ps (_mm_set1_ps (window[taps - 1 - k]), _mm_load_ps (coefficients[k])));
    // Magnitudes, a NaN (from a NaN sample, or infinities of both signs) as 0.
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    acc = _mm_and_ps (_mm_and_ps (acc, magnitude), _mm_cmpord_ps (acc, acc));
    acc = _mm_max_ps (acc, _mm_movehl_ps (acc, acc));
    acc = _mm_max_ss (acc, _mm_shuffle_ps (acc, acc, 1));
    auto best = _mm_cvtss_f32 (acc);
#else
    float best = 0;
    for (int p = 0; p < phases; ++p)
    {
        float y = 0;
        for (int k = 0; k < taps; ++k)
            y += window[taps - 1 - k] * coefficients[k][p];
        if (std::abs (y) > best)
            best = std::abs (y);
    }
#endif
    for (const auto x : { std::abs (window[5]), std::abs (window[6]) })
        if (x > best)
            best = x;
    return best;
}

float TruePeakMeter::intervalPeak (const float* left, const float* right) noexcept
{
#if TUNELARK_TRUE_PEAK_SSE
    auto l = _mm_setzero_ps(), r = _mm_setzero_ps();
    for (int k = 0; k < taps; ++k)
    {
        const auto c = _mm_load_ps (coefficients[k]);
        l = _mm_add_ps (l, _mm_mul_ps (_mm_set1_ps (left[taps - 1 - k]), c));
        r = _mm_add_ps (r, _mm_mul_ps (_mm_set1_ps (right[taps - 1 - k]), c));
    }
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    l = _mm_and_ps (_mm_and_ps (l, magnitude), _mm_cmpord_ps (l, l));
    r = _mm_and_ps (_mm_and_ps (r, magnitude), _mm_cmpord_ps (r, r));
    auto acc = _mm_max_ps (l, r);
    acc = _mm_max_ps (acc, _mm_movehl_ps (acc, acc));
    acc = _mm_max_ss (acc, _mm_shuffle_ps (acc, acc, 1));
    auto best = _mm_cvtss_f32 (acc);
    for (const auto x : { std::abs (left[5]), std::abs (left[6]), std::abs (right[5]), std::abs (right[6]) })
        if (x > best)
            best = x;
    return best;
#else
    return std::max (intervalPeak (left), intervalPeak (right));
#endif
}

void TruePeakMeter::process (const float* const* channels, int numChannels, int numSamples) noexcept
{
    numChannels = std::clamp (numChannels, 0, 2);
    for (int done = 0; done < numSamples;)
    {
        const auto n = std::min (block, numSamples - done);
        for (int ch = 0; ch < numChannels; ++ch)
            std::memcpy (history[ch] + taps - 1, channels[ch] + done, sizeof (float) * (size_t) n);
        auto top = peak;
        if (numChannels == 2)
            for (int i = 0; i < n; ++i)
                top = std::max (top, intervalPeak (history[0] + i, history[1] + i));
        else if (numChannels == 1)
            for (int i = 0; i < n; ++i)
                top = std::max (top, intervalPeak (history[0] + i));
        peak = top;
        for (int ch = 0; ch < numChannels; ++ch)
            std::memmove (history[ch], history[ch] + n, sizeof (float) * (taps - 1));
        done += n;
    }
}

void TruePeakMeter::flush() noexcept
{
    const float silence[2][taps - 1] = {};
    const float* channels[] = { silence[0], silence[1] };
    process (channels, 2, taps - 1);
}
