#include "library/WaveformAnalysis.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace tunelark
{
Waveform computeWaveform (const std::vector<float>& samples, double sampleRate, const StopCheck& shouldStop)
{
    Waveform waveform;
    const auto hop = (size_t) std::max (1, (int) (sampleRate / 50.0));
    const auto points = samples.size() / hop;
    if (points == 0 || !(sampleRate > 0))
    {
        waveform.pointsPerSecond = 1.0;
        return waveform;
    }

    // The filters decay into denormals in digital silence, which made a
    // track's quiet stretches many times slower than its music.
    const juce::ScopedNoDenormals noDenormals;
    waveform.pointsPerSecond = 50.0;
    waveform.low.resize (points);
    waveform.mid.resize (points);
    waveform.high.resize (points);

    const auto a = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 200.0 / sampleRate);
    const auto b = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 2500.0 / sampleRate);
    float lp200 = 0, lp2500 = 0, loudest = 0;
    for (size_t i = 0; i < points; ++i)
    {
        if ((i & 1023) == 0 && shouldStop && shouldStop())
            return {};
        float low = 0, mid = 0, high = 0;
        for (size_t k = i * hop, end = k + hop; k < end; ++k)
        {
            const auto x = samples[k];
            lp200 += (x - lp200) * (1.0f - a);
            lp2500 += (x - lp2500) * (1.0f - b);
            low = std::max (low, std::abs (lp200));
            mid = std::max (mid, std::abs (lp2500 - lp200));
            high = std::max (high, std::abs (x - lp2500));
        }
        waveform.low[i] = low;
        waveform.mid[i] = mid;
        waveform.high[i] = high;
        loudest = std::max ({ loudest, low, mid, high });
    }

    const auto scale = std::max (loudest, 0.000001f);
    for (auto* band : { &waveform.low, &waveform.mid, &waveform.high })
        for (auto& value : *band)
            value = std::min (value / scale, 1.0f);
    return waveform;
}
} // namespace tunelark
