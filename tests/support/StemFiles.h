#pragma once

// Real stem files for a track: stereo 24-bit FLAC at 44100 Hz in its stem
// folder, each stem's samples given by a function.

#include "library/DataFolder.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace testsupport
{
// The sample of a stem at frame n (both channels get it).
using StemSignal = std::function<float (tunelark::StemKind kind, int n)>;

inline bool writeFlac (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate = 44100.0)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk())
        return false;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// A tone of this level at 440 Hz (sin), or silence for level 0.
inline float toneAt (float level, int n)
{
    return level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * n / 44100.0);
}

inline bool writeStemFlacs (const juce::String& trackId, int count, int frames, const StemSignal& signal)
{
    for (auto kind : tunelark::stemKindsFor (count))
    {
        juce::AudioBuffer<float> audio (2, frames);
        for (int n = 0; n < frames; ++n)
        {
            const auto v = signal (kind, n);
            audio.setSample (0, n, v);
            audio.setSample (1, n, v);
        }
        const auto file = tunelark::stemFileFor (trackId, kind);
        if (!file.getParentDirectory().createDirectory() || !writeFlac (file, audio))
            return false;
    }
    return true;
}
// A small model with the stem model's names and shapes, written once per test
// program by tools/make_stem_test_model (kinds "share", "slow", ...).
inline juce::File stemTestModel (const juce::String& kind, int stems = 4, bool scaled = false)
{
    static TempFolder folder;
    const auto file = folder.file (kind + juce::String (stems) + (scaled ? "scaled" : "") + ".onnx");
    if (!file.existsAsFile())
    {
        juce::StringArray command{
            "/usr/bin/python3",  TUNELARK_SOURCE_DIR "/tools/make_stem_test_model", kind, file.getFullPathName(), "--stems",
            juce::String (stems)
        };
        if (scaled)
            command.add ("--scaled");
        runProgram (command);
    }
    return file;
}
} // namespace testsupport
