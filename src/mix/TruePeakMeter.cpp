#include "mix/TruePeakMeter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#define TUNELARK_TRUE_PEAK_SSE 1
#include <emmintrin.h>
#else
#define TUNELARK_TRUE_PEAK_SSE 0
#endif

namespace
{
template <int Taps>
struct Table
{
    alignas (16) float c[Taps][4];
};

// BS.1770's example interpolator: phases 2 and 3 are phases 1 and 0 reversed.
const Table<12> standard{ {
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
} };

// The zeroth-order modified Bessel function of the first kind, by its series.
double besselI0 (double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

// The fine interpolator: a sinc under a Kaiser window (beta 6, reaching half
// a tap beyond the filter's ends), each phase scaled to unity at DC. Phase p
// lies p / 4 of the way through the interval, on the grid other 4x meters
// read (phase 0 is the older sample itself). Its gain stays within 0.02 dB
// of unity to 18 kHz and 0.1 dB to 19 kHz at 44.1 kHz.
// The same filter's points halfway between those (1/8, 3/8, 5/8 and 7/8 of
// the way), which the limiter holds too.
Table<fineTaps> designFine (double firstPoint)
{
    constexpr int taps = fineTaps;
    constexpr double beta = 6, halfWidth = taps / 2 + 0.5, pi = 3.14159265358979323846;
    Table<fineTaps> table{};
    for (int p = 0; p < 4; ++p)
    {
        const auto at = taps / 2 - 1 + firstPoint + p / 4.0; // where the point lies, in frames from the oldest
        double column[taps], sum = 0;
        for (int k = 0; k < taps; ++k)
        {
            const auto d = at - (taps - 1 - k);
            const auto sinc = d == 0 ? 1.0 : std::sin (pi * d) / (pi * d);
            const auto r = d / halfWidth;
            column[k] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1 - r * r))) / besselI0 (beta);
            sum += column[k];
        }
        for (int k = 0; k < taps; ++k)
            table.c[k][p] = (float) (column[k] / sum);
    }
    return table;
}

const Table<fineTaps> fine = designFine (0.0);
const Table<fineTaps> fineBetween = designFine (0.125);

// The most any of the fine interpolator's points can be, as a part of the
// largest magnitude among the samples it weighs (the sum of its
// coefficients' magnitudes, with room for a float's rounding). An interval
// whose samples are small enough needs no points worked out.
float fineBoundFactor()
{
    double most = 1;
    for (const auto* table : { &fine, &fineBetween })
        for (int p = 0; p < 4; ++p)
        {
            double sum = 0;
            for (int k = 0; k < fineTaps; ++k)
                sum += std::abs ((double) table->c[k][p]);
            most = std::max (most, sum);
        }
    return (float) (most * 1.001);
}
const float fineBound = fineBoundFactor();

// The largest magnitude among the fine interpolator's samples of both channels.
float windowMagnitude (const float* left, const float* right) noexcept
{
    static_assert (fineTaps % 4 == 0);
#if TUNELARK_TRUE_PEAK_SSE
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto most = _mm_setzero_ps();
    for (int k = 0; k < fineTaps; k += 4)
        most = _mm_max_ps (most,
                           _mm_max_ps (_mm_and_ps (_mm_loadu_ps (left + k), magnitude), _mm_and_ps (_mm_loadu_ps (right + k), magnitude)));
    most = _mm_max_ps (most, _mm_movehl_ps (most, most));
    most = _mm_max_ss (most, _mm_shuffle_ps (most, most, 1));
    return _mm_cvtss_f32 (most);
#else
    float most = 0;
    for (int k = 0; k < fineTaps; ++k)
        most = std::max ({ most, std::abs (left[k]), std::abs (right[k]) });
    return most;
#endif
}

template <int Taps>
const Table<Taps>& tableFor();
template <>
const Table<12>& tableFor<12>()
{
    return standard;
}
template <>
const Table<fineTaps>& tableFor<fineTaps>()
{
    return fine;
}
} // namespace

template <int Taps>
const float (&BasicTruePeakMeter<Taps>::coefficients())[Taps][4]
{
    return tableFor<Taps>().c;
}

template <int Taps>
float BasicTruePeakMeter<Taps>::intervalPeak (const float* window) noexcept
{
    const auto& c = tableFor<Taps>().c;
    constexpr int a = Taps / 2 - 1, b = Taps / 2; // the interval's two samples
#if TUNELARK_TRUE_PEAK_SSE
    auto acc = _mm_setzero_ps();
    for (int k = 0; k < Taps; ++k)
        acc = _mm_add_ps (acc, _mm_mul_ps (_mm_set1_ps (window[Taps - 1 - k]), _mm_load_ps (c[k])));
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
        for (int k = 0; k < Taps; ++k)
            y += window[Taps - 1 - k] * c[k][p];
        if (std::abs (y) > best)
            best = std::abs (y);
    }
#endif
    for (const auto x : { std::abs (window[a]), std::abs (window[b]) })
        if (x > best)
            best = x;
    return best;
}

template <int Taps>
float BasicTruePeakMeter<Taps>::intervalPeak (const float* left, const float* right) noexcept
{
#if TUNELARK_TRUE_PEAK_SSE
    const auto& c = tableFor<Taps>().c;
    constexpr int a = Taps / 2 - 1, b = Taps / 2;
    auto l = _mm_setzero_ps(), r = _mm_setzero_ps();
    for (int k = 0; k < Taps; ++k)
    {
        const auto row = _mm_load_ps (c[k]);
        l = _mm_add_ps (l, _mm_mul_ps (_mm_set1_ps (left[Taps - 1 - k]), row));
        r = _mm_add_ps (r, _mm_mul_ps (_mm_set1_ps (right[Taps - 1 - k]), row));
    }
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    l = _mm_and_ps (_mm_and_ps (l, magnitude), _mm_cmpord_ps (l, l));
    r = _mm_and_ps (_mm_and_ps (r, magnitude), _mm_cmpord_ps (r, r));
    auto acc = _mm_max_ps (l, r);
    acc = _mm_max_ps (acc, _mm_movehl_ps (acc, acc));
    acc = _mm_max_ss (acc, _mm_shuffle_ps (acc, acc, 1));
    auto best = _mm_cvtss_f32 (acc);
    for (const auto x : { std::abs (left[a]), std::abs (left[b]), std::abs (right[a]), std::abs (right[b]) })
        if (x > best)
            best = x;
    return best;
#else
    return std::max (intervalPeak (left), intervalPeak (right));
#endif
}

const float (&fineBetweenCoefficients())[fineTaps][4]
{
    return fineBetween.c;
}

float fineDensePeak (const float* left, const float* right, float floor) noexcept
{
    return fineBound * windowMagnitude (left, right) <= floor ? 0.0f : fineDensePeak (left, right);
}

float fineDensePeak (const float* left, const float* right) noexcept
{
    constexpr int taps = fineTaps;
#if TUNELARK_TRUE_PEAK_SSE
    auto l = _mm_setzero_ps(), r = _mm_setzero_ps(), lb = _mm_setzero_ps(), rb = _mm_setzero_ps();
    for (int k = 0; k < taps; ++k)
    {
        const auto x = _mm_set1_ps (left[taps - 1 - k]), y = _mm_set1_ps (right[taps - 1 - k]);
        const auto row = _mm_load_ps (fine.c[k]), between = _mm_load_ps (fineBetween.c[k]);
        l = _mm_add_ps (l, _mm_mul_ps (x, row));
        r = _mm_add_ps (r, _mm_mul_ps (y, row));
        lb = _mm_add_ps (lb, _mm_mul_ps (x, between));
        rb = _mm_add_ps (rb, _mm_mul_ps (y, between));
    }
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto clean = [&magnitude] (__m128 v) { return _mm_and_ps (_mm_and_ps (v, magnitude), _mm_cmpord_ps (v, v)); };
    auto acc = _mm_max_ps (_mm_max_ps (clean (l), clean (r)), _mm_max_ps (clean (lb), clean (rb)));
    acc = _mm_max_ps (acc, _mm_movehl_ps (acc, acc));
    acc = _mm_max_ss (acc, _mm_shuffle_ps (acc, acc, 1));
    auto best = _mm_cvtss_f32 (acc);
#else
    float best = 0;
    for (const auto* channel : { left, right })
        for (const auto* table : { &fine, &fineBetween })
            for (int p = 0; p < 4; ++p)
            {
                float y = 0;
                for (int k = 0; k < taps; ++k)
                    y += channel[taps - 1 - k] * table->c[k][p];
                if (std::abs (y) > best)
                    best = std::abs (y);
            }
#endif
    for (const auto x :
         { std::abs (left[taps / 2 - 1]), std::abs (left[taps / 2]), std::abs (right[taps / 2 - 1]), std::abs (right[taps / 2]) })
        if (x > best)
            best = x;
    return best;
}

template <int Taps>
void BasicTruePeakMeter<Taps>::process (const float* const* channels, int numChannels, int numSamples) noexcept
{
    numChannels = std::clamp (numChannels, 0, 2);
    for (int done = 0; done < numSamples;)
    {
        const auto n = std::min (block, numSamples - done);
        for (int ch = 0; ch < numChannels; ++ch)
            std::memcpy (history[ch] + taps - 1, channels[ch] + done, sizeof (float) * (size_t) n);
        auto top = peak;
        if (numChannels == 2 && Taps == fineTaps)
        {
            // An interval whose samples can't make a point above the peak so
            // far is passed over: the peak comes out the same.
            for (int i = 0; i < n; ++i)
                if (!(fineBound * windowMagnitude (history[0] + i, history[1] + i) <= top))
                    top = std::max (top, intervalPeak (history[0] + i, history[1] + i));
        }
        else if (numChannels == 2)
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

template <int Taps>
void BasicTruePeakMeter<Taps>::flush() noexcept
{
    const float silence[2][taps - 1] = {};
    const float* channels[] = { silence[0], silence[1] };
    process (channels, 2, taps - 1);
}

template class BasicTruePeakMeter<12>;
template class BasicTruePeakMeter<fineTaps>;
