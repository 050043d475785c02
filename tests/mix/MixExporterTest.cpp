// Exports of a small mix made with sox, read back by sox, ffprobe and ffmpeg.

#include "mix/MixExporter.h"

#include "library/FormatManager.h"
#include "mix/MixLimiter.h"
#include "mix/MixRenderSupport.h"
#include "mix/PerFrameDsp.h"
#include "mixeditor/ExportDialog.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <set>
#include <sys/resource.h>

using namespace mixtest;
using testsupport::ScopedEnv;
using testsupport::TempFolder;
using tunelark::MixTimeline;

namespace
{
// A file-size limit for the scope (the "disk" fills up at that size), with
// SIGXFSZ ignored so a write past it fails instead of ending the test.
class ScopedFileSizeLimit
{
public:
    ScopedFileSizeLimit()
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previous = std::signal (SIGXFSZ, SIG_IGN);
    }
    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previous);
    }
    void set (rlim_t bytes)
    {
        auto limit = saved;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }

private:
    rlimit saved{};
    void (*previous) (int) = nullptr;
};

struct Mix
{
    MixTimeline timeline;
    std::map<std::string, juce::File> files;
};

class MixExporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto* program : { "sox", "soxi", "ffprobe", "ffmpeg" })
            if (!testsupport::haveProgram (program))
                GTEST_SKIP() << program << " is not installed";
        tempFolder = sources.folder().getChildFile ("tmp");
        ASSERT_TRUE (tempFolder.createDirectory());
        tmpdir = std::make_unique<ScopedEnv> ("TMPDIR", tempFolder.getFullPathName());
        outFolder = sources.folder().getChildFile ("out");
    }

    // Three tracks of `bars` at 120 BPM: tones at three pitches, or pink noise.
    Mix threeTracks (double bars, double levelDb = -12, bool noise = false)
    {
        Mix mix;
        std::vector<MixTimeline::Item> items;
        const char* ids[] = { "a", "b", "c" };
        const double hz[] = { 330, 440, 550 };
        for (int i = 0; i < 3; ++i)
        {
            const auto file =
                sources.file (juce::String (ids[i]) + juce::String (bars) + (noise ? "n" : "t") + juce::String (levelDb) + ".wav");
            if (!file.existsAsFile())
            {
                const auto seconds = juce::String (bars * 2);
                // Noise seeded the same every time (-R), so each run renders the same mix.
                EXPECT_TRUE (noise ? sox ({ "-R", "-n", "-r", "44100", "-c", "2", "-b", "24", file.getFullPathName(), "synth", seconds,
                                            "pinknoise", "gain", juce::String (levelDb) })
                                   : makeTone (file, 44100, hz[i], bars * 2, levelDb));
            }
            mix.files[ids[i]] = file;
            auto it = item (ids[i], 120, bars);
            if (i < 2)
                it.transition = tunelark::TransitionSpec();
            items.push_back (it);
        }
        mix.timeline = MixTimeline::build (std::move (items), 120, false);
        return mix;
    }

    std::optional<MixExporter::Result> exportMix (const Mix& mix, const juce::File& out, MixExporter::Options options,
                                                  const std::function<bool (double)>& cancelAt = {},
                                                  const std::function<void (double)>& onProgress = {})
    {
        error.clear();
        progressSeen.clear();
        double lastProgress = 0;
        const auto progress = [&] (double p)
        {
            EXPECT_GE (p, lastProgress) << "progress went back";
            lastProgress = p;
            progressSeen.push_back (p);
            if (onProgress)
                onProgress (p);
        };
        const auto cancelled = [&] { return cancelAt && cancelAt (lastProgress); };
        return MixExporter::run (mix.timeline, mix.files, out, options, progress, cancelled, error);
    }

    // Only the given files in the output folder, and nothing in the temporary folder.
    void expectNoLeftovers (const juce::StringArray& expected)
    {
        EXPECT_EQ (tempFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "a temporary file was left behind";
        juce::StringArray names;
        for (const auto& f : outFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        auto wanted = expected;
        wanted.sort (false);
        EXPECT_EQ (names, wanted);
    }

    static juce::String run (const juce::StringArray& command)
    {
        juce::String output;
        EXPECT_TRUE (testsupport::runProgram (command, &output)) << command.joinIntoString (" ") << "\n" << output;
        return output.trim();
    }

    // "Pk lev dB" of sox stats: the larger of the two channels' peaks.
    static double peakDb (const juce::File& file)
    {
        const auto text = run ({ "sox", file.getFullPathName(), "-n", "stats" });
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith ("Pk lev dB"))
                return line.fromFirstOccurrenceOf ("dB", false, false).trim().getDoubleValue();
        ADD_FAILURE() << text;
        return 0;
    }

    // A quiet mix of two tones (-20 dBFS) crossfaded over 4 bars, with a
    // 100 ms burst of the outgoing track at +4.6 dBFS where the two overlap:
    // float files, so the burst is there as written.
    Mix quietMixWithAHotOverlap()
    {
        Mix mix;
        std::vector<MixTimeline::Item> items;
        const char* ids[] = { "a", "b" };
        const double hz[] = { 220, 330 };
        constexpr double rate = 44100, seconds = 32;
        for (int t = 0; t < 2; ++t)
        {
            const auto file = sources.file (juce::String (ids[t]) + "-hot.wav");
            if (!file.existsAsFile())
            {
                juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
                for (int i = 0; i < audio.getNumSamples(); ++i)
                {
                    const auto time = i / rate;
                    const auto burst = t == 0 && time >= 24.2 && time < 24.3;
                    const auto x = (burst ? 1.7f : 0.1f) * (float) std::sin (juce::MathConstants<double>::twoPi * hz[t] * time);
                    audio.setSample (0, i, x);
                    audio.setSample (1, i, x);
                }
                EXPECT_TRUE (testsupport::writeWav (file, audio, rate, 32));
            }
            mix.files[ids[t]] = file;
            auto it = item (ids[t], 120, seconds / 2);
            if (t == 0)
                it.transition = tunelark::TransitionSpec (tunelark::TransitionSpec::blend, 4);
            items.push_back (it);
        }
        mix.timeline = MixTimeline::build (std::move (items), 120, false);
        return mix;
    }

    struct Ebur128
    {
        double integrated = 0, truePeak = 0;
    };
    static Ebur128 ebur128 (const juce::File& file)
    {
        const auto text =
            run ({ "ffmpeg", "-nostats", "-hide_banner", "-i", file.getFullPathName(), "-af", "ebur128=peak=true", "-f", "null", "-" });
        const auto summary = text.fromLastOccurrenceOf ("Summary:", false, false);
        Ebur128 got;
        got.integrated =
            summary.fromFirstOccurrenceOf ("I:", false, false).upToFirstOccurrenceOf ("LUFS", false, false).trim().getDoubleValue();
        got.truePeak = summary.fromFirstOccurrenceOf ("True peak:", false, false)
                           .fromFirstOccurrenceOf ("Peak:", false, false)
                           .upToFirstOccurrenceOf ("dB", false, false)
                           .trim()
                           .getDoubleValue();
        EXPECT_TRUE (summary.contains ("True peak:")) << text;
        return got;
    }

    // FFmpeg's loudness and true peak (its meter oversamples to 192 kHz), to a hundredth.
    struct Loudnorm
    {
        double integrated = 0, truePeak = 0;
    };
    static Loudnorm loudnorm (const juce::File& file)
    {
        const auto text = run ({ "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", file.getFullPathName(), "-af",
                                 "loudnorm=print_format=json", "-f", "null", "-" });
        const auto value = [&text] (const char* key)
        {
            return text.fromLastOccurrenceOf ("\"" + juce::String (key) + "\" : \"", false, false)
                .upToFirstOccurrenceOf ("\"", false, false)
                .getDoubleValue();
        };
        EXPECT_TRUE (text.contains ("input_tp")) << text;
        return { value ("input_i"), value ("input_tp") };
    }

    // The largest magnitude of the file oversampled by sox's best resampler:
    // four times as a careful true-peak meter reads it, eight times for the
    // waveform between such a meter's points.
    static double peakOversampled (const juce::File& file, double rate, int times)
    {
        const auto text = run ({ "sox", file.getFullPathName(), "-n", "rate", "-v", juce::String ((int) rate * times), "stats" });
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith ("Pk lev dB"))
                return line.fromFirstOccurrenceOf ("dB", false, false).trim().getDoubleValue();
        ADD_FAILURE() << text;
        return 0;
    }

    static double integratedLoudness (const juce::File& file)
    {
        const auto text = run ({ "ffmpeg", "-nostats", "-hide_banner", "-i", file.getFullPathName(), "-af", "ebur128", "-f", "null", "-" });
        const auto summary = text.fromLastOccurrenceOf ("Integrated loudness:", false, false);
        return summary.fromFirstOccurrenceOf ("I:", false, false).upToFirstOccurrenceOf ("LUFS", false, false).trim().getDoubleValue();
    }

    TempFolder sources;
    juce::File tempFolder, outFolder;
    std::unique_ptr<ScopedEnv> tmpdir;
    juce::String error;
    std::vector<double> progressSeen;
};
} // namespace

TEST (MixExportGain, TowardTheTargetOnlyWhenNormalising)
{
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double lufs;
        bool normalise;
        double target;
        double gainDb;
    } cases[] = {
        { -10, false, -14, 0 }, // as it played: the limiter holds the peaks
        { -20, true, -14, 6 },  // up to the target, the limiter after it
        { -8, true, -14, -6 },  // a loud mix comes down to the target
        { -inf, true, -14, 0 }, // silence: no gain at all
        { std::nan (""), true, -14, 0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (MixExporter::gainDbFor (c.lufs, c.normalise, c.target), c.gainDb, 1e-9)
            << "loudness " << c.lufs << ", normalise " << c.normalise;
}

// The gain search on loudness curves of the kinds a limiter makes: the
// limiter taking more the harder it is driven, and a quiet bed under loud
// bursts that the limiter holds, which takes over as the gain rises (each
// raise then adds more than the last). The file lands within the tolerance,
// or short of the target on a gain that was measured; never past it.
TEST (MixExportGain, TheSearchLandsOnTheTargetAndNeverPastIt)
{
    const auto powerSum = [] (double a, double b) { return 10 * std::log10 (std::pow (10.0, a / 10) + std::pow (10.0, b / 10)); };
    const struct
    {
        const char* name;
        std::function<double (double)> lufs; // by the gain in dB
        double firstGainDb;
        bool reaches;
    } cases[] = {
        { "no limiting", [] (double g) { return -20 + g; }, 6, true },
        { "a limiter taking more and more", [] (double g) { return g < 4 ? -20 + g : -16 + 4 * std::log1p ((g - 4) / 4); }, 6, true },
        { "bursts held, a bed taking over", [&] (double g) { return powerSum (std::min (-20 + g, -16.0), -26 + g); }, 5, true },
        { "bursts held, a far quieter bed", [&] (double g) { return powerSum (std::min (-20 + g, -16.0), -45 + g); }, 6, false },
        { "held hard all through", [] (double g) { return g < 4 ? -20 + g : -16 + 0.02 * (g - 4); }, 6, false },
    };
    constexpr double target = -14;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<MixExporter::LoudnessProbe> probes;
        auto gainDb = c.firstGainDb;
        for (;;)
        {
            probes.push_back ({ gainDb, c.lufs (gainDb) });
            const auto step = MixExporter::searchLoudness (probes, target, std::numeric_limits<double>::infinity());
            gainDb = step.gainDb;
            if (step.done)
                break;
        }
        EXPECT_LE ((int) probes.size(), MixExporter::maxLoudnessProbes);
        const auto landed = c.lufs (gainDb);
        EXPECT_LE (landed, target + MixExporter::loudnessTolerance + 1e-9) << "gain " << gainDb;
        if (c.reaches)
            EXPECT_NEAR (landed, target, MixExporter::loudnessTolerance + 1e-9) << "gain " << gainDb;
        else
            EXPECT_TRUE (std::any_of (probes.begin(), probes.end(), [&] (const auto& p) { return p.gainDb == gainDb; }))
                << "short of the target on a gain that was measured";
    }
    // A raise is never past the most gain allowed, and a probe short of it there ends the search.
    const auto step = MixExporter::searchLoudness ({ { 0, -16 } }, target, 1.0);
    EXPECT_FALSE (step.done);
    EXPECT_EQ (step.gainDb, 1.0);
    EXPECT_TRUE (MixExporter::searchLoudness ({ { 0, -16 }, { 1, -15.5 } }, target, 1.0).done);
}

TEST_F (MixExporterTest, EveryFormatAtBothRatesReadsBackAsWritten)
{
    const auto mix = threeTracks (8);
    struct Format
    {
        int format;
        const char* extension;
    } formats[] = { { 0, "wav" }, { 1, "aiff" }, { 2, "flac" }, { 3, "m4a" } };
    juce::StringArray made;
    for (const auto rate : { 44100, 48000 })
    {
        for (const auto& f : formats)
        {
            SCOPED_TRACE (juce::String (f.extension) + " at " + juce::String (rate));
            const auto out = outFolder.getChildFile ("mix" + juce::String (rate) + "." + f.extension);
            MixExporter::Options options;
            options.format = f.format;
            options.sampleRate = rate;
            const auto result = exportMix (mix, out, options);
            ASSERT_TRUE (result.has_value()) << error;
            made.add (out.getFileName());
            EXPECT_EQ (result->file, out);
            EXPECT_TRUE (error.isEmpty());
            ASSERT_FALSE (progressSeen.empty());
            EXPECT_EQ (progressSeen.back(), 1.0);

            // The render's length: the mix and its 2-second tail.
            const auto mixEnd = mix.timeline.timeAtBar (mix.timeline.endBar());
            EXPECT_NEAR (result->durationSeconds, mixEnd + 2, 1.0 / rate + 1e-9);

            if (f.format < 3)
            {
                const auto path = out.getFullPathName();
                EXPECT_EQ (run ({ "soxi", "-r", path }), juce::String (rate));
                EXPECT_EQ (run ({ "soxi", "-c", path }), "2");
                EXPECT_EQ (run ({ "soxi", "-b", path }), "24");
                EXPECT_EQ (run ({ "soxi", "-s", path }).getLargeIntValue(), std::llround (result->durationSeconds * rate));
                const auto type = run ({ "soxi", "-t", path });
                EXPECT_EQ (type, f.format == 0 ? "wav" : f.format == 1 ? "aiff" : "flac");
                continue;
            }

            const auto probe = run ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=codec_name,sample_rate,channels,bit_rate,duration", "-of", "default=noprint_wrappers=1",
                                      out.getFullPathName() });
            juce::StringPairArray values;
            for (const auto& line : juce::StringArray::fromLines (probe))
                values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
            EXPECT_EQ (values["codec_name"], "aac") << probe;
            EXPECT_EQ (values["sample_rate"], juce::String (rate));
            EXPECT_EQ (values["channels"], "2");
            // Three steady tones need fewer bits than the encoder may spend
            // (a dense master takes the whole 192 kbit/s: see below).
            EXPECT_LE (values["bit_rate"].getDoubleValue(), 192000 + 20000) << probe;
            EXPECT_NEAR (values["duration"].getDoubleValue() * rate, result->durationSeconds * rate, 1024) << probe;
            const auto container =
                run ({ "ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0", out.getFullPathName() });
            EXPECT_TRUE (container.contains ("mp4") || container.contains ("m4a")) << container;

            // Our own reader skips the encoder's delay as the edit list says.
            std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (out));
            ASSERT_NE (reader, nullptr);
            EXPECT_NEAR ((double) reader->lengthInSamples, result->durationSeconds * rate, 1024);
        }
    }
    expectNoLeftovers (made);
}

TEST_F (MixExporterTest, FilesArePeakLimitedAndNormalised)
{
    MixExporter::Options options;
    options.format = 0;

    // A full-scale mix is held at -1 dBFS by the limiter, not turned down.
    const auto loud = threeTracks (4, 0);
    const auto loudOut = outFolder.getChildFile ("loud.wav");
    auto result = exportMix (loud, loudOut, options);
    ASSERT_TRUE (result.has_value()) << error;
    EXPECT_EQ (result->gainDb, 0.0);
    // Its true peak sits where the export aims, its samples no higher.
    const auto aimDb = MixExporter::ceilingDb - MixExporter::truePeakMargin;
    EXPECT_LE (peakDb (loudOut), aimDb + 0.01);
    EXPECT_LE (result->outputPeakDb, aimDb + MixExporter::ceilingTolerance);
    EXPECT_GT (result->outputPeakDb, aimDb - 0.1) << "held at the ceiling, not turned down";

    // Pink noise well below the ceiling is brought to the target.
    const auto noise = threeTracks (16, -25, true);
    const auto noiseOut = outFolder.getChildFile ("noise.wav");
    options.normalise = true;
    options.targetLufs = -20;
    result = exportMix (noise, noiseOut, options);
    ASSERT_TRUE (result.has_value()) << error;
    EXPECT_NEAR (result->gainDb, -20 - result->measuredLufs, 1e-9) << "the ceiling held it";
    EXPECT_LT (peakDb (noiseOut), -1.5);
    EXPECT_NEAR (integratedLoudness (noiseOut), -20, 0.3);

    // Silence: no loudness, no gain.
    auto silentMix = threeTracks (4, -200);
    result = exportMix (silentMix, outFolder.getChildFile ("silent.wav"), options);
    ASSERT_TRUE (result.has_value()) << error;
    EXPECT_EQ (result->measuredLufs, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (result->gainDb, 0.0);
    EXPECT_EQ (result->outputLufs, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (result->outputPeakDb, -std::numeric_limits<double>::infinity());
}

// What the editor plays at its loudness, and the loudness asked for: a hot
// overlap no longer turns the whole mix down.
TEST_F (MixExporterTest, AHotOverlapIsLimitedAndTheMixReachesItsTarget)
{
    const auto mix = quietMixWithAHotOverlap();
    {
        MixRenderer renderer (mix.timeline, mix.files, 44100);
        const auto raw = renderAll (renderer, 4096);
        float peak = 0;
        for (const auto& c : raw)
            for (const auto x : c)
                peak = std::max (peak, std::abs (x));
        ASSERT_GT (20 * std::log10 (peak), 4.0) << "the overlap is hot";
    }

    struct Case
    {
        bool normalise;
        const char* name;
    } cases[] = { { true, "normalised.wav" }, { false, "as-played.flac" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MixExporter::Options options;
        options.format = c.normalise ? 0 : 2;
        options.normalise = c.normalise;
        options.targetLufs = -14;
        const auto out = outFolder.getChildFile (c.name);
        const auto result = exportMix (mix, out, options);
        ASSERT_TRUE (result.has_value()) << error;
        const auto measured = ebur128 (out);
        EXPECT_NEAR (measured.integrated, result->outputLufs, 0.5) << "the result says what the file holds";
        EXPECT_LE (measured.truePeak, -1.0);
        EXPECT_LE (result->outputPeakDb, -1.0 + 1e-3);
        if (c.normalise)
        {
            EXPECT_NEAR (measured.integrated, -14, 1.0);
            EXPECT_NEAR (result->outputLufs, -14, MixExporter::loudnessTolerance + 0.05);
        }
        else
        {
            // Only the burst was taken down: its true peak sits where the export aims.
            EXPECT_EQ (result->gainDb, 0.0);
            EXPECT_NEAR (result->outputPeakDb, MixExporter::ceilingDb - MixExporter::truePeakMargin, 0.1);
            EXPECT_LE (peakDb (out), MixExporter::ceilingDb - MixExporter::truePeakMargin + 0.01);
            EXPECT_LT (result->measuredLufs, -17) << "a quiet mix";
            EXPECT_LT (result->outputLufs, result->measuredLufs);
            EXPECT_GT (result->outputLufs, result->measuredLufs - 3);
        }
    }
}

TEST_F (MixExporterTest, ASpanRunsTwoSecondsPastItsEnd)
{
    const auto mix = threeTracks (64);
    MixExporter::Options options;
    options.format = 2;
    options.startSeconds = 60;
    options.endSeconds = 120;
    const auto out = outFolder.getChildFile ("span.flac");
    const auto result = exportMix (mix, out, options);
    ASSERT_TRUE (result.has_value()) << error;
    EXPECT_NEAR (result->durationSeconds, 62, 0.01);
    EXPECT_NEAR (run ({ "soxi", "-D", out.getFullPathName() }).getDoubleValue(), 62, 0.01);

    // An end not after the start exports to the end of the mix.
    const auto shortMix = threeTracks (4);
    options.startSeconds = 0;
    options.endSeconds = -5;
    const auto whole = exportMix (shortMix, out, options);
    ASSERT_TRUE (whole.has_value()) << error;
    EXPECT_NEAR (whole->durationSeconds, shortMix.timeline.timeAtBar (shortMix.timeline.endBar()) + 2, 0.001);
    expectNoLeftovers ({ "span.flac" });
}

// A cancel in any pass, and a disk that fills up at any stage (the last
// block and header included), leave an older export as it was and nothing else.
TEST_F (MixExporterTest, FailuresAndCancelsKeepTheOlderExport)
{
    const auto mix = threeTracks (8);
    for (const auto format : { 0, 2, 3 })
    {
        const juce::String extension = format == 0 ? "wav" : format == 2 ? "flac" : "m4a";
        SCOPED_TRACE (extension);
        const auto out = outFolder.getChildFile ("mix." + extension);
        MixExporter::Options options;
        options.format = format;
        ASSERT_TRUE (exportMix (mix, out, options).has_value()) << error;
        juce::MemoryBlock older;
        ASSERT_TRUE (out.loadFileAsData (older));
        const auto size = (rlim_t) older.getSize();
        const auto keptAsItWas = [&]
        {
            juce::MemoryBlock now;
            EXPECT_TRUE (out.loadFileAsData (now));
            EXPECT_TRUE (now == older) << "the older export changed";
            expectNoLeftovers ({ out.getFileName() });
        };
        const auto name = out.getFileName();

        // Cancelled in the render pass, the write pass and (AAC) the encoding pass.
        std::vector<std::pair<double, double>> passes{ { 0.2, 0.8 }, { 0.81, 0.88 } };
        if (format == 3)
            passes.emplace_back (0.9, 1.0);
        for (const auto& [from, to] : passes)
        {
            double at = -1;
            const auto cancelFrom = [&at, from = from] (double p)
            {
                if (p < from)
                    return false;
                at = p;
                return true;
            };
            EXPECT_FALSE (exportMix (mix, out, options, cancelFrom).has_value());
            EXPECT_EQ (error, "Cancelled");
            EXPECT_GE (at, from);
            EXPECT_LT (at, to) << "cancelled in the wrong pass";
            keptAsItWas();
        }

        // The temporary render file fills the disk.
        {
            ScopedFileSizeLimit limit;
            limit.set (200000);
            EXPECT_FALSE (exportMix (mix, out, options).has_value());
            EXPECT_EQ (error, "Couldn't write the temporary file (disk full?)");
        }
        keptAsItWas();

        // The output fills it: part-way, and with only its last block (and
        // header) left to write when the file is completed.
        for (const auto limitBytes : { size / 2, size - 200 })
        {
            {
                ScopedFileSizeLimit limit;
                bool set = false;
                EXPECT_FALSE (exportMix (mix, out, options, {},
                                         [&] (double p)
                                         {
                                             // Once the render file is whole, only the output grows.
                                             if (!set && p > (format == 3 ? 0.88 : 0.8))
                                             {
                                                 limit.set (limitBytes);
                                                 set = true;
                                             }
                                         })
                                  .has_value());
            }
            EXPECT_TRUE (error == "Couldn't write " + name || error == "Couldn't finish " + name) << error;
            keptAsItWas();
        }
        out.deleteFile();
    }

    // An output folder that can't be made.
    const auto blocker = outFolder.getChildFile ("not a folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (exportMix (mix, blocker.getChildFile ("mix.wav"), {}).has_value());
    EXPECT_EQ (error, "Couldn't create mix.wav");
    EXPECT_EQ (tempFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (MixExporterTest, AnAacRateTheEncoderRefusesIsNamed)
{
    const auto mix = threeTracks (4);
    MixExporter::Options options;
    options.format = 3;
    options.sampleRate = 50000;
    const auto out = outFolder.getChildFile ("odd.m4a");
    EXPECT_FALSE (exportMix (mix, out, options).has_value());
    EXPECT_EQ (error, "This computer's AAC encoder doesn't support 50000 Hz");
    EXPECT_FALSE (out.exists());
    expectNoLeftovers ({});
}

// A track whose audio can't be read would export as silence under its name
// in the CUE sheet: the export stops first, names it, and writes nothing.
TEST_F (MixExporterTest, ATrackThatCantBeReadStopsTheExportAndIsNamed)
{
    const auto gone = sources.file ("gone.wav");
    const auto junk = sources.file ("junk.wav");
    ASSERT_TRUE (junk.replaceWithText ("not audio"));
    // A download cut off a third of the way: its header still says 8 s.
    const auto cut = sources.file ("cut.wav");
    ASSERT_TRUE (makeTone (cut, 44100, 440, 8));
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (cut.loadFileAsData (bytes));
        bytes.setSize (bytes.getSize() / 3);
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    // Whole, but 3 s where its clip plays 8.
    const auto shortTrack = sources.file ("short.wav");
    ASSERT_TRUE (makeTone (shortTrack, 44100, 440, 3));
    // Another song in the track's place: longer than the 8 s analysed, or
    // shorter, though long enough for what the mix plays of it.
    const auto longer = sources.file ("longer.wav");
    ASSERT_TRUE (makeTone (longer, 44100, 440, 19.3));
    const auto shorter = sources.file ("shorter.wav");
    ASSERT_TRUE (makeTone (shorter, 44100, 440, 6));
    // Or one of the same length (another master of it, a re-tagged copy):
    // only its size and modification time tell it from the analysed file.
    const auto sameLength = sources.file ("same length.wav");
    ASSERT_TRUE (makeTone (sameLength, 44100, 660, 8));
    const auto stampNow = *tunelark::fileStampOf (sameLength);
    const tunelark::FileStamp earlier{ stampNow.size, stampNow.modified - 60000 }, smaller{ stampNow.size - 4, stampNow.modified };
    // A split track: its stems as the split wrote them, one of them deleted since.
    const auto stem = sources.file ("stem.wav");
    ASSERT_TRUE (makeTone (stem, 44100, 440, 8));
    const auto splitWithout = [&] (std::initializer_list<tunelark::StemKind> gone)
    {
        std::vector<tunelark::StemFile> files;
        for (const auto kind : tunelark::stemKindsFor (4))
            files.push_back ({ kind, std::find (gone.begin(), gone.end(), kind) != gone.end()
                                         ? sources.file ("deleted " + tunelark::stemName (kind) + ".flac")
                                         : stem });
        return files;
    };
    using tunelark::StemKind;
    struct Case
    {
        std::map<std::string, juce::File> files;
        std::map<std::string, juce::String> titles;
        const char* error;
        std::map<std::string, std::vector<tunelark::StemFile>> stems = {};
        double endSeconds = 0;
        std::map<std::string, tunelark::FileStamp> stamps = {};
    } cases[] = {
        { { { "b", gone } }, { { "b", "Night Drive" } }, "Can't export: 'Night Drive' is missing. Relink or remove it." },
        { { { "b", junk } }, { { "b", "Night Drive" } }, "Can't export: 'Night Drive' can't be read. Relink or remove it." },
        { { { "a", gone }, { "c", junk } },
          { { "a", "Intro" } }, // untitled: named by its file
          "Can't export: 'Intro' is missing and 'junk' can't be read. Relink or remove them." },
        { { { "a", gone }, { "b", gone }, { "c", gone } },
          { { "a", "A" }, { "b", "B" }, { "c", "C" } },
          "Can't export: 'A', 'B' and 'C' are missing. Relink or remove them." },
        { { { "c", cut } }, { { "c", "Chaos Fog" } }, "Can't export: 'Chaos Fog' can't be read to its end. Relink or remove it." },
        { { { "a", shortTrack } }, { { "a", "Intro" } }, "Can't export: 'Intro' can't be read to its end. Relink or remove it." },
        { { { "a", gone }, { "b", cut }, { "c", shortTrack } },
          { { "a", "A" }, { "b", "B" }, { "c", "C" } },
          "Can't export: 'A' is missing and 'B' and 'C' can't be read to their ends. Relink or remove them." },
        { { { "b", longer } }, { { "b", "Beast" } }, "Can't export: 'Beast' has changed since it was analysed. Re-analyse or remove it." },
        { { { "a", longer }, { "c", longer } },
          { { "a", "A" }, { "c", "C" } },
          "Can't export: 'A' and 'C' have changed since they were analysed. Re-analyse or remove them." },
        // Only the first seconds of the mix are exported: still not the song it was.
        { { { "a", shorter } },
          { { "a", "A" } },
          "Can't export: 'A' has changed since it was analysed. Re-analyse or remove it.",
          {},
          3.0 },
        { { { "b", sameLength } },
          { { "b", "Beast" } },
          "Can't export: 'Beast' has changed since it was analysed. Re-analyse or remove it.",
          {},
          0,
          { { "b", earlier } } },
        { { { "a", sameLength }, { "c", sameLength } },
          { { "a", "A" }, { "c", "C" } },
          "Can't export: 'C' has changed since it was analysed. Re-analyse or remove it.",
          {},
          0,
          { { "a", stampNow }, { "c", smaller } } },
        { {},
          { { "b", "Night Drive" } },
          "Can't export: 'Night Drive' is missing its drums stem. Split again or remove it.",
          { { "b", splitWithout ({ StemKind::drums }) } } },
        { { { "a", gone }, { "c", longer } },
          { { "a", "A" }, { "b", "B" }, { "c", "C" } },
          "Can't export: 'A' is missing and 'B' is missing its vocals and bass stems and 'C' has changed since it was analysed. "
          "Relink, re-analyse, split again or remove them.",
          { { "b", splitWithout ({ StemKind::vocals, StemKind::bass }) } } },
    };
    const auto out = outFolder.getChildFile ("mix.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        auto mix = threeTracks (4);
        for (const auto& [id, file] : c.files)
            mix.files[id] = file;
        MixExporter::Options options;
        options.titles = c.titles;
        options.stems = c.stems;
        options.endSeconds = c.endSeconds;
        options.analysedFiles = c.stamps;
        EXPECT_FALSE (exportMix (mix, out, options).has_value());
        EXPECT_EQ (error, c.error);
        EXPECT_TRUE (progressSeen.empty()) << "nothing was rendered";
        expectNoLeftovers ({});
    }

    // A split track whose stems are all there exports (its file isn't what
    // plays, changed or not), and so does a file with the stamp of its
    // analysis, and a span that doesn't reach the track that changed.
    {
        auto mix = threeTracks (4);
        MixExporter::Options options;
        options.stems = { { "b", splitWithout ({}) } };
        options.analysedFiles = { { "b", earlier } };
        ASSERT_TRUE (exportMix (mix, out, options).has_value()) << error;
        options.analysedFiles = { { "a", *tunelark::fileStampOf (mix.files["a"]) } };
        ASSERT_TRUE (exportMix (mix, out, options).has_value()) << error;
        options.analysedFiles.clear();
        ASSERT_GT (mix.timeline.trackStartTimes()[2], 3.5);
        mix.files["c"] = longer;
        options.endSeconds = 3.0;
        ASSERT_TRUE (exportMix (mix, out, options).has_value()) << error;
    }

    // Stems stand in for a missing file; a missing stem doesn't.
    auto mix = threeTracks (4);
    mix.files["b"] = gone;
    {
        const ScopedStemLookup lookup (
            [&] (const juce::File& f) {
                return f == gone ? std::optional (std::vector<tunelark::StemFile>{ { tunelark::StemKind::vocals, stem } }) : std::nullopt;
            });
        MixExporter::Options options;
        options.analysedFiles = { { "b", stampNow } };
        ASSERT_TRUE (exportMix (mix, out, options).has_value()) << error;
    }
    {
        const ScopedStemLookup lookup (
            [&] (const juce::File& f)
            {
                return f == gone ? std::optional (std::vector<tunelark::StemFile>{
                                       { tunelark::StemKind::vocals, stem }, { tunelark::StemKind::drums, sources.file ("no stem.flac") } })
                                 : std::nullopt;
            });
        MixExporter::Options options;
        options.titles = { { "b", "Night Drive" } };
        EXPECT_FALSE (exportMix (mix, outFolder.getChildFile ("other.wav"), options).has_value());
        EXPECT_EQ (error, "Can't export: 'Night Drive' is missing. Relink or remove it.");
    }
    expectNoLeftovers ({ "mix.wav" });
}

// A normalised export writes what the plain way gives: the render measured,
// the gain raised through the per-frame limiter and meter until the file is
// within the tolerance (at most maxLoudnessProbes times), then that gain
// limited into the file; the same gain, the same figures, the same samples.
TEST_F (MixExporterTest, ANormalisedExportIsThePerFrameSearchsFile)
{
    constexpr double rate = 44100;
    const auto mix = threeTracks (16, -14, true);
    std::set<int> probesSeen;
    for (const auto target : { -16.0, -11.0, -8.0, -5.0 })
    {
        SCOPED_TRACE (target);
        MixExporter::Options options;
        options.format = 0;
        options.normalise = true;
        options.targetLufs = target;
        const auto out = outFolder.getChildFile ("normalised.wav");
        const auto result = exportMix (mix, out, options);
        ASSERT_TRUE (result.has_value()) << error;

        // The render, as the exporter makes it.
        MixRenderer renderer (mix.timeline, mix.files, rate);
        renderer.tailSeconds = MixExporter::tailSeconds;
        const auto stop = mix.timeline.timeAtBar (mix.timeline.endBar()) + MixExporter::tailSeconds;
        juce::AudioBuffer<float> block (2, MixExporter::blockFrames);
        std::vector<float> rendered[2];
        mixtest::PerFrameLoudnessMeter renderMeter (rate);
        for (;;)
        {
            const auto n = std::llround ((stop - renderer.position()) * rate);
            if (n < 1)
                break;
            const auto got = renderer.render (block, (int) std::min<long long> (n, MixExporter::blockFrames));
            if (got == 0)
                break;
            renderMeter.process (block.getReadPointer (0), block.getReadPointer (1), got);
            for (int c = 0; c < 2; ++c)
                rendered[c].insert (rendered[c].end(), block.getReadPointer (c), block.getReadPointer (c) + got);
        }
        const auto total = (int) rendered[0].size();
        ASSERT_EQ (result->durationSeconds, total / rate);

        // The true peak by the fine meter, the plain way: every interval of
        // every channel, those the filter owes after the last frame included.
        const auto truePeakOf = [] (const std::vector<float>* audio, size_t frames)
        {
            constexpr int taps = fineTaps;
            float peak = 0;
            for (int c = 0; c < 2; ++c)
            {
                float last[taps] = {};
                for (size_t i = 0; i < frames + taps - 1; ++i)
                {
                    std::copy (last + 1, last + taps, last);
                    last[taps - 1] = i < frames ? audio[c][i] : 0.0f;
                    peak = std::max (peak, mixtest::intervalPeak<taps> (last));
                }
            }
            return peak;
        };

        // The gain, then limited at a ceiling, aligned and measured.
        struct Limited
        {
            std::vector<float> audio[2];
            double lufs;
            double truePeakDb;
        };
        const auto limit = [&] (double gainDb, float ceiling)
        {
            const auto gain = (float) std::pow (10.0, gainDb / 20);
            mixtest::PerFrameLimiter limiter;
            limiter.prepare (rate, (int) std::lround (0.0015 * rate), fineTaps);
            limiter.setCeiling (ceiling);
            const auto d = limiter.delayLength();
            std::vector<float> x[2];
            for (int c = 0; c < 2; ++c)
            {
                x[c] = rendered[c];
                for (auto& v : x[c])
                    v *= gain;
                x[c].resize ((size_t) (total + d), 0.0f);
            }
            limiter.process (x[0].data(), x[1].data(), total + d);
            Limited got;
            mixtest::PerFrameLoudnessMeter meter (rate);
            for (int c = 0; c < 2; ++c)
                got.audio[c].assign (x[c].begin() + d, x[c].end());
            meter.process (got.audio[0].data(), got.audio[1].data(), total);
            got.lufs = meter.integratedLoudness();
            got.truePeakDb = 20 * std::log10 ((double) truePeakOf (got.audio, (size_t) total));
            return got;
        };
        const auto loudness = renderMeter.integratedLoudness();
        EXPECT_EQ (result->measuredLufs, loudness);
        auto gainDb = MixExporter::gainDbFor (loudness, true, target);
        const auto renderTruePeak = truePeakOf (rendered, (size_t) total);
        int probes = 0;
        const auto aimDb = MixExporter::ceilingDb - MixExporter::truePeakMargin;
        auto limitDb = aimDb;
        const auto level = [] (double db) { return (float) std::pow (10.0, db / 20); };
        if (renderTruePeak * std::pow (10.0, (gainDb - limitDb) / 20) > 1.0)
        {
            std::vector<MixExporter::LoudnessProbe> made;
            for (;;)
            {
                made.push_back ({ gainDb, limit (gainDb, level (limitDb)).lufs });
                const auto step = MixExporter::searchLoudness (made, target, std::numeric_limits<double>::infinity());
                gainDb = step.gainDb;
                if (step.done)
                    break;
            }
            probes = (int) made.size();
        }
        // Written again, at the same gain, only while the file comes out over its aim.
        Limited expected;
        for (int write = 1;; ++write)
        {
            expected = limit (gainDb, level (limitDb));
            const auto excess = expected.truePeakDb - aimDb;
            if (!(excess > MixExporter::ceilingTolerance) || write >= MixExporter::maxWrites)
                break;
            limitDb -= excess + MixExporter::rewriteMargin;
        }
        probesSeen.insert (probes);
        EXPECT_EQ (result->gainDb, gainDb);
        EXPECT_EQ (result->outputLufs, expected.lufs);
        EXPECT_EQ (result->outputPeakDb, expected.truePeakDb);
        EXPECT_LE (expected.truePeakDb, MixExporter::ceilingDb);

        // The file holds those samples, as a 24-bit WAV of them holds them.
        const auto reference = outFolder.getChildFile ("reference.wav");
        {
            juce::AudioBuffer<float> audio (2, total);
            for (int c = 0; c < 2; ++c)
                audio.copyFrom (c, 0, expected.audio[c].data(), total);
            ASSERT_TRUE (testsupport::writeWav (reference, audio, rate, 24));
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> written (wav.createReaderFor (out.createInputStream().release(), true));
        std::unique_ptr<juce::AudioFormatReader> wanted (wav.createReaderFor (reference.createInputStream().release(), true));
        ASSERT_NE (written, nullptr);
        ASSERT_NE (wanted, nullptr);
        ASSERT_EQ (written->lengthInSamples, wanted->lengthInSamples);
        juce::AudioBuffer<float> a (2, total), b (2, total);
        written->read (&a, 0, total, 0, true, true);
        wanted->read (&b, 0, total, 0, true, true);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) total), 0) << "channel " << c;
        reference.deleteFile();
    }
    // No probe, one (it was the file), two, and as many as allowed.
    EXPECT_GE (probesSeen.size(), 3u) << "the targets no longer reach the cases";
}

// Signals whose waveform goes higher between the samples than at them, and a
// loud, dense master, each the one track of a mix: every format's file, as
// players decode it (an AAC file by FFmpeg and by faad), keeps its true peak
// under -1 dBTP by a 4x meter and by an 8x-oversampling one, lands at the
// loudness asked for, and the export says the true peak a 4x meter reads.
TEST_F (MixExporterTest, EveryFormatKeepsTheTruePeakUnderTheCeiling)
{
    if (!testsupport::haveProgram ("faad"))
        GTEST_SKIP() << "faad is not installed (tools/setup installs it)";
    constexpr double rate = 44100, seconds = 12;
    const auto frames = (int) (rate * seconds);
    const auto twoPi = juce::MathConstants<double>::twoPi;
    std::vector<float> dense[2];
    {
        juce::Random random (42);
        // One-pole low-passes in a row, each with its corner in Hz, and a one-pole high-pass.
        struct LowPass
        {
            double coefficient;
            std::vector<double> stages;
            double operator() (double x)
            {
                for (auto& s : stages)
                    x = s = x + coefficient * (s - x);
                return x;
            }
        };
        const auto lowPass = [&] (double hz, int stages) {
            return LowPass{ std::exp (-twoPi * hz / rate), std::vector<double> ((size_t) stages) };
        };
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& out = dense[ch];
            out.resize ((size_t) frames);
            auto snare = lowPass (5000, 3), hats = lowPass (10000, 4), bed = lowPass (3000, 3);
            const auto hatsCorner = std::exp (-twoPi * 6000 / rate);
            double hatsHigh = 0, last = 0;
            for (int i = 0; i < frames; ++i)
            {
                const auto t = i / rate, beat = std::fmod (t, 60.0 / 128), bar = std::fmod (t, 4 * 60.0 / 128);
                const auto n = random.nextFloat() * 2.0 - 1.0;
                auto x = 1.2 * std::exp (-beat * 12) * std::sin (twoPi * (48 + 110 * std::exp (-beat * 30)) * beat);
                const auto snareNoise = snare (n);
                if (std::fmod (bar, 2 * 60.0 / 128) > 60.0 / 128)
                    x += 1.4 * std::exp (-beat * 20) * snareNoise;
                hatsHigh = hatsCorner * (hatsHigh + n - last); // above 6 kHz, rolling off past 10 kHz
                last = n;
                x += 0.9 * std::exp (-std::fmod (t, 60.0 / 256) * 40) * hats (hatsHigh);
                for (int k = 1; k <= 40; ++k) // a saw of 55 Hz, band-limited
                    x += 0.4 * std::sin (twoPi * 55 * k * t) / (k * juce::MathConstants<double>::pi / 2) * (k % 2 == 0 ? -1 : 1);
                for (const auto hz : { 220.0, 277.2, 329.6, 415.3 })
                    x += 0.12 * std::sin (twoPi * hz * (1 + 0.003 * (ch ? 1 : -1)) * t);
                x += 0.4 * bed (n);
                out[(size_t) i] = (float) (1.3 * std::tanh (1.2 * x));
            }
        }
    }
    struct Signal
    {
        const char* name;
        std::function<float (int, int)> sample; // frame, channel
        juce::File music = {};                  // or real music instead, its first half minute
    } signals[] = {
        // A quarter of the rate, 45 degrees off, so the samples sit 3 dB
        // under the crests: quiet, with a short full-scale burst every second
        // that a normalised export drives into the limiter.
        { "sine at fs/4 with full-scale bursts",
          [&] (int i, int)
          {
              const auto loud = std::fmod (i / rate, 1.0) < 0.004;
              return (loud ? 1.0f : 0.1f) * (float) std::sin (twoPi * 0.25 * i + 0.25 * juce::MathConstants<double>::pi);
          } },
        { "square waves with full-scale bursts",
          [&] (int i, int ch)
          {
              const auto t = i / rate;
              const auto loud = std::fmod (t, 1.0) < 0.004;
              const auto square = std::sin (twoPi * (loud ? 1234.5 : 441.0) * t + ch) >= 0 ? 1.0f : -1.0f;
              return (loud ? 1.0f : 0.1f) * square;
          } },
        // A pop master driven 12 dB into a hard clip: kick, bass, chords and hats.
        { "clipped pop master",
          [&] (int i, int ch)
          {
              const auto t = i / rate, beat = std::fmod (t, 0.5);
              auto x = 0.9 * std::exp (-beat * 14) * std::sin (twoPi * (45 + 90 * std::exp (-beat * 25)) * beat);
              x += 0.35 * std::sin (twoPi * 55 * t) + 0.25 * (std::sin (twoPi * 261.6 * t) + std::sin (twoPi * 329.6 * t + ch));
              x += 0.2 * std::exp (-std::fmod (t, 0.125) * 60) * std::sin (twoPi * 7919 * t * (1 + 0.001 * ch));
              return (float) std::clamp (4.0 * x, -1.0, 1.0);
          } },
        // A dense electronic master, squashed hot: a kick on every beat, a
        // snare and open hats of noise shaped as recorded ones are, a bass
        // line, a detuned chord and a bed of noise, different in each
        // channel, through a soft clipper that leaves its crests over full
        // scale and its distortion up to the top of the band.
        { "dense loud master", [&] (int i, int ch) { return dense[(size_t) ch][(size_t) i]; } },
        { "real music", {}, juce::File ("/usr/share/games/asc/music/machine_wars.mp3") },
    };
    struct Format
    {
        int format;
        const char* extension;
    } formats[] = { { 0, "wav" }, { 1, "aiff" }, { 2, "flac" }, { 3, "m4a" } };

    // A decoded copy of the file as a 32-bit float WAV, by FFmpeg or faad.
    const auto decode = [&] (const juce::File& file, bool faad)
    {
        const auto decoded =
            tempFolder.getParentDirectory().getChildFile (file.getFileNameWithoutExtension() + (faad ? ".faad.wav" : ".ffmpeg.wav"));
        if (faad)
            run ({ "faad", "-q", "-b", "4", "-o", decoded.getFullPathName(), file.getFullPathName() });
        else
            run ({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.getFullPathName(), "-c:a", "pcm_f32le",
                   decoded.getFullPathName() });
        return decoded;
    };

    juce::StringArray made;
    for (const auto& signal : signals)
    {
        Mix mix;
        double endSeconds = 0;
        if (signal.music != juce::File())
        {
            ASSERT_TRUE (signal.music.existsAsFile()) << "tools/setup installs asc-music";
            std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (signal.music));
            ASSERT_NE (reader, nullptr);
            mix.files["a"] = signal.music;
            auto it = item ("a", 120, 1);
            it.duration = (double) reader->lengthInSamples / reader->sampleRate;
            mix.timeline = MixTimeline::build ({ it }, 120, false);
            endSeconds = 30;
        }
        else
        {
            const auto source = sources.file ("signal" + juce::String ((int) (&signal - signals)) + ".wav");
            juce::AudioBuffer<float> audio (2, frames);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    audio.setSample (ch, i, signal.sample (i, ch));
            ASSERT_TRUE (testsupport::writeWav (source, audio, rate, 32));
            mix.files["a"] = source;
            mix.timeline = MixTimeline::build ({ item ("a", 120, seconds / 2) }, 120, false);
        }
        const auto real = signal.music != juce::File();

        std::map<bool, double> wavLoudness; // by normalise, as FFmpeg measures the WAV
        for (const auto& f : formats)
            for (const bool normalise : { true, false })
            {
                if (!normalise && f.format != 0 && f.format != 3)
                    continue;
                SCOPED_TRACE (juce::String (signal.name) + " as " + f.extension + (normalise ? ", normalised" : ""));
                const auto out = outFolder.getChildFile (juce::String (made.size()) + "." + f.extension);
                MixExporter::Options options;
                options.format = f.format;
                options.sampleRate = rate;
                options.normalise = normalise;
                options.targetLufs = -14;
                options.endSeconds = endSeconds;
                const auto result = exportMix (mix, out, options);
                ASSERT_TRUE (result.has_value()) << error;
                made.add (out.getFileName());

                // What the dialog says of the file.
                const auto said = ExportDialog::loudnessSummary (*result, options);
                EXPECT_TRUE (said.contains (" dBTP")) << said;
                const auto saidPeak = said.fromFirstOccurrenceOf ("true peak ", false, false).getDoubleValue();

                for (const bool faad : f.format == 3 ? std::vector<bool>{ false, true } : std::vector<bool>{ false })
                {
                    SCOPED_TRACE (faad ? "decoded by faad" : "decoded by FFmpeg");
                    const auto decoded = decode (out, faad);
                    const auto measured = loudnorm (decoded);
                    EXPECT_LE (measured.truePeak, -1.0);
                    EXPECT_LE (peakOversampled (decoded, rate, 8), -1.0) << "between a 4x meter's points";
                    EXPECT_NEAR (saidPeak, peakOversampled (decoded, rate, 4), 0.1) << said;
                    if (normalise)
                    {
                        EXPECT_NEAR (measured.integrated, -14, 0.5);
                    }
                    else if (f.format == 0)
                        wavLoudness[normalise] = measured.integrated;
                    // Real music only: a master driven into the limiter all
                    // through (the synthetic ones here, -3 and -7 LUFS as
                    // WAV) keeps the AAC file's lower hold nearly whole, and
                    // plays 2.0 to 2.4 LU quieter as AAC.
                    else if (wavLoudness.count (normalise) != 0 && real)
                    {
                        EXPECT_NEAR (measured.integrated, wavLoudness[normalise], 0.5) << "the AAC file is as loud as the WAV";
                    }
                    decoded.deleteFile();
                }
                if (f.format == 3 && real)
                {
                    const auto bitRate = run ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=bit_rate",
                                                "-of", "csv=p=0", out.getFullPathName() });
                    EXPECT_NEAR (bitRate.getDoubleValue(), 192000, 10000);
                }
                // The figures the export reports are the file's own, as our reader decodes it.
                const auto own = MixExporter::measureFile (out);
                ASSERT_TRUE (own.has_value());
                EXPECT_NEAR (result->outputPeakDb, own->truePeakDb, 0.01);
                EXPECT_NEAR (result->outputLufs, own->lufs, 0.01);
            }
    }
    expectNoLeftovers (made);
}

// The encoder takes loudness off with the treble over the top of its band:
// much from a bright mix, hardly any from a dark one. A normalised AAC file
// of each, quiet or driven into the limiter, at either rate, lands at its
// target as FFmpeg and faad decode it, by our meter (the one that aims it).
TEST_F (MixExporterTest, ANormalisedAacFileLandsAtItsTargetAsDecodedHoweverBright)
{
    if (!testsupport::haveProgram ("faad"))
        GTEST_SKIP() << "faad is not installed (tools/setup installs it)";
    constexpr double seconds = 24;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    struct Signal
    {
        const char* name;
        double rate;
        // Frame, channel and a noise sample in -1..1 (each channel its own).
        std::function<double (int, int, double)> sample;
    } signals[] = {
        { "white noise, treble up to the top", 44100, [] (int, int, double n) { return 0.08 * n; } },
        { "white noise at 48 kHz", 48000, [] (int, int, double n) { return 0.08 * n; } },
        // Kicks at full scale twice a second over a bed of white noise: the
        // normalising gain drives the kicks into the limiter.
        { "a bright bed under kicks into the limiter", 44100,
          [] (int i, int, double n)
          {
              const auto beat = std::fmod (i / 44100.0, 0.5);
              return 1.0 * std::exp (-beat * 14) * std::sin (twoPi * (45 + 90 * std::exp (-beat * 25)) * beat) + 0.06 * n;
          } },
        // A bass line and chords under noise rolled off from 1 kHz: next to
        // nothing above the encoder's band.
        { "dark: bass, chords and muffled noise", 48000,
          [state = std::array<double, 2>{}] (int i, int ch, double n) mutable
          {
              const auto t = i / 48000.0;
              auto& s = state[(size_t) ch];
              s = n + std::exp (-twoPi * 1000 / 48000) * (s - n);
              return 0.3 * std::sin (twoPi * 55 * t) + 0.05 * (std::sin (twoPi * 220 * t) + std::sin (twoPi * 277.2 * t)) + 0.4 * s;
          } },
    };
    juce::StringArray made;
    for (auto& signal : signals)
    {
        SCOPED_TRACE (signal.name);
        const auto frames = (int) (signal.rate * seconds);
        juce::Random random (7);
        juce::AudioBuffer<float> audio (2, frames);
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, (float) signal.sample (i, ch, random.nextDouble() * 2 - 1));
        const auto source = sources.file (juce::String (made.size()) + "-source.wav");
        ASSERT_TRUE (testsupport::writeWav (source, audio, signal.rate, 32));
        Mix mix;
        mix.files["a"] = source;
        mix.timeline = MixTimeline::build ({ item ("a", 120, seconds / 2) }, 120, false);

        const auto out = outFolder.getChildFile (juce::String (made.size()) + ".m4a");
        MixExporter::Options options;
        options.format = 3;
        options.sampleRate = signal.rate;
        options.normalise = true;
        options.targetLufs = -14;
        const auto result = exportMix (mix, out, options);
        ASSERT_TRUE (result.has_value()) << error;
        made.add (out.getFileName());

        // As FFmpeg decodes it (what the export reports), and as faad does.
        EXPECT_NEAR (result->outputLufs, -14, 0.15);
        const auto byFaad = tempFolder.getParentDirectory().getChildFile ("faad.wav");
        run ({ "faad", "-q", "-b", "4", "-o", byFaad.getFullPathName(), out.getFullPathName() });
        const auto faad = MixExporter::measureFile (byFaad);
        ASSERT_TRUE (faad.has_value());
        EXPECT_NEAR (faad->lufs, -14, 0.15) << "decoded by faad";
        EXPECT_LE (faad->truePeakDb, MixExporter::ceilingDb) << "decoded by faad";
        EXPECT_LE (result->outputPeakDb, MixExporter::ceilingDb);
        byFaad.deleteFile();
    }
    expectNoLeftovers (made);
}
