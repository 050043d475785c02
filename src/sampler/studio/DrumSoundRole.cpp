/*
 * Sorts a drum sound into a role code from the samples of its first channel. measureDrumSound
 * fills the three measures, or leaves them at zero when there are no samples or no positive sample
 * rate. drumRoleOf then tests them against fixed thresholds, where the order of the rules decides.
 */
#include "sampler/studio/DrumSoundRole.h"

#include <cmath>

namespace tunelark::sampler
{
DrumSoundMeasures measureDrumSound (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    DrumSoundMeasures m;
    const int n = audio.getNumChannels() > 0 ? audio.getNumSamples() : 0;
    if (n <= 0 || !(sampleRate > 0))
        return m;

    const float* x = audio.getReadPointer (0);
    // The filter's feedback for a 150 Hz corner: at 44100 Hz a is about 0.979, so y moves about 2%
    // of the way to each new sample.
    const double a = std::exp (-2.0 * juce::MathConstants<double>::pi * 150.0 / sampleRate);
    double y = 0, low = 0, energy = 0, peak = 0;
    int peakIndex = 0, crossings = 0;
    for (int j = 0; j < n; ++j)
    {
        const double v = x[j];
        y += (v - y) * (1.0 - a);
        low += y * y;
        energy += v * v;
        if (std::abs (v) > peak)
        {
            peak = std::abs (v);
            peakIndex = j;
        }
        if (j > 0 && (x[j - 1] >= 0) != (x[j] >= 0))
            ++crossings;
    }

    const double threshold = peak * 0.0316; // -30 dB
    int decayEnd = n;
    for (int j = peakIndex; j < n; ++j)
        if (std::abs ((double) x[j]) < threshold)
        {
            decayEnd = j;
            break;
        }

    const double seconds = n / sampleRate;
    m.lowRatio = energy > 0 ? low / energy : 0;
    // Dividing by 10000 brings the rate near 0..1: 3000 crossings in one second give 0.3.
    m.zcr = seconds > 0 ? crossings / seconds / 10000.0 : 0;
    m.decay = (decayEnd - peakIndex) / sampleRate;
    return m;
}

int drumRoleOf (const DrumSoundMeasures& m)
{
    if (m.lowRatio > 0.55 && m.zcr < 0.25)
        return 1;
    if (m.zcr > 0.45 && m.decay < 0.12)
        return 4;
    if (m.zcr > 0.45)
        return m.decay > 0.35 ? 5 : 2;
    if (m.lowRatio < 0.4 && m.zcr > 0.25)
        return 2;
    if (m.decay < 0.25)
        return 6;
    return 0;
}
} // namespace tunelark::sampler
