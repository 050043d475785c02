#pragma once

// Three minutes of stereo 220 Hz tones with a little noise, as a 16-bit WAV:
// enough audio for steady decode timings.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace bench
{
inline juce::File writeToneSource (const juce::File& folder)
{
    const double rate = 44100;
    const int frames = (int) (rate * 180);
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random random (7);
    for (int i = 0; i < frames; ++i)
    {
        const float tone = 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate);
        audio.setSample (0, i, tone + 0.05f * (random.nextFloat() - 0.5f));
        audio.setSample (1, i, -tone + 0.05f * (random.nextFloat() - 0.5f));
    }
    const auto file = folder.getChildFile ("source.wav");
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}
} // namespace bench
