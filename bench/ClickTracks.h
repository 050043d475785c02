#pragma once

// The analysis benchmarks' synthetic music: click tracks with a known tempo,
// over held chords when asked, written as 16-bit stereo WAV.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace bench
{
struct Source
{
    juce::String name;
    double bpm;        // the truth, or 0 for none
    double sampleRate; // of the file
    bool withChords;
};

constexpr double clickTrackSeconds = 120;

// A click track: a decaying noise burst on every beat, over held chords when asked.
inline juce::AudioBuffer<float> makeTrack (const Source& source)
{
    const auto rate = source.sampleRate;
    juce::AudioBuffer<float> audio (2, (int) (clickTrackSeconds * rate));
    audio.clear();
    juce::Random random (7);
    // A noise floor 40 dB down: aubio loses clicks in digital silence.
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto floor = 0.01f * (random.nextFloat() * 2 - 1);
        audio.setSample (0, i, floor);
        audio.setSample (1, i, floor);
    }
    const auto burst = (int) (0.012 * rate);
    for (double t = 0.25; t < clickTrackSeconds; t += 60.0 / source.bpm)
    {
        const auto start = (int) std::llround (t * rate);
        for (int i = 0; i < burst && start + i < audio.getNumSamples(); ++i)
        {
            const auto x = 0.7f * (random.nextFloat() * 2 - 1) * std::exp (-(float) i / (float) (0.003 * rate));
            audio.addSample (0, start + i, x);
            audio.addSample (1, start + i, x);
        }
    }
    if (source.withChords)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = i / rate;
            const auto x = 0.08f * (float) (std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) +
                                            std::sin (juce::MathConstants<double>::twoPi * 261.63 * t) +
                                            std::sin (juce::MathConstants<double>::twoPi * 329.63 * t));
            audio.addSample (0, i, x);
            audio.addSample (1, i, x);
        }
    return audio;
}

// A fresh 16-bit stereo WAV at `file` to write into; null when it can't be made.
inline std::unique_ptr<juce::AudioFormatWriter> openWavWriter (const juce::File& file, double rate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0) : nullptr);
    if (writer != nullptr)
        stream.release();
    return writer;
}

inline bool writeFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    auto writer = openWavWriter (file, rate);
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}


// The files bench_analysis measures, tempo truth and rate by name.
inline std::vector<Source> clickTrackSources()
{
    return {
        { "clicks 95 BPM", 95, 44100, false },
        { "clicks 100.3 BPM", 100.3, 44100, false },
        { "clicks 120 BPM", 120, 44100, false },
        { "clicks 128 BPM", 128, 44100, false },
        { "clicks 140 BPM", 140, 44100, false },
        { "clicks 165 BPM", 165, 44100, false },
        { "clicks 126 BPM", 126, 44100, false },
        { "clicks 126 BPM at 48 kHz", 126, 48000, false },
        { "chords and clicks 122 BPM", 122, 44100, true },
    };
}
} // namespace bench
