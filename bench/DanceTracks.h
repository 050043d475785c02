#pragma once

// Two analysed dance tracks in a library, as WAV files with waveforms: what
// the benchmarks that play the live decks load.

#include "library/Library.h"
#include "library/WaveformAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <vector>

namespace bench
{
// A dance track's worth of sound: kick on the beat, a bass line, hats and a
// pad, with a breakdown, so the waveform has the shape a real one has.
inline std::vector<float> danceMusic (double seconds, double bpm, int seed, double rate)
{
    juce::Random random (seed);
    const auto n = (size_t) (seconds * rate);
    std::vector<float> out (n);
    const double beat = 60.0 / bpm;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        const double phase = std::fmod (t, beat);
        const bool breakdown = std::fmod (t, 64 * beat) >= 48 * beat;
        const double kick =
            breakdown ? 0
                      : std::exp (-18 * phase) * std::sin (juce::MathConstants<double>::twoPi * (50 + 80 * std::exp (-30 * phase)) * phase);
        const double bass = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 55 * t) * (std::fmod (t, beat / 2) < beat / 4 ? 1 : 0.3);
        const double hat = (std::fmod (t + beat / 2, beat) < 0.03 ? 0.2 : 0.0) * (random.nextFloat() * 2 - 1);
        const double pad = 0.12 * std::sin (juce::MathConstants<double>::twoPi * 220 * t) * (breakdown ? 1.5 : 0.6);
        out[i] = (float) (0.6 * kick + bass + hat + pad) * 0.6f;
    }
    return out;
}

inline juce::File writeMonoWav (const juce::File& file, const std::vector<float>& samples, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    const float* channels[] = { samples.data(), samples.data() };
    writer->writeFromFloatArrays (channels, 2, (int) samples.size());
    return file;
}

struct DanceTrack
{
    const char* id;
    const char* title;
    double bpm;
    const char* key;
};

// "a" at 124 BPM and "b" at 122, four minutes each, with cues, written into the folder.
inline const DanceTrack danceTracks[] = { { "a", "Night Drive (Extended Mix)", 124, "8A" }, { "b", "Morning Light", 122, "9B" } };

inline void addDanceTracks (tunelark::Library& library, const juce::File& folder, double rate)
{
    for (const auto& spec : danceTracks)
    {
        const auto samples = danceMusic (240, spec.bpm, (int) spec.bpm, rate);
        tunelark::Track t;
        t.id = spec.id;
        t.title = spec.title;
        t.artist = "Artist " + juce::String (spec.id).toUpperCase();
        t.path = writeMonoWav (folder.getChildFile (juce::String (spec.id) + ".wav"), samples, rate).getFullPathName();
        t.duration = 240;
        t.bpm = spec.bpm;
        t.firstBeat = 0;
        t.key = spec.key;
        t.hotCues[0] = 16.0;
        t.hotCues[2] = 64.0;
        t.cuePoint = 0.5;
        t.analysis = tunelark::AnalysisState::done;
        t.stemStatus = tunelark::StemStatus::failed;
        library.tracks.push_back (t);
        library.waveforms[spec.id] = std::make_shared<const tunelark::Waveform> (tunelark::computeWaveform (samples, rate));
    }
}
} // namespace bench
