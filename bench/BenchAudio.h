#pragma once

// The benchmarks' stand-in tracks and stems, written as a shop's files are:
// FLAC at 24 bits, WAV at 16.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace bench
{
inline bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, bool flac)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormat> format;
    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, 2, flac ? 24 : 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace bench
