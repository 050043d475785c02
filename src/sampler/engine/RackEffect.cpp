/*
 * Applies one of four effects in place to a block of stereo audio. process() picks the effect by
 * kind and clears the old state when the kind changes; prepare() has to run first, because it sets
 * the rate and the length of the echo's delay lines. Filter integrators, delay lines, echo damping
 * and the crush hold live on between calls, so a stream cut into blocks continues without a seam.
 */
#include "sampler/engine/RackEffect.h"

#include <algorithm>
#include <cmath>

namespace tunelark::sampler
{
namespace
{
    // The slope is 1 around zero and the output stays within a third either way: 0.01 passes
    // almost unchanged, while 1.0 comes out near 0.33.
    float softClip (float x)
    {
        return std::tanh (3.0f * x) / 3.0f;
    }
} // namespace

void RackEffect::prepare (double rate, bool allocate)
{
    // The filter divides by the rate, so zero or a negative value falls back to 44100.
    sampleRate = rate > 0.0 ? rate : 44100.0;
    // 2.5 s is 110250 samples at 44100, more than the longest echo, which is 1.125 s at the 40 bpm
    // floor of echoDelay().
    const auto lineLength = allocate ? (size_t) (2.5 * sampleRate) : 0;
    delayLeft.assign (lineLength, 0.0f);
    delayRight.assign (lineLength, 0.0f);
    reverbUnit.setSampleRate (sampleRate);
    reset();
}

void RackEffect::reset()
{
    std::fill (std::begin (filterState), std::end (filterState), 0.0f);
    std::fill (std::begin (damping), std::end (damping), 0.0f);
    std::fill (std::begin (held), std::end (held), 0.0f);
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    writeIndex = 0;
    holdCounter = 0;
    reverbUnit.reset();
}

int RackEffect::echoDelay (double bpm) const
{
    const int line = (int) delayLeft.size();
    // Three quarters of a beat: 120 bpm at 44100 gives 0.375 s, cut to 16537 samples. The floor of
    // 40 bpm also keeps a zero tempo out of the division.
    const int d = (int) (60.0 / std::max (bpm, 40.0) * 0.75 * sampleRate);
    // The outer max has the last word, so an empty line still yields 1 and not -1.
    return std::max (1, std::min (d, line - 1));
}

void RackEffect::process (float* left, float* right, int numSamples, int kind, float amount, double bpm, bool wetOnly)
{
    // This comes before the test for an empty block, so even a call with no samples switches the
    // kind and clears the state.
    if (kind != currentKind)
    {
        reset();
        currentKind = kind;
    }
    const float d = std::clamp (amount, 0.0f, 1.0f);
    if (numSamples <= 0)
        return;
    switch (kind)
    {
        case filter: processFilter (left, right, numSamples, d); break;
        case echo: processEcho (left, right, numSamples, d, bpm, wetOnly); break;
        case reverb: processReverb (left, right, numSamples, d, wetOnly); break;
        case crush: processCrush (left, right, numSamples, d); break;
        default: break;
    }
}

void RackEffect::processFilter (float* left, float* right, int numSamples, float d)
{
    // The middle of the range is a bypass; the integrators keep their last values until the amount
    // leaves it.
    if (std::abs (d - 0.5f) < 0.02f)
        return;
    const double x = 2.0 * std::abs (d - 0.5f);
    const bool lowPass = d < 0.5f;
    // Below the middle the cutoff falls from 20 kHz to 200 Hz, above it rises from 20 Hz to 8 kHz.
    // An amount of 0.25 gives x = 0.5 and a 2 kHz low-pass; 0.75 gives a 400 Hz high-pass.
    double f = lowPass ? 20000.0 * std::pow (0.01, x) : 20.0 * std::pow (400.0, x);
    // Staying under half the sample rate keeps the tangent below finite and positive.
    f = std::min (f, 0.45 * sampleRate);
    const double g = std::tan (juce::MathConstants<double>::pi * f / sampleRate);
    const double k = 1.1111112;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* data = channels[ch];
        if (data == nullptr)
            continue;
        double ic1 = filterState[ch * 2], ic2 = filterState[ch * 2 + 1];
        for (int i = 0; i < numSamples; ++i)
        {
            const double in = saturate ? (double) softClip (data[i]) : (double) data[i];
            const double t = in - ic2;
            const double band = a1 * ic1 + a2 * t;
            const double low = ic2 + a2 * ic1 + a3 * t;
            // Both integrators step only after band and low are computed from their old values;
            // updating them earlier would change the filter.
            ic1 = 2.0 * band - ic1;
            ic2 = 2.0 * low - ic2;
            data[i] = (float) (lowPass ? low : in - k * band - low);
        }
        filterState[ch * 2] = (float) ic1;
        filterState[ch * 2 + 1] = (float) ic2;
    }
}

void RackEffect::processEcho (float* left, float* right, int numSamples, float d, double bpm, bool wetOnly)
{
    const int line = (int) delayLeft.size();
    if (line < 2)
        return;
    const int delay = echoDelay (bpm);
    float* channels[2] = { left, right };
    float* lines[2] = { delayLeft.data(), delayRight.data() };
    // The channels share nothing but the write index, and a delay of 1 to
    // line - 1 never reads the place being written, so each channel runs on
    // its own over stretches where neither index wraps.
    for (int done = 0; done < numSamples;)
    {
        const int readIndex = writeIndex - delay < 0 ? writeIndex - delay + line : writeIndex - delay;
        const int n = std::min ({ numSamples - done, line - writeIndex, line - readIndex });
        for (int ch = 0; ch < 2; ++ch)
        {
            float* data = channels[ch];
            if (data == nullptr)
                continue;
            data += done;
            float* write = lines[ch] + writeIndex;
            const float* read = lines[ch] + readIndex;
            float damp = damping[ch];
            // Where n is larger than the delay, the read pointer reaches samples this same loop
            // has just written, so the samples must be handled one by one in rising order.
            for (int i = 0; i < n; ++i)
            {
                const float x = data[i];
                const float y = read[i];
                // The low-pass sits in the feedback path only: the first repeat is heard undamped
                // and each later one is duller.
                damp += (y - damp) * 0.35f;
                const float feedback = damp * 0.45f + x;
                write[i] = saturate ? softClip (feedback) : feedback;
                data[i] = wetOnly ? y * d : x + y * d;
            }
            damping[ch] = damp;
        }
        done += n;
        writeIndex += n;
        if (writeIndex >= line)
            writeIndex = 0;
    }
}

void RackEffect::processReverb (float* left, float* right, int numSamples, float d, bool wetOnly)
{
    if (left == nullptr || right == nullptr)
        return;
    juce::Reverb::Parameters p;
    // At an amount of 0.5 the room is 0.7, the wet level 0.275 and the dry level 0.85, or 0 when
    // only the wet signal is wanted.
    p.roomSize = 0.5f * d + 0.45f;
    p.damping = 0.4f;
    p.wetLevel = 0.55f * d;
    p.dryLevel = wetOnly ? 0.0f : 1.0f - 0.3f * d;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    reverbUnit.setParameters (p);
    reverbUnit.processStereo (left, right, numSamples);
}

void RackEffect::processCrush (float* left, float* right, int numSamples, float d)
{
    // The amount lowers resolution and rate together: 0 gives 65536 levels per unit and a hold of
    // 1 sample, 0.5 gives 1024 and 8, 1 gives 16 and 16.
    const float q = std::pow (2.0f, 16.0f - 12.0f * d);
    const int hold = (int) (15.0f * d) + 1;
    for (int i = 0; i < numSamples; ++i)
    {
        // The counter carries over between blocks, so hold lengths don't depend on block size, and
        // a new amount is heard from the next captured sample on.
        if (holdCounter <= 0)
        {
            if (left != nullptr)
                held[0] = std::round (left[i] * q) / q;
            if (right != nullptr)
                held[1] = std::round (right[i] * q) / q;
            holdCounter = hold;
        }
        --holdCounter;
        if (left != nullptr)
            left[i] = held[0];
        if (right != nullptr)
            right[i] = held[1];
    }
}
} // namespace tunelark::sampler
