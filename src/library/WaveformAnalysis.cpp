/*
 * Reduces audio to 50 points a second, each holding the peak of a low, a middle and a high band.
 * WaveformBuilder takes the samples in order through any number of add calls, then one finish,
 * which scales the points and moves them out. computeWaveform does the same for samples already in
 * memory.
 */
#include "library/WaveformAnalysis.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace tunelark
{
WaveformBuilder::WaveformBuilder (double sampleRate) : rate (sampleRate)
{
    hop = (size_t) std::max (1, (int) (sampleRate / 50.0));
    // One-pole low-pass coefficients for 200 and 2500 Hz. At 44100 Hz a is about 0.972, so lp200
    // moves about 2.8% of the way to each new sample.
    a = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 200.0 / sampleRate);
    b = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 2500.0 / sampleRate);
    waveform.pointsPerSecond = 50.0;
}

void WaveformBuilder::add (const float* samples, size_t count)
{
    if (!(rate > 0))
        return;
    // The filters decay into denormals in digital silence, which made a
    // track's quiet stretches many times slower than its music.
    const juce::ScopedNoDenormals noDenormals;
    for (size_t k = 0; k < count; ++k)
    {
        const auto x = samples[k];
        lp200 += (x - lp200) * (1.0f - a);
        lp2500 += (x - lp2500) * (1.0f - b);
        low = std::max (low, std::abs (lp200));
        mid = std::max (mid, std::abs (lp2500 - lp200));
        high = std::max (high, std::abs (x - lp2500));
        // The filters, peaks and inPoint carry over between calls, so a point may span two blocks.
        // At 44100 Hz it closes after 882 samples; a shorter rest at the end is dropped.
        if (++inPoint == hop)
        {
            waveform.low.push_back (low);
            waveform.mid.push_back (mid);
            waveform.high.push_back (high);
            loudest = std::max ({ loudest, low, mid, high });
            low = mid = high = 0;
            inPoint = 0;
        }
    }
}

Waveform WaveformBuilder::finish()
{
    if (waveform.low.empty() || !(rate > 0))
    {
        Waveform none;
        none.pointsPerSecond = 1.0;
        return none;
    }
    // One scale for all three bands keeps their relative levels: with a loudest of 0.5, 0.25
    // becomes 0.5. The floor avoids dividing by zero in silence.
    const auto scale = std::max (loudest, 0.000001f);
    for (auto* band : { &waveform.low, &waveform.mid, &waveform.high })
    {
        for (auto& value : *band)
            value = std::min (value / scale, 1.0f);
        band->shrink_to_fit();
    }
    return std::move (waveform);
}

Waveform computeWaveform (const std::vector<float>& samples, double sampleRate, const StopCheck& shouldStop)
{
    WaveformBuilder builder (sampleRate);
    constexpr size_t block = 1 << 16;
    for (size_t start = 0; start < samples.size(); start += block)
    {
        if (shouldStop && shouldStop())
            return {};
        builder.add (samples.data() + start, std::min (block, samples.size() - start));
    }
    return builder.finish();
}
} // namespace tunelark
