/*
 * Turns a stereo signal into reverb by sending its scaled mono sum through eight parallel combs
 * and then four all-passes in series, once per channel, with slightly longer delays on the right.
 * processStereo cuts the caller's samples into blocks; processBlock writes out the damping and
 * feedback ramps, runs the combs and all-passes on a scratch buffer and mixes the result over the
 * input. The delay lines are slices of one shared vector, so setSampleRate must lay them out
 * before audio runs.
 */
#include "sampler/engine/PadEngineReverb.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#define PAD_REVERB_SSE 1
#else
#define PAD_REVERB_SSE 0
#endif

namespace tunelark::sampler
{
namespace
{
    // The framework's own rounding: adding and taking away 0.1 flushes tiny
    // values, and the samples depend on it.
    inline float undenormalise (float x) noexcept
    {
        // 1e-9 plus 0.1f rounds to 0.1f, so the result is exactly zero. Relaxed floating-point
        // options could fold the two steps into nothing.
        x += 0.1f;
        x -= 0.1f;
        return x;
    }
} // namespace

PadReverb::PadReverb()
{
    // Targets go in before setSampleRate, whose smoother resets jump to the target, so a new
    // reverb starts at its settings without a ramp.
    setParameters (juce::Reverb::Parameters());
    setSampleRate (44100.0);
}

void PadReverb::setSampleRate (double sampleRate)
{
    static constexpr int combTunings[numCombs] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44100 Hz
    static constexpr int allPassTunings[numAllPasses] = { 556, 441, 341, 225 };
    constexpr int stereoSpread = 23;
    const int intRate = (int) sampleRate;
    // Division rounds down: at 48000 Hz the tuning 1116 becomes 1214 samples, and 1139 on the
    // right becomes 1239. The floor of 1 keeps a line from being empty at very low rates.
    const auto sizeFor = [intRate] (int tuning) { return std::max (1, (intRate * tuning) / 44100); };

    size_t total = 0;
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int j = 0; j < numCombs; ++j)
            total += (size_t) sizeFor (combTunings[j] + ch * stereoSpread);
        for (int j = 0; j < numAllPasses; ++j)
            total += (size_t) sizeFor (allPassTunings[j] + ch * stereoSpread);
    }
    // Sized in full first, because the lines keep raw pointers into this vector and growing it
    // later could move the memory under them.
    storage.assign (total, 0.0f);
    float* next = storage.data();
    // Ends as the smaller of blockSize and the shortest all-pass: 64 at 44100 Hz, where that line
    // has 225 samples, but 40 at 8000 Hz.
    shortestAllPass = blockSize;
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int j = 0; j < numCombs; ++j)
        {
            auto& line = combs[(size_t) ch][(size_t) j];
            line = { next, sizeFor (combTunings[j] + ch * stereoSpread), 0 };
            next += line.size;
        }
        for (int j = 0; j < numAllPasses; ++j)
        {
            auto& line = allPasses[(size_t) ch][(size_t) j];
            line = { next, sizeFor (allPassTunings[j] + ch * stereoSpread), 0 };
            next += line.size;
            shortestAllPass = std::min (shortestAllPass, line.size);
        }
    }
    for (auto& channel : combLast)
        channel.fill (0.0f);

    const double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void PadReverb::setParameters (const juce::Reverb::Parameters& newParams)
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;
    const float wet = newParams.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParams.dryLevel * dryScaleFactor);
    // Width splits the wet level between a channel's own reverb and the other channel's. With wet
    // at 1.5 and width 0.5 the shares are 1.125 and 0.375; at width 1 nothing crosses over.
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));

    const bool frozen = newParams.freezeMode >= 0.5f;
    // Freezing shuts off new input while the combs get full feedback and no damping, so what is in
    // the lines keeps circulating. This gain has no ramp and changes at once.
    gain = frozen ? 0.0f : 0.015f;
    parameters = newParams;
    if (frozen)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * 0.4f);
        // Room sizes from 0 to 1 give 0.7 to 0.98, below 1 so that the tail dies away.
        feedback.setTargetValue (parameters.roomSize * 0.28f + 0.7f);
    }
}

// Silences the tail but leaves line positions and running ramps as they are.
void PadReverb::reset()
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    for (auto& channel : combLast)
        channel.fill (0.0f);
}

void PadReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    // A block never wraps an all-pass line onto itself.
    const int most = std::max (1, shortestAllPass);
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (most, numSamples - done);
        processBlock (left + done, right + done, n);
        done += n;
    }
}

// Needs n no larger than the line, as processStereo ensures, so that two straight runs cover the
// block. With size 225, index 200 and n 64 they are 25 and 39 samples long, and the index ends at
// 39.
void PadReverb::runAllPass (Line& line, float* samples, int n) noexcept
{
    const int first = std::min (n, line.size - line.index);
    const auto run = [] (float* buffer, float* x, int count)
    {
        int i = 0;
#if PAD_REVERB_SSE
        const __m128 half = _mm_set1_ps (0.5f), tenth = _mm_set1_ps (0.1f);
        for (; i + 4 <= count; i += 4)
        {
            const __m128 buffered = _mm_loadu_ps (buffer + i), in = _mm_loadu_ps (x + i);
            _mm_storeu_ps (buffer + i, _mm_sub_ps (_mm_add_ps (_mm_add_ps (in, _mm_mul_ps (buffered, half)), tenth), tenth));
            _mm_storeu_ps (x + i, _mm_sub_ps (buffered, in));
        }
#endif
        for (; i < count; ++i)
        {
            const float buffered = buffer[i];
            buffer[i] = undenormalise (x[i] + buffered * 0.5f);
            // Must follow the write to the line, which needs x[i] while it is still the input.
            x[i] = buffered - x[i];
        }
    };
    run (line.data + line.index, samples, first);
    run (line.data, samples + first, n - first);
    line.index += n;
    if (line.index >= line.size)
        line.index -= line.size;
}

// The eight combs of one channel over the block, their outputs added into
// out in comb order. Each comb's state is only its last value, so the combs
// run side by side in four-wide lanes; the block is cut where a line wraps,
// so that inside a piece every line is read and written straight on.
void PadReverb::runCombs (int ch, const float* input, const float* damp, const float* feed, float* out, int n) noexcept
{
    auto& lines = combs[(size_t) ch];
    auto& last = combLast[(size_t) ch];
    // The block position where each line runs out. It is at least 1, because an index stays below
    // its size.
    int wrapAt[numCombs];
    for (int j = 0; j < numCombs; ++j)
        wrapAt[j] = lines[(size_t) j].size - lines[(size_t) j].index;

#if PAD_REVERB_SSE
    const __m128 tenth = _mm_set1_ps (0.1f);
    __m128 state[2] = { _mm_loadu_ps (last.data()), _mm_loadu_ps (last.data() + 4) };
#endif
    for (int start = 0; start < n;)
    {
        int end = n;
        for (int j = 0; j < numCombs; ++j)
            if (wrapAt[j] > start && wrapAt[j] < end)
                end = wrapAt[j];
        // Line j's sample for block sample i is at[j][i] inside this piece.
        float* at[numCombs];
        for (int j = 0; j < numCombs; ++j)
        {
            const auto& line = lines[(size_t) j];
            // Past the wrap the size comes off, so that i can keep counting from the block's
            // start: with size 1116 and index 1100, sample 16 reads position 1100 - 1116 + 16 = 0.
            at[j] = line.data + (start < wrapAt[j] ? line.index : line.index - line.size);
        }
        int i = start;
#if PAD_REVERB_SSE
        for (; i + 4 <= end; i += 4)
        {
            // c[k] holds samples i..i+3 of comb k.
            __m128 c0 = _mm_loadu_ps (at[0] + i), c1 = _mm_loadu_ps (at[1] + i), c2 = _mm_loadu_ps (at[2] + i),
                   c3 = _mm_loadu_ps (at[3] + i), c4 = _mm_loadu_ps (at[4] + i), c5 = _mm_loadu_ps (at[5] + i),
                   c6 = _mm_loadu_ps (at[6] + i), c7 = _mm_loadu_ps (at[7] + i);
            // Summed before step overwrites the delayed values, and in comb order, since another
            // order of float additions could round differently from the scalar loop.
            __m128 sum = _mm_loadu_ps (out + i);
            sum = _mm_add_ps (sum, c0);
            sum = _mm_add_ps (sum, c1);
            sum = _mm_add_ps (sum, c2);
            sum = _mm_add_ps (sum, c3);
            sum = _mm_add_ps (sum, c4);
            sum = _mm_add_ps (sum, c5);
            sum = _mm_add_ps (sum, c6);
            sum = _mm_add_ps (sum, c7);
            _mm_storeu_ps (out + i, sum);
            // Now c0..c3 hold samples i..i+3 of combs 0..3, c4..c7 those of combs 4..7.
            _MM_TRANSPOSE4_PS (c0, c1, c2, c3);
            _MM_TRANSPOSE4_PS (c4, c5, c6, c7);
            // Advances all eight combs by one sample: each lane smooths its delayed value into
            // state, then low and high become the input plus that state times the feedback, which
            // goes back into the lines.
            const auto step = [&] (int t, __m128& low, __m128& high)
            {
                const __m128 d = _mm_set1_ps (damp[i + t]), keep = _mm_set1_ps (1.0f - damp[i + t]);
                const __m128 f = _mm_set1_ps (feed[i + t]), x = _mm_set1_ps (input[i + t]);
                state[0] = _mm_sub_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (low, keep), _mm_mul_ps (state[0], d)), tenth), tenth);
                state[1] = _mm_sub_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (high, keep), _mm_mul_ps (state[1], d)), tenth), tenth);
                low = _mm_sub_ps (_mm_add_ps (_mm_add_ps (x, _mm_mul_ps (state[0], f)), tenth), tenth);
                high = _mm_sub_ps (_mm_add_ps (_mm_add_ps (x, _mm_mul_ps (state[1], f)), tenth), tenth);
            };
            step (0, c0, c4);
            step (1, c1, c5);
            step (2, c2, c6);
            step (3, c3, c7);
            _MM_TRANSPOSE4_PS (c0, c1, c2, c3);
            _MM_TRANSPOSE4_PS (c4, c5, c6, c7);
            _mm_storeu_ps (at[0] + i, c0);
            _mm_storeu_ps (at[1] + i, c1);
            _mm_storeu_ps (at[2] + i, c2);
            _mm_storeu_ps (at[3] + i, c3);
            _mm_storeu_ps (at[4] + i, c4);
            _mm_storeu_ps (at[5] + i, c5);
            _mm_storeu_ps (at[6] + i, c6);
            _mm_storeu_ps (at[7] + i, c7);
        }
        // The scalar tail works on last, so the lane state is written out before it and read back
        // after it; a piece that divides by four skips both.
        const bool rest = i < end;
        if (rest)
        {
            _mm_storeu_ps (last.data(), state[0]);
            _mm_storeu_ps (last.data() + 4, state[1]);
        }
#endif
        for (; i < end; ++i)
        {
            const float d = damp[i], f = feed[i], x = input[i];
            float sum = out[i];
            for (int j = 0; j < numCombs; ++j)
            {
                const float output = at[j][i];
                last[(size_t) j] = undenormalise ((output * (1.0f - d)) + (last[(size_t) j] * d));
                at[j][i] = undenormalise (x + (last[(size_t) j] * f));
                sum += output;
            }
            out[i] = sum;
        }
#if PAD_REVERB_SSE
        if (rest)
        {
            state[0] = _mm_loadu_ps (last.data());
            state[1] = _mm_loadu_ps (last.data() + 4);
        }
#endif
        start = end;
    }
#if PAD_REVERB_SSE
    _mm_storeu_ps (last.data(), state[0]);
    _mm_storeu_ps (last.data() + 4, state[1]);
#endif
    for (auto& line : lines)
    {
        // Moved only after the last piece, since wrapAt and the pointers count from the index at
        // the block's start.
        line.index += n;
        if (line.index >= line.size)
            line.index -= line.size;
    }
}

void PadReverb::processBlock (float* left, float* right, int n) noexcept
{
    float input[blockSize], damp[blockSize], feed[blockSize];
    for (int i = 0; i < n; ++i)
        input[i] = (left[i] + right[i]) * gain;
    // The ramps are drawn once and shared by both channels; drawing them per channel would advance
    // them twice for each sample.
    if (damping.isSmoothing() || feedback.isSmoothing())
        for (int i = 0; i < n; ++i)
        {
            damp[i] = damping.getNextValue();
            feed[i] = feedback.getNextValue();
        }
    else
    {
        std::fill (damp, damp + n, damping.getTargetValue());
        std::fill (feed, feed + n, feedback.getTargetValue());
    }

    // Must start at zero, as runCombs adds to what it finds.
    float out[2][blockSize] = {};
    for (int ch = 0; ch < 2; ++ch)
    {
        runCombs (ch, input, damp, feed, out[ch], n);
        for (auto& line : allPasses[(size_t) ch])
            runAllPass (line, out[ch], n);
    }

    if (!dryGain.isSmoothing() && !wetGain1.isSmoothing() && !wetGain2.isSmoothing())
    {
        const float dry = dryGain.getTargetValue(), wet1 = wetGain1.getTargetValue(), wet2 = wetGain2.getTargetValue();
        for (int i = 0; i < n; ++i)
        {
            const float outL = out[0][i], outR = out[1][i];
            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();
        const float outL = out[0][i], outR = out[1][i];
        left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
        right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
    }
}
} // namespace tunelark::sampler
