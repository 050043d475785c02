/*
 * Checks a loudness meter three ways: against figures worked out for full-scale sines, against its
 * gating and sub-block rules, and against libebur128 and ffmpeg on audio generated by sox. The
 * synthetic tests build one vector per channel and push it through feed in short blocks, so
 * readings depend on state the meter carries between calls. A meter accumulates all it is given,
 * so measure makes a new one for each reading. The comparison test instead hands over a whole file
 * in one call and gives the same file to the two references.
 */
#include "mix/LoudnessMeter.h"

#include "mix/MixRenderSupport.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Feeds two channels to a meter in blocks of `block` frames.
void feed (LoudnessMeter& meter, const std::vector<float>& left, const std::vector<float>& right, int block = 1000)
{
    // Only the left channel's length bounds the loop, so the right must be at least as long. The
    // last block is cut to what remains: 220500 frames make 220 blocks of 1000 and one of 500. A
    // block of 1000 doesn't divide sub-blocks of 4410, 2205 or 4800 frames, so calls also straddle
    // their boundaries.
    for (size_t at = 0; at < left.size(); at += (size_t) block)
    {
        const float* channels[2] = { left.data() + at, right.data() + at };
        meter.process (channels, (int) std::min<size_t> ((size_t) block, left.size() - at));
    }
}

// The level is the peak amplitude, not RMS, and the length is cut down to whole frames.
std::vector<float> sine (double rate, double seconds, double hz, double level)
{
    std::vector<float> x ((size_t) (rate * seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (level * std::sin (2 * pi * hz * (double) i / rate));
    return x;
}

double measure (double rate, const std::vector<float>& left, const std::vector<float>& right)
{
    LoudnessMeter meter (rate);
    feed (meter, left, right);
    return meter.integratedLoudness();
}

double ebur128Loudness (double rate, const juce::AudioBuffer<float>& audio)
{
    // Integrated mode has to be requested here for the global loudness query below to work. The
    // state belongs to this function until ebur128_destroy frees it.
    auto* state = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I);
    std::vector<float> interleaved ((size_t) audio.getNumSamples() * 2);
    // The channel index is clamped, so a mono buffer supplies its one channel to both sides of the
    // stereo reference.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            interleaved[(size_t) i * 2 + (size_t) c] = audio.getSample (std::min (c, audio.getNumChannels() - 1), i);
    ebur128_add_frames_float (state, interleaved.data(), (size_t) audio.getNumSamples());
    double loudness = 0;
    ebur128_loudness_global (state, &loudness);
    ebur128_destroy (&state);
    return loudness;
}

// The integrated loudness in ffmpeg's summary, to a tenth of an LU.
std::optional<double> ffmpegLoudness (const juce::File& file)
{
    juce::String output;
    if (!testsupport::runProgram (
            { "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", file.getFullPathName(), "-af", "ebur128", "-f", "null", "-" },
            &output))
        return std::nullopt;
    // The filter also logs running "I:" values while it works, so the text is first cut to the
    // final summary.
    const auto summary = output.fromLastOccurrenceOf ("Summary:", false, false);
    const auto line = summary.fromFirstOccurrenceOf ("I:", false, false).upToFirstOccurrenceOf ("LUFS", false, false).trim();
    // Without this check an absent figure would parse as 0, which looks like a real reading.
    if (line.isEmpty())
        return std::nullopt;
    return line.getDoubleValue();
}
} // namespace

TEST (LoudnessMeter, ReadsFullScaleSinesAsTheWeightingSays)
{
    const auto tone = sine (48000, 3, 1000, 1.0);
    const std::vector<float> silence (tone.size());
    // Each full-scale sine has a mean square of 0.5 and the channels' powers add up, so two make
    // 1, or 0 dB before weighting and offset. With one channel silent the power halves: -0.25 -
    // 3.01 = -3.26.
    EXPECT_NEAR (measure (48000, tone, tone), -0.25, 0.01);
    EXPECT_NEAR (measure (48000, tone, silence), -3.26, 0.01);
}

TEST (LoudnessMeter, GivesMinusInfinityWithoutFourSubBlocksOrAboveTheGate)
{
    constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();
    struct Row
    {
        double rate;
        int subBlock;
    };
    // A sub-block is a tenth of a second: 4410 frames at 44100 Hz.
    for (const auto row : { Row{ 44100, 4410 }, Row{ 22050, 2205 }, Row{ 48000, 4800 } })
    {
        SCOPED_TRACE (row.rate);
        LoudnessMeter meter (row.rate);
        EXPECT_EQ (meter.subBlockLength(), row.subBlock);

        // Just under 0.4 s: three whole sub-blocks.
        const auto shortTone = sine (row.rate, 0.39, 1000, 0.5);
        // At 44100 Hz this is about 17199 frames: three sub-blocks take 13230, and the rest falls
        // short of a fourth. The peak is still reported, as it needs no complete sub-block.
        feed (meter, shortTone, shortTone);
        EXPECT_EQ (meter.integratedLoudness(), minusInfinity);
        EXPECT_NEAR (meter.samplePeak(), 0.5f, 1e-3f);

        LoudnessMeter quiet (row.rate);
        const std::vector<float> silence ((size_t) (5 * row.rate));
        feed (quiet, silence, silence);
        // Five seconds hold fifty sub-blocks, so here it is the gate, not a lack of audio, that
        // leaves nothing to measure.
        EXPECT_EQ (quiet.integratedLoudness(), minusInfinity);
        EXPECT_EQ (quiet.samplePeak(), 0.0f);

        // Nothing happens for empty calls.
        quiet.process (nullptr, 0);
        EXPECT_EQ (quiet.integratedLoudness(), minusInfinity);
    }
}

TEST (LoudnessMeter, GatesOutAQuietTailAndCountsAPartialSubBlockForThePeakOnly)
{
    const double rate = 44100;
    const auto loud = sine (rate, 5, 440, 0.1);
    const auto alone = measure (rate, loud, loud);

    // Thirty seconds 40 dB lower after it leave the reading as it was.
    auto withTail = loud;
    const auto tail = sine (rate, 30, 440, 0.001);
    withTail.insert (withTail.end(), tail.begin(), tail.end());
    // Averaging 5 loud seconds over 35 would give 10 * log10 (5 / 35), about -8.5 dB. The
    // tolerance leaves room for windows that span the change of level.
    EXPECT_NEAR (measure (rate, withTail, withTail), alone, 0.2); // without the gate: 8 dB lower
    EXPECT_LT (measure (rate, tail, tail), alone - 30) << "the tail on its own is measured";

    // A loud spike in the unfinished last sub-block: the peak sees it, the loudness doesn't.
    LoudnessMeter meter (rate);
    feed (meter, loud, loud); // 50 whole sub-blocks
    // The 5 s tone is 220500 frames, exactly 50 * 4410, so no partial sub-block is pending when
    // the spike starts. Its 2000 frames can't complete one; with 4410 or more the loudness would
    // be free to move.
    std::vector<float> spike (2000, 0.9f);
    feed (meter, spike, spike);
    EXPECT_DOUBLE_EQ (meter.integratedLoudness(), alone);
    EXPECT_EQ (meter.samplePeak(), 0.9f);
}

TEST (LoudnessMeter, AgreesWithLibebur128AndFfmpeg)
{
    if (!testsupport::haveProgram ("sox") || !testsupport::haveProgram ("ffmpeg"))
        GTEST_SKIP() << "sox or ffmpeg is not installed";
    testsupport::TempFolder temp;

    // The weighting here isn't the standard's table (a quarter of a dB low at
    // 1 kHz, half a dB near 1.6 kHz), so pink noise agrees within 0.3 LU and
    // any signal within 0.6 LU, no closer.
    struct Row
    {
        const char* what;
        int rate;
        juce::StringArray synth;
        double bound;
    };
    const Row table[]{
        { "pink noise", 44100, { "synth", "20", "pinknoise", "gain", "-10" }, 0.3 },
        { "pink noise at 48 kHz", 48000, { "synth", "20", "pinknoise", "gain", "-20" }, 0.3 },
        { "white noise", 44100, { "synth", "20", "whitenoise", "gain", "-10" }, 0.6 },
        { "brown noise", 44100, { "synth", "20", "brownnoise", "gain", "-6" }, 0.6 },
        { "a 1 kHz sine", 48000, { "synth", "10", "sine", "1000", "gain", "-3" }, 0.6 },
        { "a 1.6 kHz sine", 44100, { "synth", "10", "sine", "1600", "gain", "-3" }, 0.6 },
        { "a 100 Hz sine", 44100, { "synth", "10", "sine", "100", "gain", "-3" }, 0.6 },
        { "a 40 Hz sine", 44100, { "synth", "10", "sine", "40", "gain", "-3" }, 0.6 },
        { "a 10 kHz sine", 44100, { "synth", "10", "sine", "10000", "gain", "-3" }, 0.6 },
        { "a sweep with loud and quiet parts", 44100, { "synth", "30", "sine", "50:12000", "tremolo", "0.2", "90", "gain", "-6" }, 0.6 },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        const auto f = temp.file (juce::String (row.what).replaceCharacter (' ', '_') + ".wav");
        // For sox, "-n" is the empty input and the options before the path describe the output.
        // The effects must follow the path, so the row's synth arguments are appended last. Float
        // samples avoid adding quantisation error to the comparison.
        juce::StringArray command{
            "-n", "-r", juce::String (row.rate), "-c", "2", "-e", "floating-point", "-b", "32", f.getFullPathName()
        };
        command.addArray (row.synth);
        ASSERT_TRUE (mixtest::sox (command));
        const auto audio = testsupport::readWhole (f);
        ASSERT_GT (audio.getNumSamples(), 0);

        LoudnessMeter meter (row.rate);
        meter.process (audio.getArrayOfReadPointers(), audio.getNumSamples());
        const auto ours = meter.integratedLoudness();
        const auto reference = ebur128Loudness (row.rate, audio);
        EXPECT_NEAR (ours, reference, row.bound);
        const auto fromFfmpeg = ffmpegLoudness (f);
        // This has to stop the test, as the value is dereferenced just below.
        ASSERT_TRUE (fromFfmpeg.has_value());
        // Rounding to a tenth moves a figure by up to 0.05: -14.34 is printed as -14.3.
        EXPECT_NEAR (ours, *fromFfmpeg, row.bound + 0.05); // ffmpeg prints a tenth of an LU
        std::printf ("[loudness] %-36s ours %7.2f  libebur128 %7.2f  ffmpeg %6.1f LUFS\n", row.what, ours, reference, *fromFfmpeg);
    }
}
