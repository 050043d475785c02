// Export speed: a mix of about 60 minutes (TUNELARK_BENCH_MINUTES to change
// it) exported to each format at 44.1 kHz, in multiples of real time (mix
// seconds per second of work, render, measuring and writing included). Then
// the AAC encoding pass alone, against ffmpeg's own AAC encoder at
// 192 kbit/s on the same 24-bit WAV, as a ratio of their times.

#include "Bench.h"
#include "mix/MixExporter.h"
#include "platform/AacWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace
{
constexpr double sampleRate = 44100;

// A track of a few minutes at its tempo: a kick on every beat, a bass line and a pad.
juce::File writeTrack (const juce::File& file, double bpm, double seconds, unsigned seed)
{
    const auto frames = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, frames);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto beatSeconds = 60 / bpm;
    for (int i = 0; i < frames; ++i)
    {
        const auto t = i / sampleRate, beat = std::fmod (t, beatSeconds);
        const auto v = 0.4 * std::exp (-beat * 18) * std::sin (2 * M_PI * (50 + 80 * std::exp (-beat * 30)) * beat) +
                       0.15 * std::sin (2 * M_PI * 55 * t) * std::exp (-beat * 3) +
                       0.03 * (std::sin (2 * M_PI * 220 * t) + std::sin (2 * M_PI * 329.63 * t)) + 0.01 * noise (random);
        audio.setSample (0, i, (float) v);
        audio.setSample (1, i, (float) (v * 0.9));
    }
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 16, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }
    return file;
}

// The exporter's AAC pass: a 24-bit WAV read in 8192-frame blocks, turned into
// 16-bit samples and encoded. Seconds of work, or -1 when it failed.
double encodeAac (const juce::File& wavFile, const juce::File& out)
{
    const auto start = std::chrono::steady_clock::now();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (wavFile.createInputStream().release(), true));
    if (reader == nullptr)
        return -1;
    out.deleteFile();
    juce::FileOutputStream stream (out, 16384);
    tunelark::AacWriter encoder (stream, out.getFileName());
    if (encoder.open ((int) reader->sampleRate) != tunelark::AacWriter::Opened::ok)
        return -1;
    juce::AudioBuffer<float> buffer (2, 8192);
    std::vector<std::int16_t> samples (2 * 8192);
    for (juce::int64 pos = 0; pos < reader->lengthInSamples;)
    {
        const auto k = (int) std::min<juce::int64> (8192, reader->lengthInSamples - pos);
        reader->read (&buffer, 0, k, pos, true, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < k; ++i)
                samples[(size_t) (2 * i + c)] =
                    (std::int16_t) std::clamp (std::lround ((double) buffer.getSample (c, i) * 32767.0), -32768L, 32767L);
        if (!encoder.write (samples.data(), k))
            return -1;
        pos += k;
    }
    if (!encoder.finish())
        return -1;
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main()
{
    const auto minutes = std::max (1.0, juce::SystemStats::getEnvironmentVariable ("TUNELARK_BENCH_MINUTES", "60").getDoubleValue());
    const auto folder = juce::File::createTempFile ("tunelark-bench-export");
    folder.createDirectory();

    // Two six-minute tracks at 122 and 126 BPM, alternating in a 124 BPM mix
    // so that every clip is stretched.
    std::printf ("writing the tracks...\n");
    const double trackSeconds = 360;
    const juce::File sources[] = { writeTrack (folder.getChildFile ("a.wav"), 122, trackSeconds, 1),
                                   writeTrack (folder.getChildFile ("b.wav"), 126, trackSeconds, 2) };
    std::vector<tunelark::MixTimeline::Item> items;
    std::map<std::string, juce::File> files;
    for (int k = 0; k < 2 || items.size() * (trackSeconds - 30) < minutes * 60; ++k)
    {
        tunelark::MixTimeline::Item item;
        item.entryId = "e" + std::to_string (k);
        item.bpm = k % 2 == 0 ? 122 : 126;
        item.duration = trackSeconds;
        item.transition = tunelark::TransitionSpec();
        items.push_back (item);
        files[item.entryId] = sources[k % 2];
    }
    items.back().transition.reset();
    const auto timeline = tunelark::MixTimeline::build (items, 124, false);
    bench::report ("mix length", timeline.timeAtBar (timeline.endBar()) / 60, "min");

    const char* names[] = { "WAV", "AIFF", "FLAC", "AAC" };
    const char* extensions[] = { "wav", "aiff", "flac", "m4a" };
    juce::File exportedWav;
    for (int format = 0; format < 4; ++format)
    {
        MixExporter::Options options;
        options.format = format;
        options.sampleRate = sampleRate;
        options.normalise = true;
        options.targetLufs = -14;
        const auto out = folder.getChildFile (juce::String ("mix.") + extensions[format]);
        juce::String error;
        const auto start = std::chrono::steady_clock::now();
        const auto result = MixExporter::run (timeline, files, out, options, {}, {}, error);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        if (!result.has_value())
        {
            std::printf ("%s export failed: %s\n", names[format], error.toRawUTF8());
            continue;
        }
        if (format == 0)
            exportedWav = out;
        bench::report ((juce::String (names[format]) + " export: real-time factor").toRawUTF8(), result->durationSeconds / seconds, "x");
    }

    if (exportedWav.existsAsFile())
    {
        const auto ours = encodeAac (exportedWav, folder.getChildFile ("ours.m4a"));
        const auto peer = bench::measureProgram (1, { "ffmpeg", "-v", "error", "-y", "-i", exportedWav.getFullPathName(), "-c:a", "aac",
                                                      "-b:a", "192k", folder.getChildFile ("peer.m4a").getFullPathName() });
        bench::report ("AAC pass (ours)", ours, "s");
        bench::report ("ffmpeg -c:a aac -b:a 192k", peer, "s");
        if (ours > 0 && peer > 0)
            bench::report ("AAC pass time / ffmpeg time", ours / peer, "x");
    }
    folder.deleteRecursively();
    return 0;
}
