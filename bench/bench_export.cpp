// Export speed: a mix of about 60 minutes (TUNELARK_BENCH_MINUTES to change
// it) of tracks stretched to the mix tempo, exported at 44.1 kHz and
// normalised to -14 LUFS, in multiples of real time (mix seconds per second
// of work, render, limiting, measuring and writing included), each beside the
// renderer alone on the same mix. First from whole files to each format, then
// from four 24-bit FLAC stems per track (as the stem service writes them) to
// WAV, FLAC and AAC. Each AAC export's whole time is then set beside ffmpeg's
// own AAC encoder at 192 kbit/s encoding the rendered WAV (with its default
// settings, and with the export's), as a ratio of their times; the AAC pass
// alone against the same; and the export's limiter alone, holding the true
// peak beside holding the sample peaks. The machine's load is printed before
// and after, since other work on it slows every figure.

#include "Bench.h"
#include "BenchAudio.h"
#include "mix/MixExporter.h"
#include "mix/MixLimiter.h"
#include "mix/MixRenderer.h"
#include "platform/AacWriter.h"
#include "stems/StemFilesLookup.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdlib.h>

namespace
{
constexpr double sampleRate = 44100;

// A track of a few minutes at its tempo, as four stems (a kick on every beat,
// a bass line, a pad and a voice) and as the whole file that sums them.
juce::File writeTrack (const juce::File& folder, const juce::String& name, double bpm, double seconds, unsigned seed,
                       std::vector<tunelark::StemFile>& stems)
{
    const auto frames = (int) (seconds * sampleRate);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto beatSeconds = 60 / bpm;
    juce::AudioBuffer<float> whole (2, frames);
    whole.clear();
    for (const auto kind : tunelark::stemKindsFor (4))
    {
        juce::AudioBuffer<float> stem (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            const auto t = i / sampleRate, beat = std::fmod (t, beatSeconds);
            double v = 0;
            switch (kind)
            {
                case tunelark::StemKind::drums:
                    v = 0.4 * std::exp (-beat * 18) * std::sin (2 * M_PI * (50 + 80 * std::exp (-beat * 30)) * beat) +
                        0.01 * noise (random);
                    break;
                case tunelark::StemKind::bass: v = 0.15 * std::sin (2 * M_PI * 55 * t) * std::exp (-beat * 3); break;
                case tunelark::StemKind::vocals: v = 0.05 * std::sin (2 * M_PI * (440 + 20 * std::sin (2 * M_PI * 0.3 * t)) * t); break;
                default: v = 0.03 * (std::sin (2 * M_PI * 220 * t) + std::sin (2 * M_PI * 329.63 * t)); break;
            }
            stem.setSample (0, i, (float) v);
            stem.setSample (1, i, (float) (v * 0.9));
        }
        whole.addFrom (0, 0, stem, 0, 0, frames);
        whole.addFrom (1, 0, stem, 1, 0, frames);
        const auto file = folder.getChildFile (name + "-" + tunelark::stemName (kind) + ".flac");
        bench::writeAudio (file, stem, sampleRate, true);
        stems.push_back ({ kind, file });
    }
    const auto file = folder.getChildFile (name + ".wav");
    bench::writeAudio (file, whole, sampleRate, false);
    return file;
}

// The renderer alone over the whole mix, as the exporter drives it; seconds of work.
double renderAlone (const tunelark::MixTimeline& timeline, const std::map<std::string, juce::File>& files)
{
    const auto start = std::chrono::steady_clock::now();
    MixRenderer renderer (timeline, files, sampleRate);
    renderer.tailSeconds = 0;
    juce::AudioBuffer<float> buffer (2, 8192);
    while (renderer.render (buffer, 8192) > 0)
    {
    }
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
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

// The export's limiter alone over a loud signal, in the export's blocks:
// seconds of work for `seconds` of stereo audio.
double limiterAlone (MixLimiter::Detect detect, double seconds)
{
    const auto frames = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, frames);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < frames; ++i)
    {
        const auto t = i / sampleRate, beat = std::fmod (t, 0.5);
        const auto v = 2.0 * std::exp (-beat * 18) * std::sin (2 * M_PI * (50 + 80 * std::exp (-beat * 30)) * beat) +
                       0.5 * std::sin (2 * M_PI * 11000 * t) + 0.1 * noise (random);
        audio.setSample (0, i, (float) v);
        audio.setSample (1, i, (float) (0.9 * v));
    }
    AlignedMixLimiter limiter;
    limiter.prepare (sampleRate, detect);
    juce::AudioBuffer<float> block (2, MixExporter::blockFrames);
    const auto start = std::chrono::steady_clock::now();
    for (int pos = 0; pos < frames; pos += MixExporter::blockFrames)
    {
        const auto k = std::min (MixExporter::blockFrames, frames - pos);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, audio, c, pos, k);
        limiter.process (block, k);
    }
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

namespace
{
void reportLoad (const char* when)
{
    double load[3] = {};
    if (getloadavg (load, 3) == 3)
        std::printf ("load average %s: %.2f %.2f %.2f on %d cores\n", when, load[0], load[1], load[2], juce::SystemStats::getNumCpus());
}
} // namespace

int main()
{
    reportLoad ("before");
    const auto minutes = std::max (1.0, juce::SystemStats::getEnvironmentVariable ("TUNELARK_BENCH_MINUTES", "60").getDoubleValue());
    const auto folder = juce::File::createTempFile ("tunelark-bench-export");
    folder.createDirectory();

    // Two six-minute tracks at 122 and 126 BPM, alternating in a 124 BPM mix
    // so that every clip is stretched.
    std::printf ("writing the tracks and their stems...\n");
    const double trackSeconds = 360;
    std::map<juce::File, std::vector<tunelark::StemFile>> stemsOf;
    std::vector<tunelark::StemFile> stemsA, stemsB;
    const juce::File sources[] = { writeTrack (folder, "a", 122, trackSeconds, 1, stemsA),
                                   writeTrack (folder, "b", 126, trackSeconds, 2, stemsB) };
    stemsOf[sources[0]] = stemsA;
    stemsOf[sources[1]] = stemsB;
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
    const auto mixSeconds = timeline.timeAtBar (timeline.endBar());
    bench::report ("mix length", mixSeconds / 60, "min");

    // What holding the true peak costs the limiter, beside holding the
    // samples: by the standard's interpolator (the live limiters) and by the
    // export's fine one at eight points an interval.
    {
        const double seconds = 600;
        const auto samplePeak = limiterAlone (MixLimiter::Detect::samplePeak, seconds);
        const auto truePeak = limiterAlone (MixLimiter::Detect::truePeak, seconds);
        const auto fine = limiterAlone (MixLimiter::Detect::fineTruePeak, seconds);
        bench::report ("limiter, sample peak: real-time factor", seconds / samplePeak, "x");
        bench::report ("limiter, true peak: real-time factor", seconds / truePeak, "x");
        bench::report ("limiter, export's true peak: real-time factor", seconds / fine, "x");
        bench::report ("limiter, export's true peak / sample peak time", fine / samplePeak, "x");
    }

    const char* names[] = { "WAV", "AIFF", "FLAC", "AAC" };
    const char* extensions[] = { "wav", "aiff", "flac", "m4a" };
    juce::File exportedWav;
    double aacSeconds[2] = { -1, -1 }; // whole files, stems
    for (const bool withStems : { false, true })
    {
        const juce::String from = withStems ? "four stems, " : "whole files, ";
        if (withStems)
            tunelark::stemFilesLookup = [&] (const juce::File& file) -> std::optional<std::vector<tunelark::StemFile>>
            {
                const auto found = stemsOf.find (file);
                if (found == stemsOf.end())
                    return std::nullopt;
                return found->second;
            };
        bench::report ((from + "renderer alone: real-time factor").toRawUTF8(), mixSeconds / renderAlone (timeline, files), "x");
        for (const int format : withStems ? std::vector<int>{ 0, 2, 3 } : std::vector<int>{ 0, 1, 2, 3 })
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
            if (format == 0 && !withStems)
            {
                exportedWav = folder.getChildFile ("whole.wav");
                out.moveFileTo (exportedWav);
            }
            if (format == 3)
                aacSeconds[withStems ? 1 : 0] = seconds;
            bench::report ((from + names[format] + " export: real-time factor").toRawUTF8(), result->durationSeconds / seconds, "x");
        }
    }
    tunelark::stemFilesLookup = nullptr;

    if (exportedWav.existsAsFile())
    {
        const auto ours = encodeAac (exportedWav, folder.getChildFile ("ours.m4a"));
        juce::StringArray ffmpeg{ "ffmpeg", "-v", "error", "-y", "-i", exportedWav.getFullPathName(), "-c:a", "aac", "-b:a", "192k" };
        auto asExported = ffmpeg;
        asExported.addArray (
            { "-aac_coder", "fast", "-aac_pns", "0", "-aac_is", "0", folder.getChildFile ("peer2.m4a").getFullPathName() });
        ffmpeg.add (folder.getChildFile ("peer.m4a").getFullPathName());
        const auto peer = bench::measureProgram (1, ffmpeg);
        const auto peerAsExported = bench::measureProgram (1, asExported);
        bench::report ("ffmpeg -c:a aac -b:a 192k", peer, "s");
        bench::report ("ffmpeg, the export's encoder settings", peerAsExported, "s");
        bench::report ("AAC pass alone (ours)", ours, "s");
        if (peer > 0)
        {
            for (int k = 0; k < 2; ++k)
                if (aacSeconds[k] > 0)
                    bench::report (k == 0 ? "whole files, AAC export time / ffmpeg time" : "four stems, AAC export time / ffmpeg time",
                                   aacSeconds[k] / peer, "x");
            if (ours > 0)
                bench::report ("AAC pass alone / ffmpeg time", ours / peer, "x");
        }
        if (peerAsExported > 0 && ours > 0)
            bench::report ("AAC pass alone / ffmpeg with the export's settings", ours / peerAsExported, "x");
    }
    reportLoad ("after");
    folder.deleteRecursively();
    return 0;
}
