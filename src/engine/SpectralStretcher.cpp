#include "engine/SpectralStretcher.h"

#include "engine/Float4.h"
#include "engine/Float8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tunelark
{
namespace
{
    constexpr float silenceThreshold = 1e-15f;
    constexpr float tinyWeight = 1e-30f;
    constexpr float tinyEnergy = 1e-15f;

    // Bessel I0 by its power series, stopping at the first term of 1e-4 or less.
    double besselI0 (double z)
    {
        double sum = 1, term = 1;
        const double quarterSquare = z * z / 4;
        for (int k = 1; k < 1000; ++k)
        {
            term *= quarterSquare / ((double) k * (double) k);
            if (term <= 1e-4)
                break;
            sum += term;
        }
        return sum;
    }

    // Sine and cosine of four angles (of up to a few thousand radians), to
    // about 1e-7: Cody-Waite reduction by pi / 2 and the usual polynomials.
    void sinCos4 (const float* x, float* sines, float* cosines) noexcept
    {
#if TUNELARK_FLOAT4_SSE
        const __m128 v = _mm_loadu_ps (x);
        const __m128i quadrant = _mm_cvtps_epi32 (_mm_mul_ps (v, _mm_set1_ps (0.63661977236f)));
        const __m128 j = _mm_cvtepi32_ps (quadrant);
        __m128 y = _mm_sub_ps (v, _mm_mul_ps (j, _mm_set1_ps (1.5703125f)));
        y = _mm_sub_ps (y, _mm_mul_ps (j, _mm_set1_ps (4.837512969970703125e-4f)));
        y = _mm_sub_ps (y, _mm_mul_ps (j, _mm_set1_ps (7.54978995489188216e-8f)));
        const __m128 z = _mm_mul_ps (y, y);
        __m128 sp = _mm_add_ps (_mm_mul_ps (z, _mm_set1_ps (-1.9515295891e-4f)), _mm_set1_ps (8.3321608736e-3f));
        sp = _mm_add_ps (_mm_mul_ps (sp, z), _mm_set1_ps (-1.6666654611e-1f));
        sp = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (sp, z), y), y);
        __m128 cp = _mm_add_ps (_mm_mul_ps (z, _mm_set1_ps (2.443315711809948e-5f)), _mm_set1_ps (-1.388731625493765e-3f));
        cp = _mm_add_ps (_mm_mul_ps (cp, z), _mm_set1_ps (4.166664568298827e-2f));
        cp = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_mul_ps (cp, z), z), _mm_mul_ps (z, _mm_set1_ps (0.5f))), _mm_set1_ps (1.0f));

        // Quadrant q: (sin, cos) = (s, c), (c, -s), (-s, -c), (-c, s).
        const __m128i one = _mm_set1_epi32 (1), two = _mm_set1_epi32 (2);
        const __m128 swap = _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (quadrant, one), one));
        const __m128 sine = _mm_or_ps (_mm_and_ps (swap, cp), _mm_andnot_ps (swap, sp));
        const __m128 cosine = _mm_or_ps (_mm_and_ps (swap, sp), _mm_andnot_ps (swap, cp));
        const __m128 sineSign = _mm_castsi128_ps (_mm_slli_epi32 (_mm_and_si128 (quadrant, two), 30));
        const __m128 cosineSign = _mm_castsi128_ps (_mm_slli_epi32 (_mm_and_si128 (_mm_add_epi32 (quadrant, one), two), 30));
        _mm_storeu_ps (sines, _mm_xor_ps (sine, sineSign));
        _mm_storeu_ps (cosines, _mm_xor_ps (cosine, cosineSign));
#else
        for (int i = 0; i < 4; ++i)
        {
            sines[i] = std::sin (x[i]);
            cosines[i] = std::cos (x[i]);
        }
#endif
    }

    // Where the bins x = source[j] - shift (source j itself when source is
    // null), j in [from, to), lie in a padded row: the bin floor (x) and the
    // fraction x - floor (x); outside [-1, bins), where both neighbours are
    // zeros, -2 (pointing into the padding) and 0.
    void locateBins (const float* source, int from, int to, float shift, int bins, int* index, float* fraction) noexcept
    {
        int j = from;
#if TUNELARK_FLOAT4_SSE
        const __m128 low = _mm_set1_ps (-1.0f), high = _mm_set1_ps ((float) bins), one = _mm_set1_ps (1.0f);
        const __m128 by = _mm_set1_ps (shift), sign = _mm_set1_ps (-0.0f);
        const __m128i outside = _mm_set1_epi32 (-2);
        for (; j + 4 <= to; j += 4)
        {
            const __m128 s = source != nullptr ? _mm_loadu_ps (source + j) : _mm_cvtepi32_ps (_mm_setr_epi32 (j, j + 1, j + 2, j + 3));
            const __m128 x = _mm_sub_ps (s, by);
            const __m128 inside = _mm_and_ps (_mm_cmpge_ps (x, low), _mm_cmplt_ps (x, high));
            // floor: truncate, step down where that rounded up, keep the sign of -0
            const __m128 t = _mm_cvtepi32_ps (_mm_cvttps_epi32 (_mm_and_ps (inside, x)));
            const __m128 f = _mm_or_ps (_mm_sub_ps (t, _mm_and_ps (_mm_cmpgt_ps (t, x), one)), _mm_and_ps (x, sign));
            const __m128i keep = _mm_castps_si128 (inside);
            const __m128i i = _mm_or_si128 (_mm_and_si128 (keep, _mm_cvttps_epi32 (f)), _mm_andnot_si128 (keep, outside));
            _mm_storeu_si128 ((__m128i*) (index + j), i);
            _mm_storeu_ps (fraction + j, _mm_and_ps (inside, _mm_sub_ps (x, f)));
        }
#endif
        for (; j < to; ++j)
        {
            const float x = (source != nullptr ? source[j] : (float) j) - shift;
            if (!(x >= -1.0f && x < (float) bins))
            {
                index[j] = -2;
                fraction[j] = 0;
                continue;
            }
            const float f = std::floor (x);
            index[j] = (int) f;
            fraction[j] = x - f;
        }
    }

    // One pass of the smoothing recursion v += (in[k] - v) * alpha over the
    // bins in order (or in reverse), writing each v to out (not in), and the
    // last v. Its chain of dependent operations is what costs; so the bins are
    // cut into runs, and every run but the first starts `warmup` bins early
    // from a guess, all runs side by side. The recursion forgets its start,
    // so a guessed run soon follows the exact values bit for bit; each run is
    // then recomputed from the exact value before it until it meets its
    // guessed values, from where those are exact (the same operations on the
    // same values), or to its end if they never meet.
    template <bool reversed>
    float smoothingPass (const float* in, float* out, int n, float alpha, float v0) noexcept
    {
        constexpr int runs = 8, warmup = 64;
        const auto at = [n] (int k) { return reversed ? n - 1 - k : k; };
        const int length = (n + runs - 1) / runs;
        if (length < warmup)
        {
            float v = v0;
            for (int k = 0; k < n; ++k)
            {
                v += (in[at (k)] - v) * alpha;
                out[at (k)] = v;
            }
            return v;
        }

        float v[runs];
        int start[runs];
        for (int j = 0; j < runs; ++j)
        {
            start[j] = j * length - warmup;
            v[j] = j == 0 ? v0 : in[at (start[j])];
        }
        // The first run has no warmup; the last one may be shorter.
        const int lastSteps = n - start[runs - 1];
        for (int t = 0; t < warmup + length; ++t)
            for (int j = 0; j < runs; ++j)
            {
                if ((j == 0 && t < warmup) || (j == runs - 1 && t >= lastSteps))
                    continue;
                const int k = start[j] + t;
                v[j] += (in[at (k)] - v[j]) * alpha;
                if (t >= warmup)
                    out[at (k)] = v[j];
            }

        const auto bits = [] (float x)
        {
            std::uint32_t b;
            std::memcpy (&b, &x, sizeof (b));
            return b;
        };
        float exact = out[at (length - 1)];
        for (int j = 1; j < runs; ++j)
        {
            const int from = j * length, to = std::min (n, from + length);
            float x = exact;
            for (int k = from; k < to; ++k)
            {
                x += (in[at (k)] - x) * alpha;
                if (bits (x) == bits (out[at (k)]))
                    break;
                out[at (k)] = x;
            }
            exact = out[at (to - 1)];
        }
        return exact;
    }

    // The rows that the stereo phase terms read and write.
    struct StereoTermRows
    {
        const float* currentRe[2];
        const float* currentIm[2];
        const float* sourceRe[2];
        const float* sourceIm[2];
        const float* outputRe[2];
        const float* outputIm[2];
        const float* energy[2];
        float* terms[8];
    };

    namespace four
    {
        using V = simd::Float4;
        using simd::broadcast;
        using simd::load;
        using simd::selectGreater;
        using simd::store;
#include "engine/SpectralStretcherTerms.h"
    } // namespace four

#if TUNELARK_FLOAT8_AVX
#define TUNELARK_STRETCH_WIDE 1
    // The same loops eight lanes wide where the processor has AVX.
    const bool wideAvailable = simd8::available();

#pragma GCC push_options
#pragma GCC target("avx")
    namespace wide
    {
        using V = simd8::Float8;
        using simd8::broadcast;
        using simd8::load;
        using simd8::store;
        // a > b ? x : y, lane by lane.
        inline V selectGreater (V a, V b, V x, V y) noexcept
        {
            return { _mm256_blendv_ps (y.v, x.v, _mm256_cmp_ps (a.v, b.v, _CMP_GT_OQ)) };
        }
#include "engine/SpectralStretcherTerms.h"

        // The time prediction without a frequency map (see predictChannel),
        // eight bins at a time with the same operations; returns the first
        // bin not done.
        int predictIdentityWide (int bins, const float* cr, const float* ci, const float* pr, const float* pi, const float* en, float* orr,
                                 float* oi, float* oe, float* sr, float* si, float tinyEnergy) noexcept
        {
            const V tiny = broadcast (tinyEnergy);
            int k = 0;
            for (; k + 8 <= bins; k += 8)
            {
                const V s0 = load (cr + k), s1 = load (ci + k);
                const V p0 = load (pr + k), p1 = load (pi + k);
                const V o0 = load (orr + k), o1 = load (oi + k);
                const V e = load (en + k);
                const V ar = o0 * s0 - o1 * s1, ai = o0 * s1 + o1 * s0;
                const V br = ar * p0 + ai * p1, bi = ai * p0 - ar * p1;
                const V d = V{ _mm256_max_ps (e.v, _mm256_loadu_ps (oe + k)) } + tiny;
                store (orr + k, V{ _mm256_div_ps (br.v, d.v) });
                store (oi + k, V{ _mm256_div_ps (bi.v, d.v) });
                store (oe + k, e);
                store (sr + k, s0);
                store (si + k, s1);
            }
            _mm256_zeroupper();
            return k;
        }

        int stereoIdentityTermsWide (const StereoTermRows& rows, int k, int end, int nearIndex, int farIndex, float nearShift,
                                     float farShift, int reach) noexcept
        {
            k = stereoIdentityTerms (rows, k, end, nearIndex, farIndex, nearShift, farShift, reach);
            _mm256_zeroupper();
            return k;
        }
    } // namespace wide
#pragma GCC pop_options
#else
#define TUNELARK_STRETCH_WIDE 0
#endif

    // A float bound for a bin index, clamped to [0, limit] (NaN counts as 0).
    int clampIndex (float x, int limit) noexcept
    {
        if (!(x > 0.0f))
            return 0;
        if (x >= (float) limit)
            return limit;
        return (int) x;
    }
} // namespace

SpectralStretcher::SpectralStretcher()
{
    std::uint32_t seed = 5489u;
    try
    {
        std::random_device device;
        seed = device();
    }
    catch (...)
    {
    }
    random.seed (seed);
}

SpectralStretcher::~SpectralStretcher() = default;

int SpectralStretcher::blockSamplesFor (double sampleRate) noexcept
{
    return (int) ((double) (float) sampleRate * 0.12);
}

int SpectralStretcher::intervalSamplesFor (double sampleRate) noexcept
{
    return (int) ((double) (float) sampleRate * 0.03);
}

int SpectralStretcher::fftSizeFor (int blockSamples) noexcept
{
    // Four times c x m, with c a power of two and m one of 1, 2, 3, 4, 5, 6, 8,
    // so that half the size is a power of two times 1, 3 or 5.
    const int d = ((std::max (blockSamples, 1) + 1) / 2 + 1) / 2;
    int c = 1;
    while (c < std::min (d, 16))
        c *= 2;
    while (8 * c < d)
        c *= 2;
    int m = (d + c - 1) / c;
    if (m == 7)
        m = 8;
    return 4 * c * std::max (m, 1);
}

void SpectralStretcher::setTransposeFactor (float multiplier, float limit) noexcept
{
    frequencyFactor = multiplier;
    tonalityLimit = limit;
}

void SpectralStretcher::configure (int newChannels, int newBlockSamples, int newIntervalSamples, bool spread)
{
    channels = 0; // unconfigured until everything is sized
    const int c = std::max (1, newChannels);
    blockSamples = std::max (4, newBlockSamples);
    intervalSamples = std::clamp (newIntervalSamples, 1, blockSamples);
    spreadProcessing = spread;
    fftSize = fftSizeFor (blockSamples);
    binCount = fftSize / 2;
    fft.prepare (fftSize);

    const int b = blockSamples, h = intervalSamples, bins = binCount;
    const auto perChannel = [c] (int n) { return (size_t) c * (size_t) n; };

    inputRingLength = b + h + 1;
    inputRing.assign (perChannel (inputRingLength), 0.0f);
    snapshot.assign (perChannel (b + h), 0.0f);
    staging.assign ((size_t) (b + h), 0.0f);
    outputSums.assign (perChannel (b), 0.0f);
    windowSums.assign ((size_t) b, 0.0f);
    readCopySums.assign (perChannel (h), 0.0f);
    readCopyWindow.assign ((size_t) h, tinyWeight);

    for (auto* values : { &outputRe, &outputIm, &outputEnergy, &sourceRe, &sourceIm })
        values->assign (perChannel (bins), 0.0f);
    // Interpolation in the phase combination reaches up to twice `reach`
    // bins (plus one) beyond either edge of the spectrum.
    reach = std::max (1, (int) std::roundf ((float) fftSize / (float) h));
    pad = 2 * reach + 4;
    paddedStride = bins + 2 * pad;
    for (auto* values : { &currentRe, &currentIm, &previousRe, &previousIm, &energy })
        values->assign (perChannel (paddedStride), 0.0f);
    for (auto* values : { &mapIndex, &nearIndex, &farIndex })
        values->assign ((size_t) bins, 0);
    for (auto* values : { &mapFraction, &nearFraction, &farFraction })
        values->assign ((size_t) bins, 0.0f);
    loudest.assign ((size_t) bins, 0);
    terms.assign ((size_t) bins * 8, 0.0f);
    energySum.assign ((size_t) bins, 0.0f);
    smoothedEnergy.assign ((size_t) bins, 0.0f);
    smoothingScratch.assign ((size_t) bins, 0.0f);
    mapSource.assign ((size_t) bins, 0.0f);
    mapSlope.assign ((size_t) bins, 1.0f);
    peaks.clear();
    peaks.reserve ((size_t) bins / 2 + 1);
    timeBuffer.assign ((size_t) std::max (b, fftSize), 0.0f);
    steps.clear();
    steps.reserve ((size_t) (5 * c + 17));

    turnRe.assign ((size_t) bins, 1.0f);
    turnIm.assign ((size_t) bins, 0.0f);

    buildWindow();
    channels = c;
    preOutput.assign (perChannel (outputLatency()), 0.0f);
    preOutputRows.resize ((size_t) c);
    for (int i = 0; i < c; ++i)
        preOutputRows[(size_t) i] = preOutput.data() + (size_t) i * (size_t) outputLatency();

    resetRings (0.1f);
    takeSnapshot();
    takeReadCopy();
    samplesSinceFrame = noFrame;
    stepsTotal = stepsDone = 0;
    newInput = needPreviousAnalysis = mapActive = false;
    stretchFactor = 0;
    mapIsIdentity = true;
    currentIsStale = false;
}

void SpectralStretcher::buildWindow()
{
    // A Kaiser window whose beta follows the overlap, power-normalised so that
    // the squares of the windows overlapping at any sample sum to 1.
    const int b = blockSamples, h = intervalSamples;
    const double r = (double) b / (double) h;
    double q = 0.25 * std::max (0.0, 3.0 - r) + 8.0 / ((r + 3.0) * (r + 3.0)) + r;
    q = std::max (2.0, q);
    const double beta = M_PI * std::sqrt (q * q / 4.0 - 1.0);
    const double scale = besselI0 (beta);

    window.resize ((size_t) b);
    for (int i = 0; i < b; ++i)
    {
        const double x = (double) (2 * i + (b % 2)) / (double) b - 1.0;
        window[(size_t) i] = (float) (besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - x * x))) / scale);
    }
    for (int j = 0; j < h && j < b; ++j)
    {
        double sum = 0;
        for (int i = j; i < b; i += h)
            sum += (double) (window[(size_t) i] * window[(size_t) i]);
        const double gain = 1.0 / std::sqrt (sum);
        for (int i = j; i < b; i += h)
            window[(size_t) i] = (float) ((double) window[(size_t) i] * gain);
    }

    int peak = b / 2;
    for (int i = 0; i < b; ++i)
        if (window[(size_t) i] > window[(size_t) peak])
            peak = i;
    analysisPeak = synthesisPeak = peak;

    windowWeight.resize ((size_t) b);
    for (int i = 0; i < b; ++i)
        windowWeight[(size_t) i] = (float) fftSize * window[(size_t) i] * window[(size_t) i];
}

void SpectralStretcher::resetRings (float seedFactor) noexcept
{
    const int b = blockSamples, h = intervalSamples;
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    std::fill (outputSums.begin(), outputSums.end(), 0.0f);
    inputWritePosition = b;
    outputReadPosition = 0;

    // One frame's weight, folded into the steady state of frames every H
    // samples and scaled down: the first frames are divided by their own
    // weight plus a tenth of that.
    std::copy (windowWeight.begin(), windowWeight.end(), windowSums.begin());
    for (int i = b - h - 1; i >= 0; --i)
        windowSums[(size_t) i] += windowSums[(size_t) (i + h)];
    for (auto& w : windowSums)
        w = w * seedFactor + tinyWeight;
    advanceOutput (h);
}

void SpectralStretcher::advanceOutput (int count) noexcept
{
    const int b = blockSamples;
    int p = outputReadPosition;
    for (int left = count; left > 0;)
    {
        const int run = std::min (left, b - p);
        for (int c = 0; c < channels; ++c)
        {
            float* sums = outputSums.data() + (size_t) c * (size_t) b + (size_t) p;
            std::fill (sums, sums + run, 0.0f);
        }
        std::fill (windowSums.data() + p, windowSums.data() + p + run, tinyWeight);
        left -= run;
        p = p + run == b ? 0 : p + run;
    }
    outputReadPosition = p;
}

void SpectralStretcher::takeReadCopy() noexcept
{
    const int b = blockSamples, h = intervalSamples;
    for (int i = 0, p = outputReadPosition; i < h;)
    {
        const int run = std::min (h - i, b - p);
        for (int c = 0; c < channels; ++c)
            std::memcpy (readCopySums.data() + (size_t) c * (size_t) h + (size_t) i,
                         outputSums.data() + (size_t) c * (size_t) b + (size_t) p, sizeof (float) * (size_t) run);
        std::memcpy (readCopyWindow.data() + i, windowSums.data() + p, sizeof (float) * (size_t) run);
        i += run;
        p = p + run == b ? 0 : p + run;
    }
    readCopyPosition = 0;
}

void SpectralStretcher::clearBinStates() noexcept
{
    for (auto* values : { &currentRe, &currentIm, &previousRe, &previousIm, &outputRe, &outputIm, &energy })
        std::fill (values->begin(), values->end(), 0.0f);
    currentIsStale = false;
}

void SpectralStretcher::clearFrameState() noexcept
{
    samplesSinceFrame = noFrame;
    stepsTotal = stepsDone = 0;
    newInput = needPreviousAnalysis = mapActive = false;
    stretchFactor = 0;
    clearBinStates();
}

void SpectralStretcher::reset() noexcept
{
    if (!isConfigured())
        return;
    resetRings (0.1f);
    takeSnapshot();
    takeReadCopy();
    lastFramePosition = -1;
    fresh = false;
    clearFrameState();
    silentSamples = 0;
}

void SpectralStretcher::writeInput (int target) noexcept
{
    const int span = blockSamples + intervalSamples;
    const int n = std::min (target - consumed, span);
    if (n > 0)
    {
        const int length = inputRingLength;
        for (int c = 0; c < channels; ++c)
        {
            const float* from = currentInputs[c] + currentInputOffset + target - n;
            float* ring = inputRing.data() + (size_t) c * (size_t) length;
            const int first = std::min (n, length - inputWritePosition);
            std::memcpy (ring + inputWritePosition, from, sizeof (float) * (size_t) first);
            std::memcpy (ring, from + first, sizeof (float) * (size_t) (n - first));
        }
        inputWritePosition = (inputWritePosition + n) % length;
    }
    consumed = std::max (consumed, target);
}

void SpectralStretcher::takeSnapshot() noexcept
{
    const int span = blockSamples + intervalSamples, length = inputRingLength;
    const int start = (inputWritePosition + length - span) % length;
    const int first = std::min (span, length - start);
    for (int c = 0; c < channels; ++c)
    {
        const float* ring = inputRing.data() + (size_t) c * (size_t) length;
        float* to = snapshot.data() + (size_t) c * (size_t) span;
        std::memcpy (to, ring + start, sizeof (float) * (size_t) first);
        std::memcpy (to + first, ring, sizeof (float) * (size_t) (span - first));
    }
}

//==============================================================================
void SpectralStretcher::process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept
{
    const int n = std::max (0, inputSamples), m = std::max (0, outputSamples);
    if (!isConfigured())
    {
        for (int c = 0; c < std::max (channels, 0); ++c)
            std::fill (outputs[c], outputs[c] + m, 0.0f);
        return;
    }
    currentInputs = inputs;
    currentInputOffset = 0;
    consumed = 0;

    // The sum of squares only grows, so it can stop once it is past the
    // threshold (or NaN): the answer is the same as the whole sum's.
    float sum = 0;
    for (int c = 0; c < channels && sum < silenceThreshold; ++c)
        for (int i = 0; i < n && sum < silenceThreshold;)
            for (const int end = std::min (n, i + 64); i < end; ++i)
                sum += inputs[c][i] * inputs[c][i];

    if (sum < silenceThreshold)
    {
        if (silentSamples >= 2 * (std::uint64_t) blockSamples)
        {
            // Long silence: pass it straight through without spectral work.
            if (hasSignal)
            {
                hasSignal = false;
                clearFrameState();
            }
            for (int c = 0; c < channels; ++c)
            {
                if (n > 0)
                    for (int i = 0; i < m; ++i)
                        outputs[c][i] = inputs[c][i % n];
                else
                    std::fill (outputs[c], outputs[c] + m, 0.0f);
            }
            writeInput (n);
            return;
        }
        silentSamples += (std::uint64_t) n;
    }
    else
    {
        silentSamples = 0;
        hasSignal = true;
    }

    runOutput (n, outputs, m);
    writeInput (n);
    lastFramePosition -= n;
}

void SpectralStretcher::runOutput (int inputSamples, float* const* outputs, int outputSamples) noexcept
{
    // Output is read in runs that end where a frame starts. With spread
    // processing the steps due by a run's last sample are run before it is
    // read: they write the live rings, while output comes from the read copy.
    const int b = blockSamples, h = intervalSamples;
    const auto readRun = [this] (float* sums, int stride, float* weights, int p, float* const* to, int at, int count) noexcept
    {
        for (int c = 0; c < channels; ++c)
        {
            float* slots = sums + (size_t) c * (size_t) stride + (size_t) p;
            float* out = to[c] + at;
            for (int j = 0; j < count; ++j)
            {
                out[j] = slots[j] / weights[p + j];
                slots[j] = 0.0f;
            }
        }
        std::fill (weights + p, weights + p + count, tinyWeight);
    };

    for (int i = 0; i < outputSamples;)
    {
        if (samplesSinceFrame >= (std::uint64_t) h)
            startFrame (i, inputSamples, outputSamples);

        int run = (int) std::min ((std::uint64_t) (outputSamples - i), (std::uint64_t) h - samplesSinceFrame);
        if (spreadProcessing)
            run = std::max (1, std::min (run, h - readCopyPosition));

        std::uint64_t due = stepsTotal;
        if (spreadProcessing)
        {
            const float f = ((float) stepsTotal + 0.999f) * (float) (samplesSinceFrame + (std::uint64_t) run) / (float) h;
            due = std::min (stepsTotal, (std::uint64_t) f);
        }
        while (stepsDone < due)
            runStep (steps[(size_t) stepsDone++]);
        samplesSinceFrame += (std::uint64_t) run;

        if (spreadProcessing)
        {
            // Past the copy's end (only after a seek) its last slot is read again.
            readRun (readCopySums.data(), h, readCopyWindow.data(), std::min (readCopyPosition, h - 1), outputs, i, run);
            readCopyPosition += run;
        }
        else
        {
            const int p = outputReadPosition, first = std::min (run, b - p);
            readRun (outputSums.data(), b, windowSums.data(), p, outputs, i, first);
            readRun (outputSums.data(), b, windowSums.data(), 0, outputs, i + first, run - first);
            outputReadPosition = p + run >= b ? p + run - b : p + run;
        }
        i += run;
    }
}

void SpectralStretcher::startFrame (int outputIndex, int inputSamples, int outputSamples) noexcept
{
    const int h = intervalSamples;
    const int pos = (int) std::roundf ((float) outputIndex * (float) inputSamples / (float) outputSamples);
    samplesSinceFrame = stepsTotal = stepsDone = 0;
    const int advance = pos - lastFramePosition;
    lastFramePosition = pos;

    writeInput (pos);
    takeSnapshot();
    if (spreadProcessing)
    {
        takeReadCopy();
        advanceOutput (h);
    }

    newInput = fresh || advance > 0;
    if (!newInput && currentIsStale)
    {
        std::copy (previousRe.begin(), previousRe.end(), currentRe.begin());
        std::copy (previousIm.begin(), previousIm.end(), currentIm.begin());
        currentIsStale = false;
    }
    mapActive = !(frequencyFactor == 1.0f);
    if (newInput)
        needPreviousAnalysis = fresh || std::abs (h - advance) >= 2;
    stretchFactor = fresh ? firstFrameFactor : (float) h / (float) std::max (advance, 1);
    fresh = false;

    buildSteps();
    stepsTotal = steps.size();
}

void SpectralStretcher::buildSteps() noexcept
{
    steps.clear();
    const auto add = [this] (StepKind kind, int argument = 0) { steps.push_back ({ kind, argument }); };
    if (newInput && needPreviousAnalysis)
    {
        for (int c = 0; c < channels; ++c)
            add (StepKind::analysePrevious, c);
        add (StepKind::storePrevious);
    }
    if (newInput)
    {
        for (int c = 0; c < channels; ++c)
            add (StepKind::analyseCurrent, c);
        add (StepKind::storeCurrent);
        for (int c = 0; c < channels; ++c)
            add (StepKind::rotate, c);
    }
    if (mapActive)
    {
        add (StepKind::mapEnergy);
        add (StepKind::mapSmooth);
        add (StepKind::mapSmooth);
        add (StepKind::mapPeaks);
        add (StepKind::mapBins);
    }
    else
    {
        add (StepKind::mapIdentity);
    }
    for (int c = 0; c < channels; ++c)
        add (StepKind::predict, c);
    for (int part = 0; part < 8; ++part)
        add (StepKind::combine, part);
    if (newInput)
        add (StepKind::handOver);
    add (StepKind::copyOutput);
    for (int c = 0; c < channels; ++c)
        add (StepKind::synthesise, c);
}

void SpectralStretcher::runStep (const Step& step) noexcept
{
    const int c = step.argument;
    switch (step.kind)
    {
        // Analysis writes straight into the bin records and synthesis reads
        // straight from them, so the store and copy steps have nothing to do.
        case StepKind::analysePrevious: analyseChannel (c, intervalSamples, paddedRow (previousRe, c), paddedRow (previousIm, c)); break;
        case StepKind::analyseCurrent:
            analyseChannel (c, 0, paddedRow (currentRe, c), paddedRow (currentIm, c));
            currentIsStale = false;
            break;
        case StepKind::storePrevious:
        case StepKind::storeCurrent:
        case StepKind::copyOutput: break;
        // The phase advance that a moved bin needs is applied per bin by the
        // time prediction (see buildBinMap), so the rotation step is empty.
        case StepKind::rotate: break;
        case StepKind::mapIdentity:
            computeEnergies (false);
            mapIsIdentity = true;
            break;
        case StepKind::mapEnergy: computeEnergies (true); break;
        case StepKind::mapSmooth: smoothEnergies(); break;
        case StepKind::mapPeaks: findPeaks(); break;
        case StepKind::mapBins: buildBinMap(); break;
        case StepKind::predict: predictChannel (c); break;
        case StepKind::combine: combinePhases (c); break;
        case StepKind::handOver:
            // The current spectra become the previous ones; the old previous
            // ones left in the current rows are overwritten by the next
            // frame's analysis, or replaced by a copy if it has no new input.
            std::swap (currentRe, previousRe);
            std::swap (currentIm, previousIm);
            currentIsStale = true;
            break;
        case StepKind::synthesise: synthesiseChannel (c); break;
    }
}

//==============================================================================
void SpectralStretcher::seek (const float* const* inputs, int inputSamples) noexcept
{
    if (!isConfigured())
        return;
    const int a = std::max (0, inputSamples);
    const int b = blockSamples, h = intervalSamples, span = b + h, latency = outputLatency();
    reset();

    const int e = std::max (0, analysisPeak + a - b); // the input beyond the input latency
    const int lead = a - e;

    // The input latency's worth before the sought position goes straight into
    // the analysis ring, after zeros.
    float prefixSum = 0;
    const int count = std::min (lead, span);
    for (int c = 0; c < channels; ++c)
    {
        std::fill (staging.begin(), staging.end(), 0.0f);
        for (int i = 0; i < count; ++i)
        {
            const float v = inputs[c][lead - count + i];
            staging[(size_t) (span - count + i)] = v;
            prefixSum += v * v;
        }
        float* ring = inputRing.data() + (size_t) c * (size_t) inputRingLength;
        for (int i = 0, p = inputWritePosition; i < span; ++i)
        {
            ring[p] = staging[(size_t) i];
            if (++p == inputRingLength)
                p = 0;
        }
    }
    inputWritePosition = (inputWritePosition + span) % inputRingLength;

    const float rate = (float) e / (float) latency;
    fresh = true;
    firstFrameFactor = rate * (float) h > 1.0f ? 1.0f / rate : (float) h;

    if (!(prefixSum < silenceThreshold))
    {
        silentSamples = 0;
        hasSignal = true;
    }
    if (e > 0)
    {
        float restSum = 0;
        for (int c = 0; c < channels; ++c)
            for (int i = lead; i < a; ++i)
                restSum += inputs[c][i] * inputs[c][i];
        if (!(restSum < silenceThreshold))
        {
            silentSamples = 0;
            hasSignal = true;
        }
        else
        {
            silentSamples += (std::uint64_t) e;
        }
    }

    // Run the output latency's worth of frames over the rest of the input, to
    // a side buffer the caller never sees.
    currentInputs = inputs;
    currentInputOffset = lead;
    consumed = 0;
    runOutput (e, preOutputRows.data(), latency);
    writeInput (e);
    lastFramePosition -= e;

    // Subtract the pre-roll's output, mirrored in time, from the first output
    // samples that follow: what the frames spread before the sought position
    // cancels, so the output starts there without a fade-in. With spread
    // processing the next samples may still come from the read copy.
    const int folded = std::min (latency, b);
    const int fromCopy = spreadProcessing && samplesSinceFrame < (std::uint64_t) h ? h - (int) samplesSinceFrame : 0;
    for (int c = 0; c < channels; ++c)
    {
        const float* pre = preOutput.data() + (size_t) c * (size_t) latency;
        for (int k = 0; k < folded; ++k)
        {
            const float v = -pre[latency - 1 - k];
            if (k < fromCopy)
            {
                const int p = readCopyPosition + k;
                readCopySums[(size_t) c * (size_t) h + (size_t) p] += v * readCopyWindow[(size_t) p];
            }
            else
            {
                const int p = (outputReadPosition + k - fromCopy) % b;
                outputSums[(size_t) c * (size_t) b + (size_t) p] += v * windowSums[(size_t) p];
            }
        }
    }
}

//==============================================================================
void SpectralStretcher::analyseChannel (int c, int offset, float* re, float* im) noexcept
{
    const int b = blockSamples, h = intervalSamples, n = fftSize, pa = analysisPeak;
    const float* x = snapshot.data() + (size_t) c * (size_t) (b + h) + (h - offset);
    const float* w = window.data();
    float* t = timeBuffer.data();

    // Windowed and rotated so that the window's peak falls on time 0, with the
    // sign flip that the half-bin grid's anti-periodic wrap needs.
    for (int j = pa; j < b; ++j)
        t[j - pa] = w[j] * x[j];
    std::fill (t + (b - pa), t + (n - pa), 0.0f);
    for (int j = 0; j < pa; ++j)
        t[n - pa + j] = -(w[j] * x[j]);
    fft.forward (t, re, im);
}

void SpectralStretcher::computeEnergies (bool withSum) noexcept
{
    const int bins = binCount;
    float* sum = energySum.data();
    float* smoothed = smoothedEnergy.data();
    if (withSum && channels == 2)
    {
        // Both channels' energies, their sum and the smoothing's start in one pass.
        const float* re0 = paddedRow (currentRe, 0);
        const float* im0 = paddedRow (currentIm, 0);
        const float* re1 = paddedRow (currentRe, 1);
        const float* im1 = paddedRow (currentIm, 1);
        float* e0 = paddedRow (energy, 0);
        float* e1 = paddedRow (energy, 1);
        for (int k = 0; k < bins; ++k)
        {
            const float a = re0[k] * re0[k] + im0[k] * im0[k], b = re1[k] * re1[k] + im1[k] * im1[k];
            e0[k] = a;
            e1[k] = b;
            sum[k] = smoothed[k] = a + b;
        }
        smoothingCarry = 0;
        return;
    }
    for (int c = 0; c < channels; ++c)
    {
        const float* re = paddedRow (currentRe, c);
        const float* im = paddedRow (currentIm, c);
        float* e = paddedRow (energy, c);
        for (int k = 0; k < bins; ++k)
            e[k] = re[k] * re[k] + im[k] * im[k];
    }
    if (!withSum)
        return;
    std::copy (paddedRow (energy, 0), paddedRow (energy, 0) + bins, energySum.begin());
    for (int c = 1; c < channels; ++c)
    {
        const float* e = paddedRow (energy, c);
        for (int k = 0; k < bins; ++k)
            energySum[(size_t) k] += e[k];
    }
    std::copy (sum, sum + bins, smoothed);
    smoothingCarry = 0;
}

void SpectralStretcher::smoothEnergies() noexcept
{
    const float alpha = 1.0f / (0.5f * (float) fftSize / (float) intervalSamples + 1.0f);
    // Down the bins and back up, carrying v from pass to pass.
    float* s = smoothedEnergy.data();
    float* t = smoothingScratch.data();
    const float v = smoothingPass<true> (s, t, binCount, alpha, smoothingCarry);
    smoothingCarry = smoothingPass<false> (t, s, binCount, alpha, v);
}

void SpectralStretcher::findPeaks() noexcept
{
    peaks.clear();
    const int bins = binCount;
    const float n = (float) fftSize;
    const float* e = energySum.data();
    const float* s = smoothedEnergy.data();
    // Frequencies above the limit move by the shift the limit itself gets.
    const float limitFrequency = tonalityLimit * 0.5f;
    const bool limited = tonalityLimit < 1.0f;

    for (int k = 0; k < bins;)
    {
        if (!(e[k] > s[k]))
        {
            ++k;
            continue;
        }
        int j = k;
        float weighted = 0, total = 0;
        for (; j < bins && e[j] > s[j]; ++j)
        {
            weighted += (float) j * e[j];
            total += e[j];
        }
        const float u = weighted / total;
        const float frequency = (u + 0.5f) / n;
        const float mapped =
            limited && frequency > limitFrequency ? frequency + (frequencyFactor - 1.0f) * limitFrequency : frequencyFactor * frequency;
        if (peaks.size() < peaks.capacity())
            peaks.push_back ({ u, n * mapped - 0.5f });
        k = j + 1;
    }
}

void SpectralStretcher::buildBinMap() noexcept
{
    const int bins = binCount;
    mapIsIdentity = peaks.empty();
    for (int k = 0; k < bins; ++k)
    {
        mapSource[(size_t) k] = (float) k;
        mapSlope[(size_t) k] = 1.0f;
    }
    if (peaks.empty())
        return;

    const auto offset = [] (const Peak& p) { return p.inputBin - p.outputBin; };
    const auto& first = peaks.front();
    for (int k = 0, end = clampIndex (std::ceil (first.outputBin), bins); k < end; ++k)
        mapSource[(size_t) k] = (float) k + offset (first);

    for (size_t p = 0; p + 1 < peaks.size(); ++p)
    {
        const auto& a = peaks[p];
        const auto& b = peaks[p + 1];
        const float width = b.outputBin - a.outputBin;
        const float delta = offset (b) - offset (a);
        // Held in locals, which the stores below can't touch, so that the loop vectorises.
        const float from = a.outputBin, shift = offset (a);
        float* source = mapSource.data();
        float* slope = mapSlope.data();
        for (int k = clampIndex (std::ceil (a.outputBin), bins), end = clampIndex (std::ceil (b.outputBin), bins); k < end; ++k)
        {
            // A smoothstep from one peak's offset to the next one's.
            const float t = ((float) k - from) / width;
            source[k] = (float) k + shift + t * t * (3.0f - 2.0f * t) * delta;
            slope[k] = 1.0f + 6.0f * t * (1.0f - t) * delta / width;
        }
    }

    const auto& last = peaks.back();
    for (int k = clampIndex (std::trunc (last.outputBin), bins); k < bins; ++k)
    {
        mapSource[(size_t) k] = (float) k + offset (last);
        mapSlope[(size_t) k] = 1.0f;
    }

    locateBins (mapSource.data(), 0, bins, 0.0f, bins, mapIndex.data(), mapFraction.data());

    // A partial moved from source bin F to output bin k must advance its phase
    // by 2 pi H (k - F) / N per hop more than the input did. Turning each bin
    // by that exact amount (rather than interpolating bin-wise turned spectra,
    // whose neighbours differ by 2 pi H / N, more than a radian) keeps the
    // moved partial's frequency exact.
    const float step = (float) (2.0 * M_PI * (double) intervalSamples / (double) fftSize);
    int k = 0;
    for (; k + 4 <= bins; k += 4)
    {
        float angles[4];
        for (int j = 0; j < 4; ++j)
            angles[j] = step * ((float) (k + j) - mapSource[(size_t) (k + j)]);
        sinCos4 (angles, turnIm.data() + k, turnRe.data() + k);
    }
    for (; k < bins; ++k)
    {
        const float angle = step * ((float) k - mapSource[(size_t) k]);
        turnRe[(size_t) k] = std::cos (angle);
        turnIm[(size_t) k] = std::sin (angle);
    }
}

void SpectralStretcher::predictChannel (int c) noexcept
{
    // Each output bin keeps turning by the input's phase advance at its source:
    // output x S x conj (P) / energy, S and P the current and previous spectra there.
    const int bins = binCount;
    const float* cr = paddedRow (currentRe, c);
    const float* ci = paddedRow (currentIm, c);
    const float* pr = paddedRow (previousRe, c);
    const float* pi = paddedRow (previousIm, c);
    const float* en = paddedRow (energy, c);
    float* orr = row (outputRe, c);
    float* oi = row (outputIm, c);
    float* oe = row (outputEnergy, c);
    float* sr = row (sourceRe, c);
    float* si = row (sourceIm, c);

    int k = 0;
    if (mapIsIdentity)
    {
#if TUNELARK_STRETCH_WIDE
        if (wideAvailable)
            k = wide::predictIdentityWide (bins, cr, ci, pr, pi, en, orr, oi, oe, sr, si, tinyEnergy);
#endif
        const auto tiny = simd::broadcast (tinyEnergy);
        for (; k + 4 <= bins; k += 4)
        {
            const auto s0 = simd::load (cr + k), s1 = simd::load (ci + k);
            const auto p0 = simd::load (pr + k), p1 = simd::load (pi + k);
            const auto o0 = simd::load (orr + k), o1 = simd::load (oi + k);
            const auto e = simd::load (en + k);
            const auto ar = o0 * s0 - o1 * s1, ai = o0 * s1 + o1 * s0;
            const auto br = ar * p0 + ai * p1, bi = ai * p0 - ar * p1;
            const auto d = simd::max4 (e, simd::load (oe + k)) + tiny;
            simd::store (orr + k, br / d);
            simd::store (oi + k, bi / d);
            simd::store (oe + k, e);
            simd::store (sr + k, s0);
            simd::store (si + k, s1);
        }
    }

    // A moved bin is also turned by its extra phase advance (see buildBinMap);
    // without new input the prediction keeps each bin's phase.
    const bool turn = newInput && !mapIsIdentity;
    if (!mapIsIdentity)
    {
        // The loop below, four bins at a time, with the same operations in
        // the same order (maxima written as std::max takes them).
        const auto tiny = simd::broadcast (tinyEnergy), zero = simd::zero4();
        for (; k + 4 <= bins; k += 4)
        {
            const int* at = mapIndex.data() + k;
            const auto f = simd::load (mapFraction.data() + k);
            const auto slope = simd::max4 (zero, simd::load (mapSlope.data() + k));
            simd::Float4 x0, x1;
            const auto lerp = [&] (const float* values)
            {
                simd::gatherPairs (values, at, x0, x1);
                return x0 + (x1 - x0) * f;
            };
            const auto e = slope * lerp (en);
            const auto s0 = lerp (cr), s1 = lerp (ci);
            const auto p0 = lerp (pr), p1 = lerp (pi);
            const auto o0 = simd::load (orr + k), o1 = simd::load (oi + k);
            const auto ar = o0 * s0 - o1 * s1, ai = o0 * s1 + o1 * s0;
            auto br = ar * p0 + ai * p1, bi = ai * p0 - ar * p1;
            if (turn)
            {
                const auto tr = simd::load (turnRe.data() + k), ti = simd::load (turnIm.data() + k);
                const auto r = br * tr - bi * ti;
                bi = br * ti + bi * tr;
                br = r;
            }
            const auto d = simd::max4 (simd::load (oe + k), e) + tiny;
            simd::store (orr + k, br / d);
            simd::store (oi + k, bi / d);
            simd::store (oe + k, e);
            simd::store (sr + k, s0);
            simd::store (si + k, s1);
        }
    }
    for (; k < bins; ++k)
    {
        int i = k;
        float f = 0, slope = 1;
        if (!mapIsIdentity)
        {
            i = mapIndex[(size_t) k];
            f = mapFraction[(size_t) k];
            slope = std::max (mapSlope[(size_t) k], 0.0f);
        }
        const float e = slope * (en[i] + (en[i + 1] - en[i]) * f);
        const float s0 = cr[i] + (cr[i + 1] - cr[i]) * f, s1 = ci[i] + (ci[i + 1] - ci[i]) * f;
        const float p0 = pr[i] + (pr[i + 1] - pr[i]) * f, p1 = pi[i] + (pi[i + 1] - pi[i]) * f;
        const float ar = orr[k] * s0 - oi[k] * s1, ai = orr[k] * s1 + oi[k] * s0;
        float br = ar * p0 + ai * p1, bi = ai * p0 - ar * p1;
        if (turn)
        {
            const float tr = turnRe[(size_t) k], ti = turnIm[(size_t) k];
            const float r = br * tr - bi * ti;
            bi = br * ti + bi * tr;
            br = r;
        }
        const float d = std::max (e, oe[k]) + tinyEnergy;
        orr[k] = br / d;
        oi[k] = bi / d;
        oe[k] = e;
        sr[k] = s0;
        si[k] = s1;
    }
}

float SpectralStretcher::drawOffset (float stretch) noexcept
{
    if (stretch <= 2.0f)
        return stretch;
    const float rho = (float) (random() >> 8) * (1.0f / 16777216.0f);
    return 4.0f - stretch + (2.0f * stretch - 4.0f) * rho;
}

// The phase combination: each bin's phase is that of the sum of four
// predictions from its neighbours (one bin and `reach` bins away, below and
// above), each neighbour's output turned by the input's phase difference
// across the stretched distance; its magnitude is the mapped input energy.
// The other channels keep their phase relation to the loudest one.
//
// Neighbours below are already final for this frame and those above still
// hold their time predictions, so everything but the two terms from below is
// prepared first for the whole part, bins independent of each other; then
// one pass in bin order adds the terms from below and sets the outputs.
//
// terms, per bin: [0, 1] below by one (S_k conj G (source_k - Q)), [2, 3] below
// by `reach`, [4, 5] the sum of both terms from above, [6, 7] for stereo the
// other channel's source times conj (S_k).
enum TermRow
{
    belowRe,
    belowIm,
    farBelowRe,
    farBelowIm,
    aboveRe,
    aboveIm,
    otherRe,
    otherIm
};

void SpectralStretcher::combinePhases (int part) noexcept
{
    const int bins = binCount;
    const int from = (int) ((long long) part * bins / 8), to = (int) ((long long) (part + 1) * bins / 8);
    if (from >= to)
        return;

    int k = from;
    if (channels == 2)
    {
        // Channel 1 where it is strictly louder (a loop the compiler vectorises).
        const float* e0 = row (outputEnergy, 0);
        const float* e1 = row (outputEnergy, 1);
        int* out = loudest.data();
        for (; k < to; ++k)
            out[k] = e1[k] > e0[k] ? 1 : 0;
    }
    for (; k < to; ++k)
    {
        int e = 0;
        float loudestEnergy = outputEnergy[(size_t) k];
        for (int c = 1; c < channels; ++c)
        {
            const float energyHere = outputEnergy[(size_t) c * (size_t) bins + (size_t) k];
            if (energyHere > loudestEnergy)
            {
                loudestEnergy = energyHere;
                e = c;
            }
        }
        loudest[(size_t) k] = e;
    }

    const float w = std::max (0.5f, stretchFactor);
    if (!(w <= 2.0f))
        prepareTerms (from, to, w); // random offsets, drawn bin by bin
    else if (mapIsIdentity && channels == 2)
        prepareStereoIdentityTerms (from, to, w);
    else
        prepareMappedTerms (from, to, w);
    resolvePhases (from, to);
}

void SpectralStretcher::prepareMappedTerms (int from, int to, float w) noexcept
{
    // With fixed offsets (stretch 2 or less) every bin looks one offset and
    // `reach` offsets below its source; those places are found once per bin
    // and shared by the channels and by the neighbours' terms from above.
    const int bins = binCount;
    const float a = (float) reach;
    const int located = std::min (to + reach, bins);
    const float* sources = mapIsIdentity ? nullptr : mapSource.data();
    locateBins (sources, from, located, w, bins, nearIndex.data(), nearFraction.data());
    locateBins (sources, from, located, a * w, bins, farIndex.data(), farFraction.data());

    float* t = terms.data();
    const auto at = [bins, t] (int which, int k) -> float& { return t[(size_t) which * (size_t) bins + (size_t) k]; };

    // Four bins at a time where every neighbour exists, each lane reading
    // its own loudest channel.
    const int start = std::max (from, reach), end = std::max (start, std::min (to, bins - reach));
    const int vectorEnd = start + (end - start) / 4 * 4;
    for (int k = start; k < vectorEnd; k += 4)
        prepareMappedTerms4 (k);

    for (int k = from; k < to; ++k)
    {
        if (k == start && vectorEnd > start)
        {
            k = vectorEnd - 1;
            continue;
        }
        const int e = loudest[(size_t) k];
        const float* gr = paddedRow (currentRe, e);
        const float* gi = paddedRow (currentIm, e);
        const float* orr = row (outputRe, e);
        const float* oi = row (outputIm, e);
        const float* sr = row (sourceRe, e);
        const float* si = row (sourceIm, e);
        const auto g = [gr, gi] (int i, float f, float& re, float& im)
        {
            re = gr[i] + (gr[i + 1] - gr[i]) * f;
            im = gi[i] + (gi[i + 1] - gi[i]) * f;
        };

        float b1r = 0, b1i = 0, b2r = 0, b2i = 0, ur = 0, ui = 0, xr, xi;
        const float skr = sr[k], ski = si[k];
        if (k >= 1)
        {
            g (nearIndex[(size_t) k], nearFraction[(size_t) k], xr, xi);
            b1r = skr * xr + ski * xi;
            b1i = ski * xr - skr * xi;
        }
        if (k >= reach)
        {
            g (farIndex[(size_t) k], farFraction[(size_t) k], xr, xi);
            b2r = skr * xr + ski * xi;
            b2i = ski * xr - skr * xi;
        }
        // O_j x G x conj (S_j) for the neighbours above
        const auto add = [&] (int j, int i, float f)
        {
            g (i, f, xr, xi);
            const float mr = xr * sr[j] + xi * si[j], mi = xi * sr[j] - xr * si[j];
            ur += orr[j] * mr - oi[j] * mi;
            ui += orr[j] * mi + oi[j] * mr;
        };
        if (k < bins - 1)
            add (k + 1, nearIndex[(size_t) k + 1], nearFraction[(size_t) k + 1]);
        if (k < bins - reach)
            add (k + reach, farIndex[(size_t) (k + reach)], farFraction[(size_t) (k + reach)]);

        at (belowRe, k) = b1r;
        at (belowIm, k) = b1i;
        at (farBelowRe, k) = b2r;
        at (farBelowIm, k) = b2i;
        at (aboveRe, k) = ur;
        at (aboveIm, k) = ui;
        if (channels == 2)
        {
            const int o = 1 - e;
            const float cr = sourceRe[(size_t) o * (size_t) bins + (size_t) k];
            const float ci = sourceIm[(size_t) o * (size_t) bins + (size_t) k];
            at (otherRe, k) = cr * skr + ci * ski;
            at (otherIm, k) = ci * skr - cr * ski;
        }
    }
}

void SpectralStretcher::prepareMappedTerms4 (int k) noexcept
{
    // prepareMappedTerms' arithmetic, lane by lane in the same order, for
    // bins k to k + 3 (all of them at least `reach` from either edge).
    using simd::Float4;
    const int bins = binCount;
    int padded[4], plain[4], other[4], index[4];
    for (int j = 0; j < 4; ++j)
    {
        const int e = loudest[(size_t) (k + j)];
        padded[j] = e * paddedStride;
        plain[j] = e * bins + k + j;
        other[j] = (1 - e) * bins + k + j;
    }
    const float* gr = paddedRow (currentRe, 0);
    const float* gi = paddedRow (currentIm, 0);

    // Channel e's current spectrum interpolated at the located places of bin k + offset.
    const auto g = [&] (const std::vector<int>& where, const std::vector<float>& fraction, int offset, Float4& re, Float4& im)
    {
        for (int j = 0; j < 4; ++j)
            index[j] = padded[j] + where[(size_t) (k + offset + j)];
        Float4 r0, r1, i0, i1;
        simd::gatherPairs (gr, index, r0, r1);
        simd::gatherPairs (gi, index, i0, i1);
        const auto f = simd::load (fraction.data() + k + offset);
        re = r0 + (r1 - r0) * f;
        im = i0 + (i1 - i0) * f;
    };
    // A row of channel e at bin k + offset.
    const auto loudestRow = [&] (const std::vector<float>& values, int offset)
    {
        for (int j = 0; j < 4; ++j)
            index[j] = plain[j] + offset;
        return simd::gather (values.data(), index);
    };

    Float4 xr, xi;
    const auto skr = loudestRow (sourceRe, 0), ski = loudestRow (sourceIm, 0);
    g (nearIndex, nearFraction, 0, xr, xi);
    const auto b1r = skr * xr + ski * xi, b1i = ski * xr - skr * xi;
    g (farIndex, farFraction, 0, xr, xi);
    const auto b2r = skr * xr + ski * xi, b2i = ski * xr - skr * xi;

    auto ur = simd::zero4(), ui = simd::zero4();
    const auto add = [&] (const std::vector<int>& where, const std::vector<float>& fraction, int offset)
    {
        g (where, fraction, offset, xr, xi);
        const auto sjr = loudestRow (sourceRe, offset), sji = loudestRow (sourceIm, offset);
        const auto ojr = loudestRow (outputRe, offset), oji = loudestRow (outputIm, offset);
        const auto mr = xr * sjr + xi * sji, mi = xi * sjr - xr * sji;
        ur = ur + (ojr * mr - oji * mi);
        ui = ui + (ojr * mi + oji * mr);
    };
    add (nearIndex, nearFraction, 1);
    add (farIndex, farFraction, reach);

    float* t = terms.data();
    const auto term = [bins, t, k] (int which) { return t + (size_t) which * (size_t) bins + (size_t) k; };
    simd::store (term (belowRe), b1r);
    simd::store (term (belowIm), b1i);
    simd::store (term (farBelowRe), b2r);
    simd::store (term (farBelowIm), b2i);
    simd::store (term (aboveRe), ur);
    simd::store (term (aboveIm), ui);
    if (channels == 2)
    {
        const auto cr = simd::gather (sourceRe.data(), other), ci = simd::gather (sourceIm.data(), other);
        simd::store (term (otherRe), cr * skr + ci * ski);
        simd::store (term (otherIm), ci * skr - cr * ski);
    }
}

void SpectralStretcher::prepareTerms (int from, int to, float w) noexcept
{
    const int bins = binCount;
    const float a = (float) reach;
    float* t = terms.data();
    const auto at = [bins, t] (int which, int k) -> float& { return t[(size_t) which * (size_t) bins + (size_t) k]; };
    const auto source = [this] (int j) { return mapIsIdentity ? (float) j : mapSource[(size_t) j]; };

    for (int k = from; k < to; ++k)
    {
        const int e = loudest[(size_t) k];
        const float* gr = paddedRow (currentRe, e);
        const float* gi = paddedRow (currentIm, e);
        const float* orr = row (outputRe, e);
        const float* oi = row (outputIm, e);
        const float* sr = row (sourceRe, e);
        const float* si = row (sourceIm, e);
        // Channel e's current spectrum at a fractional bin (zero outside).
        const auto g = [gr, gi, bins] (float x, float& re, float& im)
        {
            if (!(x >= -1.0f && x < (float) bins))
            {
                re = im = 0;
                return;
            }
            const float f = std::floor (x);
            const int i = (int) f;
            const float u = x - f;
            re = gr[i] + (gr[i + 1] - gr[i]) * u;
            im = gi[i] + (gi[i + 1] - gi[i]) * u;
        };

        float b1r = 0, b1i = 0, b2r = 0, b2i = 0, ur = 0, ui = 0, xr, xi;
        const float skr = sr[k], ski = si[k];
        if (k >= 1)
        {
            const float q = drawOffset (w);
            g (source (k) - q, xr, xi);
            b1r = skr * xr + ski * xi;
            b1i = ski * xr - skr * xi;
            if (k >= reach)
            {
                g (source (k) - a * q, xr, xi);
                b2r = skr * xr + ski * xi;
                b2i = ski * xr - skr * xi;
            }
        }
        if (k < bins - 1)
        {
            const float q = drawOffset (w);
            // O_j x G x conj (S_j)
            const auto add = [&] (int j, float x)
            {
                g (x, xr, xi);
                const float mr = xr * sr[j] + xi * si[j], mi = xi * sr[j] - xr * si[j];
                ur += orr[j] * mr - oi[j] * mi;
                ui += orr[j] * mi + oi[j] * mr;
            };
            add (k + 1, source (k + 1) - q);
            if (k < bins - reach)
                add (k + reach, source (k + reach) - a * q);
        }
        at (belowRe, k) = b1r;
        at (belowIm, k) = b1i;
        at (farBelowRe, k) = b2r;
        at (farBelowIm, k) = b2i;
        at (aboveRe, k) = ur;
        at (aboveIm, k) = ui;
        if (channels == 2)
        {
            const int o = 1 - e;
            const float cr = sourceRe[(size_t) o * (size_t) bins + (size_t) k];
            const float ci = sourceIm[(size_t) o * (size_t) bins + (size_t) k];
            at (otherRe, k) = cr * skr + ci * ski;
            at (otherIm, k) = ci * skr - cr * ski;
        }
    }
}

void SpectralStretcher::prepareStereoIdentityTerms (int from, int to, float w) noexcept
{
    // Without a frequency map the source of bin k is k itself and the offsets
    // are fixed, so every interpolation is at a fixed distance from k: a
    // vector of bins at a time, both channels, then the loudest one's terms
    // chosen.
    const int bins = binCount;
    const int start = std::max (from, reach), end = std::max (start, std::min (to, bins - reach));
    const float a = (float) reach;
    const float near = std::floor (-w), far = std::floor (-a * w);
    StereoTermRows rows;
    for (int c = 0; c < 2; ++c)
    {
        rows.currentRe[c] = paddedRow (currentRe, c);
        rows.currentIm[c] = paddedRow (currentIm, c);
        rows.sourceRe[c] = row (sourceRe, c);
        rows.sourceIm[c] = row (sourceIm, c);
        rows.outputRe[c] = row (outputRe, c);
        rows.outputIm[c] = row (outputIm, c);
        rows.energy[c] = row (outputEnergy, c);
    }
    for (int i = 0; i < 8; ++i)
        rows.terms[i] = terms.data() + (size_t) i * (size_t) bins;

    int k = start;
#if TUNELARK_STRETCH_WIDE
    if (wideAvailable)
        k = wide::stereoIdentityTermsWide (rows, k, end, (int) near, (int) far, -w - near, -a * w - far, reach);
#endif
    const int vectorEnd = four::stereoIdentityTerms (rows, k, end, (int) near, (int) far, -w - near, -a * w - far, reach);
    if (from < start)
        prepareTerms (from, start, w);
    if (vectorEnd < to)
        prepareTerms (vectorEnd, to, w);
}

void SpectralStretcher::resolvePhases (int from, int to) noexcept
{
    const int bins = binCount;
    const float* t = terms.data();
    const auto term = [bins, t] (int which, int k) { return t[(size_t) which * (size_t) bins + (size_t) k]; };

    // Channel c's output at bin k, keeping its phase relation to the loudest
    // channel's final output there.
    const auto follow = [this, bins, &term] (int c, int k, float& re, float& im) noexcept
    {
        const int e = loudest[(size_t) k];
        const size_t here = (size_t) c * (size_t) bins + (size_t) k, at = (size_t) e * (size_t) bins + (size_t) k;
        const float fr = outputRe[at], fi = outputIm[at];
        const float cr = sourceRe[here], ci = sourceIm[here];
        // source_c x conj (S_k), then turned by the loudest channel's output
        float yr, yi;
        if (channels == 2)
        {
            yr = term (otherRe, k);
            yi = term (otherIm, k);
        }
        else
        {
            const float skr = sourceRe[at], ski = sourceIm[at];
            yr = cr * skr + ci * ski;
            yi = ci * skr - cr * ski;
        }
        float xr = fr * yr - fi * yi, xi = fr * yi + fi * yr;
        float dx = xr * xr + xi * xi;
        if (!(dx > tinyEnergy))
        {
            xr = cr;
            xi = ci;
            dx = xr * xr + xi * xi + tinyEnergy;
        }
        const float gc = std::sqrt (outputEnergy[here] / dx);
        re = outputRe[here] = xr * gc;
        im = outputIm[here] = xi * gc;
    };

    // The loudest channel's outputs in bin order: each depends on the final
    // outputs below it, of the channel loudest at this bin. A stereo pair's
    // other channel follows at once; with more channels the others are all
    // set after this pass, four bins at a time, except where a channel that
    // wasn't the loudest one below is needed now.
    const bool deferred = channels > 2;
    // The last bin's final outputs stay in registers: its loudest channel's,
    // and for a stereo pair the other one's.
    int lastE = -1;
    float lastRe = 0, lastIm = 0, pairRe = 0, pairIm = 0, unused = 0;
    for (int k = from; k < to; ++k)
    {
        const int e = loudest[(size_t) k];
        float* orr = row (outputRe, e);
        float* oi = row (outputIm, e);
        if (deferred && k - reach >= from && loudest[(size_t) (k - reach)] != e)
            follow (e, k - reach, unused, unused);

        float rr = term (aboveRe, k), ri = term (aboveIm, k);
        if (k >= 1)
        {
            float nr = orr[k - 1], ni = oi[k - 1];
            if (k > from)
            {
                if (lastE == e)
                {
                    nr = lastRe;
                    ni = lastIm;
                }
                else if (channels == 2)
                {
                    nr = pairRe;
                    ni = pairIm;
                }
                else
                {
                    follow (e, k - 1, nr, ni);
                }
            }
            const float br = term (belowRe, k), bi = term (belowIm, k);
            rr += nr * br - ni * bi;
            ri += nr * bi + ni * br;
        }
        if (k >= reach)
        {
            const float br = term (farBelowRe, k), bi = term (farBelowIm, k);
            rr += orr[k - reach] * br - oi[k - reach] * bi;
            ri += orr[k - reach] * bi + oi[k - reach] * br;
        }

        // Magnitude from the mapped energy; the phase of the input where the
        // neighbours give nothing.
        const size_t at = (size_t) e * (size_t) bins + (size_t) k;
        float vr = rr, vi = ri, d = rr * rr + ri * ri;
        if (!(d > tinyEnergy))
        {
            vr = sourceRe[at];
            vi = sourceIm[at];
            d = vr * vr + vi * vi + tinyEnergy;
        }
        const float gain = std::sqrt (outputEnergy[at] / d);
        lastE = e;
        lastRe = orr[k] = vr * gain;
        lastIm = oi[k] = vi * gain;
        if (channels == 2)
            follow (1 - e, k, pairRe, pairIm);
    }
    if (!deferred)
        return;

    // The other channels (the same arithmetic as `follow`, lane by lane).
    int k = from;
    const auto tiny = simd::broadcast (tinyEnergy);
    for (; k + 4 <= to; k += 4)
    {
        int at[4], isLoudest[4];
        for (int j = 0; j < 4; ++j)
            at[j] = loudest[(size_t) (k + j)] * bins + k + j;
        const auto fr = simd::gather (outputRe.data(), at), fi = simd::gather (outputIm.data(), at);
        const auto skr = simd::gather (sourceRe.data(), at), ski = simd::gather (sourceIm.data(), at);
        for (int c = 0; c < channels; ++c)
        {
            const size_t base = (size_t) c * (size_t) bins + (size_t) k;
            for (int j = 0; j < 4; ++j)
                isLoudest[j] = loudest[(size_t) (k + j)] == c ? 1 : 0;
            const auto cr = simd::load (sourceRe.data() + base), ci = simd::load (sourceIm.data() + base);
            const auto yr = cr * skr + ci * ski, yi = ci * skr - cr * ski;
            const auto xr = fr * yr - fi * yi, xi = fr * yi + fi * yr;
            const auto dx = xr * xr + xi * xi;
            const auto keep = simd::selectGreater (dx, tiny, simd::broadcast (1.0f), simd::zero4());
            const auto ur = simd::selectGreater (keep, simd::zero4(), xr, cr);
            const auto ui = simd::selectGreater (keep, simd::zero4(), xi, ci);
            const auto du = simd::selectGreater (keep, simd::zero4(), dx, cr * cr + ci * ci + tiny);
            const auto gc = simd::sqrt4 (simd::load (outputEnergy.data() + base) / du);
            const auto old0 = simd::load (outputRe.data() + base), old1 = simd::load (outputIm.data() + base);
            simd::store (outputRe.data() + base, simd::selectWhere (isLoudest, old0, ur * gc));
            simd::store (outputIm.data() + base, simd::selectWhere (isLoudest, old1, ui * gc));
        }
    }
    for (; k < to; ++k)
        for (int c = 0; c < channels; ++c)
            if (c != loudest[(size_t) k])
                follow (c, k, unused, unused);
}

void SpectralStretcher::synthesiseChannel (int c) noexcept
{
    const int b = blockSamples, n = fftSize, ps = synthesisPeak, p = outputReadPosition;
    if (c == 0)
    {
        // This frame's weight, so that the read divides by what was added.
        float* ws = windowSums.data();
        const float* ww = windowWeight.data();
        for (int i = 0; i < b - p; ++i)
            ws[p + i] += ww[i];
        for (int i = b - p; i < b; ++i)
            ws[p + i - b] += ww[i];
    }

    float* y = timeBuffer.data();
    fft.inverse (row (outputRe, c), row (outputIm, c), y);

    // Undo the rotation (and its sign flip), window, and add at the read position.
    const float* w = window.data();
    float* sums = outputSums.data() + (size_t) c * (size_t) b;
    // Split where the frame wraps in time (at the peak) and in the ring (at
    // b - p), so that each run is a plain loop.
    const auto addRun = [w, y, sums] (int from, int to, int ring, int shift, bool negate) noexcept
    {
        for (int j = from; j < to; ++j)
        {
            const float v = w[j] * y[j + shift];
            sums[j + ring] += negate ? -v : v;
        }
    };
    const auto addSpan = [&] (int from, int to, int ring) noexcept
    {
        addRun (from, std::min (to, ps), ring, n - ps, true);
        addRun (std::max (from, ps), to, ring, -ps, false);
    };
    addSpan (0, b - p, p);
    addSpan (b - p, b, p - b);
}
} // namespace tunelark
