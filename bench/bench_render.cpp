// Mix rendering cost: a mix of ten tracks (120 to 129 BPM in a 124 BPM mix,
// so every track is stretched, with 16-bar transitions) rendered in 512-frame
// chunks at 44.1 kHz as the player renders it, once from whole files and once
// from six stem files per track. Prints the real-time factor (seconds of mix
// per second of work) and the worst chunk against the 11.6 ms it lasts.

#include "Bench.h"
#include "BenchAudio.h"
#include "mix/MixRenderer.h"
#include "stems/StemFilesLookup.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
// Synthesises ten tracks of six parts, writes each as one whole file and as six stems, and times
// MixRenderer over the same timeline from both. main first renders with no stem lookup set, then
// installs stemFilesLookup and renders again, so the order of the two calls decides what is
// compared. The whole file is the sum of its stems, which keeps the musical material equal. The
// audio must stay on disk until the second render ends.
constexpr double sampleRate = 44100;
constexpr int tracks = 10;
constexpr double trackBars = 48;

// One part of a track at its tempo: 0 vocals, 1 drums, 2 bass, 3 other, 4 guitar, 5 piano.
void addPart (juce::AudioBuffer<float>& audio, int part, double bpm, std::mt19937& random)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double beatSeconds = 60 / bpm;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        // beat is the time since the last beat: at 120 BPM, t = 1.2 s gives 0.2 s. The envelopes
        // below decay from it.
        const double t = i / sampleRate, beat = std::fmod (t, beatSeconds);
        double v = 0;
        switch (part)
        {
            case 0: v = 0.1 * std::sin (2 * M_PI * (440 + 20 * std::sin (2 * M_PI * 0.3 * t)) * t); break;
            case 1:
                // The first term is a hit on the beat whose pitch falls quickly; the second is a
                // noise tick shifted by half a beat, so at 120 BPM it peaks 0.25 s after the beat.
                v = 0.45 * std::exp (-beat * 18) * std::sin (2 * M_PI * (50 + 80 * std::exp (-beat * 30)) * beat) +
                    0.05 * std::exp (-std::fmod (t + beatSeconds / 2, beatSeconds) * 60) * noise (random);
                break;
            case 2: v = 0.2 * std::sin (2 * M_PI * 55 * t) * std::exp (-beat * 3); break;
            case 3: v = 0.04 * (std::sin (2 * M_PI * 220 * t) + std::sin (2 * M_PI * 277.18 * t) + std::sin (2 * M_PI * 329.63 * t)); break;
            case 4: v = 0.05 * std::sin (2 * M_PI * 196 * t) * std::exp (-std::fmod (t, 2 * beatSeconds) * 2); break;
            default: v = 0.05 * std::sin (2 * M_PI * 523.25 * t) * std::exp (-beat * 4); break;
        }
        // Samples are added to what the buffer holds, so the caller must clear it first.
        audio.addSample (0, i, (float) v);
        audio.addSample (1, i, (float) (v * 0.9));
    }
}

struct Run
{
    double realTimeFactor = 0, worstChunkMs = 0, mixSeconds = 0;
};

// Renders the timeline to its end, timing each chunk separately. Building the renderer falls
// outside the clock.
Run renderMix (const tunelark::MixTimeline& timeline, const std::map<std::string, juce::File>& files)
{
    MixRenderer renderer (timeline, files, sampleRate);
    juce::AudioBuffer<float> buffer (2, 512);
    Run run;
    double total = 0;
    for (;;)
    {
        const auto start = std::chrono::steady_clock::now();
        const int got = renderer.render (buffer, 512);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        // Zero frames mark the end of the mix; that last call is left out of the total and the
        // worst chunk.
        if (got == 0)
            break;
        total += seconds;
        run.worstChunkMs = std::max (run.worstChunkMs, seconds * 1000);
        // Adds the frames actually delivered, so a short last chunk does not inflate the mix
        // length.
        run.mixSeconds += got / sampleRate;
    }
    // For example, 900 s of mix rendered in 9 s gives 100.
    run.realTimeFactor = run.mixSeconds / total;
    return run;
}
} // namespace

int main()
{
    const auto folder = juce::File::createTempFile ("tunelark-bench-render");
    folder.createDirectory();

    std::vector<tunelark::MixTimeline::Item> items;
    std::map<std::string, juce::File> files;
    std::map<juce::File, std::vector<tunelark::StemFile>> stems;
    std::mt19937 random (9);
    std::printf ("writing %d tracks and their stems...\n", tracks);
    for (int k = 0; k < tracks; ++k)
    {
        const double bpm = 120 + k;
        // A bar of four beats lasts 240 / bpm seconds, so 48 bars at 120 BPM are 96 s, or 4233600
        // frames.
        const int frames = (int) (trackBars * 240 / bpm * sampleRate);
        juce::AudioBuffer<float> whole (2, frames);
        whole.clear();
        std::vector<tunelark::StemFile> list;
        for (int part = 0; part < 6; ++part)
        {
            juce::AudioBuffer<float> stem (2, frames);
            stem.clear();
            addPart (stem, part, bpm, random);
            whole.addFrom (0, 0, stem, 0, 0, frames);
            whole.addFrom (1, 0, stem, 1, 0, frames);
            // The part number is also the index into the six stem kinds, so addPart's cases have
            // to follow that order.
            const auto kind = tunelark::stemKindsFor (6)[(size_t) part];
            const auto file = folder.getChildFile ("t" + juce::String (k) + "-" + tunelark::stemName (kind) + ".flac");
            bench::writeAudio (file, stem, sampleRate, true);
            list.push_back ({ kind, file });
        }
        const auto file = folder.getChildFile ("t" + juce::String (k) + ".wav");
        bench::writeAudio (file, whole, sampleRate, false);

        tunelark::MixTimeline::Item item;
        item.entryId = "e" + std::to_string (k);
        item.bpm = bpm;
        item.duration = frames / sampleRate;
        items.push_back (item);
        files[item.entryId] = file;
        // Keyed by the whole file, because the lookup below is handed a file and not an entry id.
        stems[file] = list;
    }
    const auto timeline = tunelark::MixTimeline::build (items, 124, false);

    const auto whole = renderMix (timeline, files);
    // Installed only after the first render, which must not find stems. The lambda refers to the
    // local map, and a file not in it yields nullopt.
    tunelark::stemFilesLookup = [&] (const juce::File& file) -> std::optional<std::vector<tunelark::StemFile>>
    {
        const auto found = stems.find (file);
        if (found == stems.end())
            return std::nullopt;
        return found->second;
    };
    const auto fromStems = renderMix (timeline, files);
    // Cleared while stems still exists, so the global is not left holding a reference to a dead
    // local.
    tunelark::stemFilesLookup = nullptr;
    folder.deleteRecursively();

    bench::report ("mix length", whole.mixSeconds, "s");
    bench::report ("whole files: real-time factor", whole.realTimeFactor, "x");
    bench::report ("whole files: worst 512-frame chunk", whole.worstChunkMs, "ms");
    bench::report ("six stems: real-time factor", fromStems.realTimeFactor, "x");
    bench::report ("six stems: worst 512-frame chunk", fromStems.worstChunkMs, "ms");
    bench::report ("one 512-frame chunk lasts", 512 / sampleRate * 1000, "ms");
    return 0;
}
