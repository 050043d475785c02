// Stem separation: the segmented core around a pass-through model (seconds of
// audio per CPU second, and the peak memory of a 10-minute six-stem split),
// FLAC stem writing against the flac command line, and 48 -> 44.1 kHz
// resampling against sox, on the same audio.

#include "Bench.h"

#include "library/AnalysisSignal.h"
#include "stems/SeparationCore.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <cmath>

using namespace tunelark;

namespace
{
// The fixed seed gives the same noise on each run, so timings compare like with like. The frame
// count is seconds times rate, cut to a whole number: 60 s at 48000 gives 2,880,000 frames per
// channel.
SplitInput music (double seconds, double rate)
{
    const auto frames = (size_t) (seconds * rate);
    SplitInput input;
    input.left.resize (frames);
    input.right.resize (frames);
    juce::Random random (3);
    for (size_t n = 0; n < frames; ++n)
    {
        const double t = (double) n / rate;
        // Noise lies within 0.025 of zero and enters the channels with opposite signs, so they
        // differ in more than their tones and their sum cancels it.
        const float noise = (random.nextFloat() - 0.5f) * 0.05f;
        input.left[n] = 0.4f * (float) std::sin (2 * juce::MathConstants<double>::pi * 220.0 * t) + noise;
        input.right[n] = 0.3f * (float) std::sin (2 * juce::MathConstants<double>::pi * 330.0 * t) - noise;
    }
    input.sampleRate = rate;
    return input;
}

// The model's waveform output is the mix over S; no spectrum.
RunModel passThrough (int stems)
{
    // The stem count is captured by value because the returned function outlives this call. Stem
    // st starts at st * 2 * segmentLength, and both channels are copied as one run. With six stems
    // each gets a sixth of the mix, so the stems add up to the input again.
    return [stems] (const float* mix, const float*, float* specOut, float* waveOut)
    {
        std::fill (specOut, specOut + stems * separation::specSize, 0.0f);
        for (int st = 0; st < stems; ++st)
            for (std::int64_t i = 0; i < 2 * separation::segmentLength; ++i)
                waveOut[st * 2 * separation::segmentLength + i] = mix[i] / (float) stems;
    };
}

double peakResidentMegabytes()
{
    // ru_maxrss is a high-water mark for the whole process and never falls. Differences between
    // two readings therefore show only growth past the earlier peak, and earlier work can hide
    // later use.
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

bool writeWav (const juce::File& file, const SplitInput& input, double rate)
{
    // JUCE's file streams append to an existing file, so an old one has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0) : nullptr);
    if (writer == nullptr)
        return false;
    // A writer that was created owns the stream, so the unique_ptr must let go or it would be
    // deleted twice. When creation fails, the unique_ptr still frees it.
    stream.release();
    const float* channels[]{ input.left.data(), input.right.data() };
    return writer->writeFromFloatArrays (channels, 2, (int) input.left.size());
}

void writeFlac (const juce::File& file, const SplitInput& input)
{
    // The timed runs reuse one file name; without the delete each run would add to the output of
    // the last.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
    juce::FlacAudioFormat flac;
    // The last argument is the compression level, the same 5 that the flac command gets below. The
    // rate is fixed, so the input must be at 44.1 kHz.
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 5));
    if (writer == nullptr)
        return;
    stream.release();
    // Blocks the size of a segment's flush, as a split writes them.
    const auto total = (int) input.left.size();
    for (int start = 0; start < total; start += (int) separation::stride)
    {
        const float* channels[]{ input.left.data() + start, input.right.data() + start };
        // The last block is cut to the frames that remain, so no read passes the end of the
        // channels. The writer is destroyed on return, which puts finishing the file inside the
        // timed call.
        writer->writeFromFloatArrays (channels, 2, std::min ((int) separation::stride, total - start));
    }
}
} // namespace

int main()
{
    // Memory does not grow with the track: a 10-minute six-stem split.
    {
        // This reading has to come before the input exists, and this block before the others,
        // since the peak never falls. The input takes two channels of 26,460,000 floats, about 202
        // MB.
        const auto before = peakResidentMegabytes();
        const auto input = music (600.0, 44100.0);
        const auto withInput = peakResidentMegabytes();
        std::int64_t written = 0;
        // One run only, because written adds up over calls and is checked against a single split
        // below.
        const auto timing = bench::measure (
            1,
            [&] { separateStems (input, 6, passThrough (6), [&] (int, const float*, const float*, int count) { written += count; }, {}); });
        // The decoded track is held whole; the split's own memory is what comes on top.
        bench::report ("10-minute six-stem split: peak memory of the process", peakResidentMegabytes(), "MB");
        bench::report ("  the decoded track (before the split)", withInput - before, "MB");
        bench::report ("  the split's working memory on top of it", peakResidentMegabytes() - withInput, "MB");
        bench::report ("10-minute six-stem split: CPU time", timing.cpuSeconds, "s");
        // The callback is given one stem at a time, so a complete split counts each input frame
        // six times, 158,760,000 in all.
        if (written != 6 * (std::int64_t) input.left.size())
            std::printf ("  (wrote %lld frames, expected %lld)\n", (long long) written, (long long) (6 * (std::int64_t) input.left.size()));
    }

    // The core's own work: everything but the model.
    {
        const auto input = music (60.0, 44100.0);
        // The callback throws the stems away, so no file writing is counted.
        const auto timing =
            bench::measure (2, [&] { separateStems (input, 4, passThrough (4), [] (int, const float*, const float*, int) {}, {}); });
        // A run of 2 CPU seconds would report 30x, so higher is better here.
        bench::report ("core, 4 stems: audio seconds per CPU second", 60.0 / timing.cpuSeconds, "x");
        bench::report ("core, 4 stems: audio seconds per wall second", 60.0 / timing.wallSeconds, "x");
    }

    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    folder.createDirectory();

    // FLAC stem writing against the flac encoder at the same level.
    {
        const auto input = music (60.0, 44100.0);
        const auto wav = folder.getChildFile ("stem.wav");
        // The WAV is written outside the timing, at the 24 bits our own writer uses, so flac
        // encodes the same depth.
        writeWav (wav, input, 44100.0);
        const auto ours = bench::measure (3, [&] { writeFlac (folder.getChildFile ("ours.flac"), input); });
        // -f lets the repeated runs overwrite their output, and -s keeps flac's progress text out
        // of the report.
        const auto theirs = bench::measureProgram (
            3, { "flac", "-5", "-f", "-s", wav.getFullPathName(), "-o", folder.getChildFile ("theirs.flac").getFullPathName() });
        bench::report ("FLAC stem, 60 s 24-bit stereo: our writer", ours.wallSeconds, "s");
        // A result of zero or less is taken to mean the program did not run, which also keeps the
        // ratio from dividing by zero.
        if (theirs > 0)
        {
            bench::report ("FLAC stem: flac -5 (file to file)", theirs, "s");
            bench::report ("FLAC stem: ratio ours / flac", ours.wallSeconds / theirs, "x");
        }
        else
            std::printf ("flac not found: no ratio (tools/setup installs it)\n");
    }

    // 48 -> 44.1 kHz resampling of both channels against sox's rate effect.
    {
        const auto input = music (60.0, 48000.0);
        const auto wav = folder.getChildFile ("48k.wav");
        writeWav (wav, input, 48000.0);
        const auto ours = bench::measure (3,
                                          [&]
                                          {
                                              // The ratio is input frames per output frame, about
                                              // 1.088, which takes 2,880,000 frames to about
                                              // 2,646,000.
                                              auto left = resampleMono (input.left, 48000.0 / 44100.0);
                                              auto right = resampleMono (input.right, 48000.0 / 44100.0);
                                              juce::ignoreUnused (left, right);
                                          });
        const auto theirs =
            bench::measureProgram (3, { "sox", wav.getFullPathName(), folder.getChildFile ("44k.wav").getFullPathName(), "rate", "44100" });
        // Ours works from memory to memory, while sox's time includes starting up and reading and
        // writing files.
        bench::report ("resample 60 s stereo 48 -> 44.1 kHz: ours", ours.wallSeconds, "s");
        if (theirs > 0)
        {
            bench::report ("resample: sox rate 44100 (file to file)", theirs, "s");
            bench::report ("resample: ratio ours / sox", ours.wallSeconds / theirs, "x");
        }
        else
            std::printf ("sox not found: no ratio (tools/setup installs it)\n");
    }

    // The folder still holds files, and a plain delete removes only an empty directory.
    folder.deleteRecursively();
    return 0;
}
