// Track analysis speed, stage by stage, in seconds of audio analysed per
// second of CPU; and the same files through `aubio tempo` (Debian's
// aubio-tools) in the same run, with both tempi against the truth of the
// click tracks.
//
// aubio runs with a 128-sample hop (-B 512 -H 128): its tempo is the mean of
// its beat intervals, which at the default 512-sample hop jitter by a hop and
// leave it 0.1 to 0.2 BPM off on clean clicks. Its CPU time includes starting
// Python; the run also gives it with that start-up (aubio on a one-second
// file) taken off. Files not at 44.1 kHz also go through `sox rate -h` for a
// peer of the resampler, and the 126 BPM clicks come at both rates (and at
// 96 kHz for the alternating runs) so that what a 48 kHz or 96 kHz file
// costs over a 44.1 kHz one shows. Last, real compressed
// music (MP3 and Ogg Vorbis) in three groups, each beside aubio with its
// start-up taken off each file, and where our time goes in each.

#include "Bench.h"
#include "ClickTracks.h"
#include "DanceTracks.h"
#include "platform/ChildProgram.h"

#include "library/AnalysisSignal.h"
#include "library/FormatManager.h"
#include "library/KeyDetection.h"
#include "library/TempoDetection.h"
#include "library/TrackAnalysis.h"
#include "library/WaveformAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace
{
constexpr double seconds = bench::clickTrackSeconds;

double childCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_CHILDREN, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

// aubio's tempo of the whole file and the CPU it took (best of `repeats`).
std::pair<double, double> aubioTempo (const juce::File& file, int repeats)
{
    double bpm = 0, best = 1e30;
    for (int i = 0; i < repeats; ++i)
    {
        tunelark::ChildProgram process;
        const auto before = childCpuSeconds();
        if (!process.start (juce::StringArray{ "aubio", "tempo", "-B", "512", "-H", "128", file.getFullPathName() }))
            return { 0, -1 };
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (-1);
        best = std::min (best, childCpuSeconds() - before);
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.trim().endsWith ("bpm"))
                bpm = line.trim().getDoubleValue();
    }
    return { bpm, best };
}
// The CPU sox takes to bring the file to mono 44.1 kHz floats with its
// high-quality `rate`, less the same conversion without it: the resampling
// alone, as `resample` below is (best of `repeats`).
double soxRateCpu (const juce::File& file, int repeats)
{
    auto run = [&] (bool resample)
    {
        double best = 1e30;
        for (int i = 0; i < repeats; ++i)
        {
            juce::StringArray args{ "sox", "-q", file.getFullPathName(), "-t", "f32", "-c", "1", "/dev/null" };
            if (resample)
                args.addArray (juce::StringArray{ "rate", "-h", "44100" });
            tunelark::ChildProgram process;
            const auto before = childCpuSeconds();
            if (!process.start (args))
                return -1.0;
            process.readAllProcessOutput();
            process.waitForProcessToFinish (-1);
            best = std::min (best, childCpuSeconds() - before);
        }
        return best;
    };
    const auto plain = run (false), resampled = run (true);
    return plain < 0 || resampled < 0 ? -1.0 : std::max (0.0, resampled - plain);
}

// The onset and grid stages as the analysis job runs them (the envelope with
// its low band, the tempo, then the steady fit or the tracked anchors), and
// the same stages on the whole band alone with the tracker's anchors, as they
// ran before the low band and the steady fit.
struct GridStages
{
    bench::Timing onsets, tempo, onsetsBefore, tempoBefore;
    bench::Timing beatGrid; // of the tempo stage, the grid alone: the beat's phase, the tracking and its relocks
};

GridStages gridStages (const std::vector<float>& samples, std::vector<float>& envelope, tunelark::OnsetBands& bands,
                       std::optional<tunelark::BeatGrid>& grid, int repeats)
{
    GridStages stages;
    stages.onsets = bench::measure (repeats, [&] { envelope = tunelark::onsetEnvelope (samples, {}, &bands); });
    stages.tempo = bench::measure (repeats, [&] { grid = tunelark::detectGrid (envelope, bands, 44100); });
    // The tempo search's comb alone, to tell it from the scoring of the grids.
    const auto comb = bench::measure (repeats, [&] { tunelark::estimateTempo (envelope, 44100, {}, &bands); });
    stages.beatGrid = stages.tempo;
    stages.beatGrid.cpuSeconds = std::max (0.0, stages.tempo.cpuSeconds - comb.cpuSeconds);
    std::vector<float> wholeBand;
    stages.onsetsBefore = bench::measure (repeats, [&] { wholeBand = tunelark::onsetEnvelope (samples); });
    stages.tempoBefore =
        bench::measure (repeats,
                        [&]
                        {
                            if (const auto plain = tunelark::estimateTempo (wholeBand, 44100))
                                tunelark::detectGridAnchors (tunelark::trackBeats (wholeBand, 44100, *plain), 44100, *plain);
                        });
    return stages;
}
} // namespace

namespace
{
// The process's peak resident memory so far, in MiB (VmHWM).
double peakResidentMiB()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("VmHWM:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.trim().getLargeIntValue() / 1024.0;
}

// A long dance-like track written a minute at a time, never whole in
// memory: 128 BPM kicks over a bass line and hats, as FLAC.
bool writeLongTrack (const juce::File& file, double minutes)
{
    constexpr double rate = 44100;
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk())
        return false;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const auto total = (juce::int64) (minutes * 60 * rate);
    juce::AudioBuffer<float> block (2, 44100 * 60);
    juce::Random noise (7);
    const auto beat = 60.0 / 128.0;
    for (juce::int64 start = 0; start < total; start += block.getNumSamples())
    {
        const auto n = (int) std::min<juce::int64> (block.getNumSamples(), total - start);
        for (int i = 0; i < n; ++i)
        {
            const auto t = (double) (start + i) / rate;
            const auto phase = std::fmod (t, beat);
            const auto kick = (float) (std::exp (-phase * 30.0) * std::sin (2 * juce::MathConstants<double>::pi * 55.0 * phase));
            const auto hatPhase = std::fmod (t + beat / 2, beat);
            const auto hat = (float) (std::exp (-hatPhase * 200.0) * (noise.nextFloat() * 2 - 1));
            const auto bass = 0.2f * (float) std::sin (2 * juce::MathConstants<double>::pi * (t < 0 ? 0 : 110.0) * t);
            const auto v = 0.6f * kick + 0.2f * hat + bass;
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        if (!writer->writeFromAudioSampleBuffer (block, 0, n))
            return false;
    }
    return true;
}

// The child's side of the memory rows: one analysis of one file, then its
// peak memory and CPU time on one line.
int analyseForMemory (const juce::String& path)
{
    const auto before = peakResidentMiB();
    const auto cpu0 = bench::processCpuSeconds();
    const auto result = tunelark::analyseTrack ("bench", juce::File (path), juce::File::createTempFile ("wave"));
    const auto cpu = bench::processCpuSeconds() - cpu0;
    const auto ok = result && result->analysis && result->analysis->grid;
    std::printf ("peak %.1f before %.1f cpu %.3f bpm %.2f\n", peakResidentMiB(), before, cpu, ok ? result->analysis->grid->bpm : 0.0);
    return ok ? 0 : 1;
}

// Peak memory and speed of whole analyses of 10 minutes, 1 hour and 4 hours,
// each in a process of its own so that its peak is its own.
void memoryRows (const juce::File& folder, const char* self)
{
    std::printf ("\npeak resident memory of one analysis, in a process of its own:\n");
    double tenMinutes = 0;
    for (const auto minutes : { 10.0, 60.0, 240.0 })
    {
        const auto file = folder.getChildFile ("long-" + juce::String ((int) minutes) + ".flac");
        if (!writeLongTrack (file, minutes))
        {
            std::printf ("could not write %s\n", file.getFullPathName().toRawUTF8());
            continue;
        }
        juce::ChildProcess child;
        if (!child.start (juce::StringArray{ self, "--peak-memory", file.getFullPathName() }, juce::ChildProcess::wantStdOut))
            continue;
        const auto out = child.readAllProcessOutput();
        child.waitForProcessToFinish (-1);
        const auto words = juce::StringArray::fromTokens (out.trim(), " ", "");
        const auto peak = words[1].getDoubleValue(), cpu = words[5].getDoubleValue();
        const auto label =
            juce::String ((int) minutes < 60 ? juce::String ((int) minutes) + " min" : juce::String ((int) minutes / 60) + " h");
        bench::report (("analysis peak memory, " + label).toRawUTF8(), peak, "MiB");
        bench::report (("analysis speed, " + label).toRawUTF8(), minutes * 60 / std::max (1e-9, cpu), "s/s");
        std::printf ("  (%s: %.2f BPM found, 128 played)\n", label.toRawUTF8(), words[7].getDoubleValue());
        if (minutes == 10.0)
            tenMinutes = peak;
        else if (minutes == 240.0)
            bench::report ("analysis peak memory, 4 h over 10 min", peak - tenMinutes, "MiB");
        file.deleteFile();
    }
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc == 3 && juce::String (argv[1]) == "--peak-memory")
        return analyseForMemory (argv[2]);
    if (argc == 2 && juce::String (argv[1]) == "--memory")
    {
        const auto folder = juce::File::createTempFile ("bench-memory");
        folder.createDirectory();
        memoryRows (folder, juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toRawUTF8());
        folder.deleteRecursively();
        return 0;
    }
    if (!juce::File ("/usr/bin/aubio").existsAsFile())
        std::printf ("aubio is missing (tools/setup installs aubio-tools); its column stays empty\n");

    const auto sources = bench::clickTrackSources();

    const auto folder = juce::File::createTempFile ("bench-analysis");
    folder.createDirectory();

    // What starting aubio costs, from a one-second file.
    const auto startupFile = folder.getChildFile ("one-second.wav");
    juce::AudioBuffer<float> second (2, 44100);
    second.clear();
    bench::writeFile (startupFile, second, 44100);
    const auto aubioStartup = std::max (0.0, aubioTempo (startupFile, 3).second);
    constexpr int repeats = 3;
    std::map<std::string, double> stageCpu;
    double audioSeconds = 0, resampledSeconds = 0, oursTotal = 0, aubioTotal = 0, soxTotal = 0;
    std::map<double, double> oursAt126; // the same clicks by file rate: whole analysis CPU s
    std::map<double, juce::File> filesAt126;
    bool allWithin = true;

    std::printf ("%-28s %10s %10s %10s %12s %12s %8s\n", "file", "truth", "ours", "aubio", "ours CPU s", "aubio CPU s", "ratio");
    for (const auto& source : sources)
    {
        const auto file = folder.getChildFile (source.name.replaceCharacter (' ', '_') + ".wav");
        if (!bench::writeFile (file, bench::makeTrack (source), source.sampleRate))
        {
            std::printf ("could not write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }

        // Each stage on its own, best of a few runs, as the analysis job runs them.
        std::optional<tunelark::MonoAudio> native;
        const auto decode = bench::measure (repeats, [&] { native = tunelark::decodeMono (file, source.sampleRate); });
        std::vector<float> samples;
        const auto resample = bench::measure (repeats,
                                              [&] {
                                                  samples = source.sampleRate == 44100
                                                                ? native->samples
                                                                : tunelark::resampleMono (native->samples, source.sampleRate / 44100);
                                              });
        std::vector<float> envelope;
        tunelark::OnsetBands bands;
        std::optional<tunelark::BeatGrid> grid;
        const auto [onsets, tempo, onsetsBefore, tempoBefore, beatGrid] = gridStages (samples, envelope, bands, grid, repeats);
        stageCpu["beat grid"] += beatGrid.cpuSeconds;
        stageCpu["onsets, whole band alone"] += onsetsBefore.cpuSeconds;
        stageCpu["tempo, whole band alone"] += tempoBefore.cpuSeconds;
        const auto key = bench::measure (repeats, [&] { tunelark::detectKey (samples, 44100); });
        const auto waveform = bench::measure (repeats, [&] { tunelark::computeWaveform (samples, 44100); });

        stageCpu["decode"] += decode.cpuSeconds;
        stageCpu["resample"] += resample.cpuSeconds;
        stageCpu["onsets"] += onsets.cpuSeconds;
        stageCpu["tempo"] += tempo.cpuSeconds;
        stageCpu["key"] += key.cpuSeconds;
        stageCpu["waveform"] += waveform.cpuSeconds;
        const auto ours =
            decode.cpuSeconds + resample.cpuSeconds + onsets.cpuSeconds + tempo.cpuSeconds + key.cpuSeconds + waveform.cpuSeconds;
        const auto [aubioBpm, aubioCpu] = aubioTempo (file, repeats);
        const auto ourBpm = grid ? grid->bpm : 0.0;

        audioSeconds += seconds;
        if (source.sampleRate != 44100)
        {
            resampledSeconds += seconds;
            stageCpu["resampled files"] += resample.cpuSeconds;
            soxTotal += std::max (0.0, soxRateCpu (file, repeats));
        }
        if (source.bpm == 126)
        {
            oursAt126[source.sampleRate] = ours;
            filesAt126[source.sampleRate] = file;
        }
        oursTotal += ours;
        aubioTotal += std::max (0.0, aubioCpu);
        const auto within = std::abs (ourBpm - source.bpm) <= 0.1 && std::abs (aubioBpm - source.bpm) <= 0.1;
        allWithin = allWithin && within;
        std::printf ("%-28s %10.2f %10.2f %10.2f %12.3f %12.3f %8.2f%s\n", source.name.toRawUTF8(), source.bpm, ourBpm, aubioBpm, ours,
                     aubioCpu, aubioCpu > 0 ? ours / aubioCpu : 0.0, within ? "" : "  (off by more than 0.1 BPM)");
    }

    std::printf ("\nseconds of audio analysed per second of CPU, by stage (%.0f s of audio):\n", audioSeconds);
    for (const auto* stage : { "decode", "resample", "onsets", "tempo", "key", "waveform" })
        bench::report (stage, audioSeconds / std::max (1e-9, stageCpu[stage]), "s/s");
    bench::report ("beat grid (phase, tracking and relock), of tempo", audioSeconds / std::max (1e-9, stageCpu["beat grid"]), "s/s");
    bench::report ("resample, files not at 44.1 kHz only", resampledSeconds / std::max (1e-9, stageCpu["resampled files"]), "s/s");
    bench::report ("sox rate -h on the same files (its decode taken off)", resampledSeconds / std::max (1e-9, soxTotal), "s/s");
    bench::report ("whole analysis CPU, 126 BPM at 48 kHz / at 44.1 kHz", oursAt126[48000] / std::max (1e-9, oursAt126[44100]), "x");
    bench::report ("whole analysis", audioSeconds / std::max (1e-9, oursTotal), "s/s");
    const auto before =
        oursTotal - stageCpu["onsets"] - stageCpu["tempo"] + stageCpu["onsets, whole band alone"] + stageCpu["tempo, whole band alone"];
    bench::report ("whole analysis CPU with the kick's band and the steady fit / whole band alone", oursTotal / std::max (1e-9, before),
                   "x");
    bench::report ("aubio tempo", audioSeconds / std::max (1e-9, aubioTotal), "s/s");
    const auto aubioWork = std::max (1e-9, aubioTotal - aubioStartup * (double) sources.size());
    bench::report ("aubio tempo without starting Python", audioSeconds / aubioWork, "s/s");
    bench::report ("CPU time ours / aubio", oursTotal / std::max (1e-9, aubioTotal), "x");
    bench::report ("CPU time ours / aubio without start-up", oursTotal / aubioWork, "x");
    std::printf ("%s\n", allWithin ? "every tempo within 0.1 BPM of the truth" : "SOME TEMPI ARE OFF BY MORE THAN 0.1 BPM");

    // The grid of a track whose tempo steps from 120 to 140 after an
    // eight-second break: the tracker runs and relocks, where a steady track
    // takes the steady fit alone.
    {
        auto stepped = bench::danceMusic (64, 120, 1, 44100);
        stepped.resize (stepped.size() + (size_t) (8 * 44100), 0.0f);
        const auto after = bench::danceMusic (64, 140, 2, 44100);
        stepped.insert (stepped.end(), after.begin(), after.end());
        tunelark::OnsetBands bands;
        const auto envelope = tunelark::onsetEnvelope (stepped, {}, &bands);
        if (tunelark::detectGrid (envelope, bands, 44100))
        {
            tunelark::BeatGrid grid;
            const auto timing =
                bench::measure (repeats, [&] { grid = tunelark::detectGrid (envelope, bands, 44100).value_or (tunelark::BeatGrid{}); });
            const auto whole = (double) stepped.size() / 44100.0;
            bench::report ("beat grid (phase, tracking and relock), 120 to 140 after a break", whole / std::max (1e-9, timing.cpuSeconds),
                           "s/s");
            std::printf ("  its grid: %.2f BPM, %d anchors, %.2f BPM at the end\n", grid.bpm, (int) grid.anchors.size(),
                         60.0 / grid.secondsPerBeatAt (whole - 10));
        }
    }

    // The 48 kHz file against the 44.1 kHz one again, and the same clicks at
    // 96 kHz, the whole analysis of each in turn as the analysis job runs it
    // (decodeMono resamples as it decodes, where the stage figures above
    // resample the whole signal apart), several times over: the spread says
    // how far one run's ratio can be trusted on a busy machine.
    if (filesAt126.size() == 2)
    {
        for (const auto& source : sources)
            if (source.bpm == 126 && source.sampleRate == 44100)
            {
                auto at96 = source;
                at96.sampleRate = 96000;
                const auto file = folder.getChildFile ("clicks_126_BPM_at_96_kHz.wav");
                if (bench::writeFile (file, bench::makeTrack (at96), at96.sampleRate))
                    filesAt126[96000] = file;
            }
        const auto whole = [] (const juce::File& file)
        {
            return bench::measure (1,
                                   [&]
                                   {
                                       const auto decoded = tunelark::decodeMono (file, 44100);
                                       if (!decoded)
                                           return;
                                       const auto envelope = tunelark::onsetEnvelope (decoded->samples);
                                       if (const auto grid = tunelark::estimateTempo (envelope, 44100))
                                           tunelark::detectGridAnchors (tunelark::trackBeats (envelope, 44100, *grid), 44100, *grid);
                                       tunelark::detectKey (decoded->samples, 44100);
                                       tunelark::computeWaveform (decoded->samples, 44100);
                                   })
                .cpuSeconds;
        };
        constexpr int pairs = 7;
        for (const auto rate : { 48000.0, 96000.0 })
        {
            if (filesAt126.count (rate) == 0)
                continue;
            std::vector<double> ratios;
            double best44 = 1e30, bestOther = 1e30;
            for (int i = 0; i < pairs; ++i)
            {
                const auto at44 = whole (filesAt126[44100]), atOther = whole (filesAt126[rate]);
                best44 = std::min (best44, at44);
                bestOther = std::min (bestOther, atOther);
                ratios.push_back (atOther / std::max (1e-9, at44));
            }
            std::sort (ratios.begin(), ratios.end());
            std::printf ("%g kHz / 44.1 kHz in %d alternating runs: lowest %.3f, median %.3f, highest %.3f; best against best %.3f\n",
                         rate / 1000, pairs, ratios.front(), ratios[ratios.size() / 2], ratios.back(), bestOther / std::max (1e-9, best44));
        }
    }

    // Real compressed music, each tool decoding the file itself: Debian's
    // asc-music (MP3 at 22.05 kHz, which we bring up to 44.1 kHz before
    // every stage), funnyboat's song (Ogg Vorbis at 44.1 kHz) and that song
    // as a 44.1 kHz MP3 made by ffmpeg (LAME, 192 kb/s).
    struct MusicGroup
    {
        const char* title;
        juce::Array<juce::File> files;
    };
    std::vector<MusicGroup> groups;
    {
        MusicGroup asc{ "MP3 at 22.05 kHz (asc-music)", {} };
        juce::File ("/usr/share/games/asc/music").findChildFiles (asc.files, juce::File::findFiles, false, "*.mp3");
        asc.files.sort();
        groups.push_back (asc);
        const juce::File song ("/usr/share/games/funnyboat/data/JDruid-Trip_on_the_Funny_Boat.ogg");
        MusicGroup ogg{ "Ogg Vorbis at 44.1 kHz (funnyboat)", {} }, mp3{ "MP3 at 44.1 kHz (funnyboat's song)", {} };
        if (song.existsAsFile())
        {
            ogg.files.add (song);
            const auto made = folder.getChildFile ("song.mp3");
            tunelark::ChildProgram ffmpeg;
            if (ffmpeg.start (juce::StringArray{ "ffmpeg", "-v", "quiet", "-y", "-i", song.getFullPathName(), "-c:a", "libmp3lame", "-b:a",
                                                 "192k", made.getFullPathName() }))
            {
                ffmpeg.readAllProcessOutput();
                ffmpeg.waitForProcessToFinish (-1);
            }
            if (made.existsAsFile())
                mp3.files.add (made);
        }
        groups.push_back (ogg);
        groups.push_back (mp3);
    }

    for (const auto& group : groups)
    {
        if (group.files.isEmpty())
        {
            std::printf ("\n%s: no files (tools/setup installs asc-music and funnyboat)\n", group.title);
            continue;
        }
        std::printf ("\n%-28s %10s %10s %10s %12s %12s %8s\n", group.title, "seconds", "ours", "aubio", "ours CPU s", "aubio CPU s",
                     "ratio");
        double musicSeconds = 0, musicOurs = 0, musicAubio = 0;
        std::map<std::string, double> musicStage;
        for (const auto& file : group.files)
        {
            // Decoding at the file's own rate and resampling apart, as decodeMono does them.
            double fileRate = 0;
            if (std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file)); reader != nullptr)
                fileRate = reader->sampleRate;
            if (!(fileRate > 0))
                continue;
            std::optional<tunelark::MonoAudio> decoded;
            const auto decode = bench::measure (repeats, [&] { decoded = tunelark::decodeMono (file, fileRate); });
            if (!decoded)
                continue;
            std::vector<float> samples;
            const auto resample = bench::measure (repeats,
                                                  [&] {
                                                      samples = std::abs (fileRate - 44100) < 0.5
                                                                    ? decoded->samples
                                                                    : tunelark::resampleMono (decoded->samples, fileRate / 44100);
                                                  });
            std::vector<float> envelope;
            tunelark::OnsetBands bands;
            std::optional<tunelark::BeatGrid> grid;
            const auto [onsets, tempo, onsetsBefore, tempoBefore, beatGrid] = gridStages (samples, envelope, bands, grid, repeats);
            musicStage["beat grid"] += beatGrid.cpuSeconds;
            musicStage["onsets, whole band alone"] += onsetsBefore.cpuSeconds;
            musicStage["tempo, whole band alone"] += tempoBefore.cpuSeconds;
            const auto key = bench::measure (repeats, [&] { tunelark::detectKey (samples, 44100); });
            const auto waveform = bench::measure (repeats, [&] { tunelark::computeWaveform (samples, 44100); });
            const auto ours =
                decode.cpuSeconds + resample.cpuSeconds + onsets.cpuSeconds + tempo.cpuSeconds + key.cpuSeconds + waveform.cpuSeconds;
            const auto [aubioBpm, aubioCpu] = aubioTempo (file, repeats);
            const auto length = (double) samples.size() / 44100.0;
            musicSeconds += length;
            musicOurs += ours;
            musicAubio += std::max (0.0, aubioCpu - aubioStartup);
            musicStage["decode"] += decode.cpuSeconds;
            musicStage["resample"] += resample.cpuSeconds;
            musicStage["onsets"] += onsets.cpuSeconds;
            musicStage["tempo"] += tempo.cpuSeconds;
            musicStage["key"] += key.cpuSeconds;
            musicStage["waveform"] += waveform.cpuSeconds;
            std::printf ("%-28s %10.1f %10.2f %10.2f %12.3f %12.3f %8.2f\n", file.getFileName().toRawUTF8(), length, grid ? grid->bpm : 0.0,
                         aubioBpm, ours, aubioCpu, aubioCpu > 0 ? ours / aubioCpu : 0.0);
        }
        const auto musicBefore = musicOurs - musicStage["onsets"] - musicStage["tempo"] + musicStage["onsets, whole band alone"] +
                                 musicStage["tempo, whole band alone"];
        std::printf ("  whole analysis CPU with the kick's band and the steady fit / whole band alone: %.3f x\n",
                     musicOurs / std::max (1e-9, musicBefore));
        std::printf ("  share of our CPU:");
        for (const auto* stage : { "decode", "resample", "onsets", "tempo", "key", "waveform" })
            std::printf (" %s %.0f%%", stage, 100.0 * musicStage[stage] / std::max (1e-9, musicOurs));
        std::printf ("\n");
        const juce::String title (group.title);
        bench::report ((title + ": whole analysis").toRawUTF8(), musicSeconds / std::max (1e-9, musicOurs), "s/s");
        bench::report ((title + ": beat grid (phase, tracking and relock)").toRawUTF8(),
                       musicSeconds / std::max (1e-9, musicStage["beat grid"]), "s/s");
        bench::report ((title + ": aubio tempo without start-up").toRawUTF8(), musicSeconds / std::max (1e-9, musicAubio), "s/s");
        bench::report ((title + ": CPU time ours / aubio without start-up").toRawUTF8(), musicOurs / std::max (1e-9, musicAubio), "x");
    }

    memoryRows (folder, juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toRawUTF8());
    folder.deleteRecursively();
    return allWithin ? 0 : 1;
}
