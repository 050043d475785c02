#include "mix/MixLimiter.h"

#include "mix/TruePeakMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#define TUNELARK_LIMITER_SSE 1
#include <emmintrin.h>
#else
#define TUNELARK_LIMITER_SSE 0
#endif

void MixLimiter::prepare (double sampleRate)
{
    prepare (sampleRate, (int) std::lround (0.0015 * sampleRate));
}

void MixLimiter::prepare (double sampleRate, int lookaheadFrames)
{
    prepare (sampleRate, lookaheadFrames, Detect::samplePeak);
}

void MixLimiter::prepare (double sampleRate, int lookaheadFrames, Detect detect)
{
    ceiling = ceilingLevel;
    truePeak = detect != Detect::samplePeak;
    fine = detect == Detect::fineTruePeak;
    // The interpolator sees a frame's interval only `span` frames after the
    // first sample it weighs, so that much of the look-ahead goes to it.
    span = !truePeak ? 0 : fine ? FileTruePeakMeter::taps - 1 : TruePeakMeter::taps - 1;
    ahead = std::max (span + 1, lookaheadFrames);
    delay = ahead + 1;
    dequeValues.assign ((size_t) delay + 3, 1.0f);
    dequeIndices.assign ((size_t) delay + 3, 0);
    head = tail = 0;
    count = 0;
    lineLeft.assign ((size_t) (delay + runFrames), 0.0f);
    lineRight.assign ((size_t) (delay + runFrames), 0.0f);
    targets.assign ((size_t) runFrames, 1.0f);
    gains.assign ((size_t) runFrames, 1.0f);
    const auto ramp = ahead - span;
    attack = (float) (1.0 - std::exp (-5.0 / ramp));
    peakLeft.assign (truePeak ? (size_t) (span + runFrames) : 0, 0.0f);
    peakRight.assign (peakLeft.size(), 0.0f);
    targetLine.assign (truePeak ? (size_t) (delay + runFrames) : 0, 1.0f);
    release = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.12)));
    gain = 1.0f;
    minGain = 1.0f;
}

void MixLimiter::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    process (buffer, numSamples, nullptr);
}

void MixLimiter::process (juce::AudioBuffer<float>& buffer, int numSamples, const float* given) noexcept
{
    if (delay == 0 || buffer.getNumChannels() < 1)
        return;
    numSamples = std::min (numSamples, buffer.getNumSamples());
    buffer.setNotClear();
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    for (int done = 0; done < numSamples; done += runFrames)
    {
        const auto n = std::min (runFrames, numSamples - done);
        processRun (left + done, right != nullptr ? right + done : nullptr, n, given != nullptr ? given + done : nullptr);
    }
}

MixLimiter::Targets::Targets (const MixLimiter& limiter)
    : span (limiter.span), truePeak (limiter.truePeak), fine (limiter.fine), ceiling (limiter.ceiling),
      peakLeft ((size_t) (span + runFrames), 0.0f), peakRight (peakLeft.size(), 0.0f)
{
}

void MixLimiter::Targets::make (const float* left, const float* right, int numSamples, float* out) noexcept
{
    if (!truePeak)
    {
        std::fill (out, out + std::max (numSamples, 0), 1.0f); // unused: the sample peak needs no look at the input ahead
        return;
    }
    float* history[] = { peakLeft.data(), peakRight.data() };
    for (int done = 0; done < numSamples; done += runFrames)
    {
        const auto n = std::min (runFrames, numSamples - done);
        truePeakTargets (left + done, (right != nullptr ? right : left) + done, n, span, fine, ceiling, history, out + done);
    }
}

void MixLimiter::truePeakTargets (const float* left, const float* right, int n, int span, bool fine, float ceiling, float* history[2],
                                  float* t) noexcept
{
    // The target of the interval that frame i completes, from the `span`
    // frames before it and itself.
    auto* l = history[0];
    auto* r = history[1];
    std::memcpy (l + span, left, sizeof (float) * (size_t) n);
    std::memcpy (r + span, right, sizeof (float) * (size_t) n);
    if (fine)
    {
        // The gain moves within the frames an interval weighs, which lets its
        // points pass their target by a few hundredths of a dB: they are held
        // that much under the ceiling.
        const auto held = ceiling * fineHeadroom;
        for (int i = 0; i < n; ++i)
            t[i] = held / std::max (held, fineDensePeak (l + i, r + i, held));
    }
    else
        for (int i = 0; i < n; ++i)
            t[i] = ceiling / std::max (ceiling, TruePeakMeter::intervalPeak (l + i, r + i));
    std::memmove (l, l + n, sizeof (float) * (size_t) span);
    std::memmove (r, r + n, sizeof (float) * (size_t) span);
}

void MixLimiter::processRun (float* left, float* right, int n, const float* given) noexcept
{
    const auto* in = right != nullptr ? right : left;
    if (truePeak && given != nullptr)
        std::memcpy (targets.data(), given, sizeof (float) * (size_t) n);
    else if (truePeak)
    {
        float* history[] = { peakLeft.data(), peakRight.data() };
        truePeakTargets (left, in, n, span, fine, ceiling, history, targets.data());
    }

    // Each frame's target, the gain that brings its louder channel to the
    // ceiling: ceiling / max (ceiling, peak) is 1 exactly at or under it, and
    // a NaN peak counts as silence.
    auto* t = targets.data();
    int i = truePeak ? n : 0;
#if TUNELARK_LIMITER_SSE
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto top = _mm_set1_ps (ceiling);
    for (; i + 4 <= n; i += 4)
    {
        const auto l = _mm_and_ps (_mm_loadu_ps (left + i), magnitude);
        const auto r = _mm_and_ps (_mm_loadu_ps (in + i), magnitude);
        // max_ps (a, b) is a > b ? a : b, the scalar std::max (b, a) below.
        const auto peak = _mm_max_ps (r, l);
        _mm_storeu_ps (t + i, _mm_div_ps (top, _mm_max_ps (peak, top)));
    }
#endif
    for (; i < n; ++i)
    {
        const auto peak = std::max (std::abs (left[i]), std::abs (in[i]));
        t[i] = ceiling / std::max (ceiling, peak);
    }

    // The smallest target over the last delay + 1 frames by a monotonic
    // deque in a ring, and the gain steered toward it. Near its goal a float
    // step rounds to nothing and the gain would stay a hair below unity for
    // good; then it takes the goal itself.
    auto* g = gains.data();
    auto level = gain, lowest = minGain;
    auto* values = dequeValues.data();
    auto* indices = dequeIndices.data();
    // A frame's target goes in before the one leaving the window goes out, so
    // rising targets can hold delay + 2 slots; one more keeps a full ring from
    // looking empty.
    const auto slots = delay + 3;
    auto h = head, b = tail;
    auto frame = count;
    for (i = 0; i < n; ++i)
    {
        const auto x = t[i];
        while (h != b)
        {
            const auto back = b == 0 ? slots - 1 : b - 1;
            if (!(values[back] >= x))
                break;
            b = back;
        }
        values[b] = x;
        indices[b] = frame;
        b = b + 1 == slots ? 0 : b + 1;
        while (h != b && indices[h] < frame - delay)
            h = h + 1 == slots ? 0 : h + 1;
        ++frame;
        const auto m = values[h];

        const auto next = level + (m - level) * (level > m ? attack : release);
        level = next == level ? m : next;
        lowest = std::min (lowest, level);
        g[i] = level;
    }
    // True peak: a frame's gain is at most the target of every interval whose
    // interpolation weighs it, the intervals completed by it and by the
    // `span` frames after it, all known by now.
    if (truePeak)
    {
        auto* line = targetLine.data();
        std::memcpy (line + delay, t, sizeof (float) * (size_t) n);
        i = 0;
#if TUNELARK_LIMITER_SSE
        for (; i + 4 <= n; i += 4)
        {
            auto m = _mm_loadu_ps (g + i);
            for (int k = 0; k <= span; ++k)
                m = _mm_min_ps (m, _mm_loadu_ps (line + i + k));
            _mm_storeu_ps (g + i, m);
        }
#endif
        for (; i < n; ++i)
        {
            auto m = g[i];
            for (int k = 0; k <= span; ++k)
                m = std::min (m, line[i + k]);
            g[i] = m;
        }
        for (i = 0; i < n; ++i)
            lowest = std::min (lowest, g[i]);
        std::memmove (line, line + n, sizeof (float) * (size_t) delay);
    }
    gain = level;
    minGain = lowest;
    head = h;
    tail = b;
    count = frame;

    // The audio, delay frames late, times the gain, clipped at the ceiling.
    // The line holds the last `delay` frames of input, then this run's.
    auto* lineL = lineLeft.data();
    auto* lineR = lineRight.data();
    std::memcpy (lineL + delay, left, sizeof (float) * (size_t) n);
    std::memcpy (lineR + delay, in, sizeof (float) * (size_t) n);
    for (auto [line, out] : { std::pair{ lineL, left }, std::pair{ lineR, right } })
    {
        if (out == nullptr)
            continue;
        i = 0;
#if TUNELARK_LIMITER_SSE
        const auto hi = _mm_set1_ps (ceiling), lo = _mm_set1_ps (-ceiling);
        for (; i + 4 <= n; i += 4)
        {
            const auto v = _mm_mul_ps (_mm_loadu_ps (line + i), _mm_loadu_ps (g + i));
            // min_ps (hi, max_ps (lo, v)) is std::clamp (v, lo, hi), a NaN included.
            _mm_storeu_ps (out + i, _mm_min_ps (hi, _mm_max_ps (lo, v)));
        }
#endif
        for (; i < n; ++i)
            out[i] = std::clamp (line[i] * g[i], -ceiling, ceiling);
    }
    std::memmove (lineL, lineL + n, sizeof (float) * (size_t) delay);
    std::memmove (lineR, lineR + n, sizeof (float) * (size_t) delay);
}
