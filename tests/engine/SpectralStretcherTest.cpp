// The stretcher's shape, latencies, priming after a jump and silence handling.

#include "StretchTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using tunelark::SpectralStretcher;
using namespace stretchtest;

namespace
{
struct Shape
{
    double rate;
    int block, interval, fftSize, peak, inputLatency, outputLatency, spreadOutputLatency;
};

const Shape shapes[] = {
    { 22050, 2646, 661, 3072, 1324, 1322, 1324, 1985 },
    { 44100, 5292, 1323, 6144, 2646, 2646, 2646, 3969 },
    { 48000, 5760, 1440, 6144, 2880, 2880, 2880, 4320 },
    { 96000, 11520, 2880, 12288, 5760, 5760, 5760, 8640 },
};

void configureFor (SpectralStretcher& stretcher, double rate, bool spread, int channels = 2)
{
    stretcher.configure (channels, SpectralStretcher::blockSamplesFor (rate), SpectralStretcher::intervalSamplesFor (rate), spread);
    stretcher.setRandomSeed (1);
}

// Two tones, so that a wrong phase or position shows as a waveform error.
Channels twoTones (double rate, double seconds)
{
    auto out = sine (2, (int) (rate * seconds), 440, rate, 0.4f);
    const auto other = sine (2, (int) (rate * seconds), 1234.5, rate, 0.2f, 1.0);
    for (size_t c = 0; c < out.size(); ++c)
        for (size_t i = 0; i < out[c].size(); ++i)
            out[c][i] += other[c][i];
    return out;
}
} // namespace

TEST (SpectralStretcherShape, FollowsTheSampleRateAndReshapes)
{
    SpectralStretcher stretcher; // one object, reconfigured for every shape
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.rate);
        EXPECT_EQ (SpectralStretcher::blockSamplesFor (shape.rate), shape.block);
        EXPECT_EQ (SpectralStretcher::intervalSamplesFor (shape.rate), shape.interval);
        for (const bool spread : { false, true })
        {
            configureFor (stretcher, shape.rate, spread, spread ? 2 : 4);
            EXPECT_EQ (stretcher.getBlockSamples(), shape.block);
            EXPECT_EQ (stretcher.getIntervalSamples(), shape.interval);
            EXPECT_EQ (stretcher.getFftSize(), shape.fftSize);
            EXPECT_EQ (stretcher.getBinCount(), shape.fftSize / 2);
            EXPECT_EQ (stretcher.getAnalysisPeak(), shape.peak);
            EXPECT_EQ (stretcher.getSynthesisPeak(), shape.peak);
            EXPECT_EQ (stretcher.inputLatency(), shape.inputLatency);
            EXPECT_EQ (stretcher.outputLatency(), spread ? shape.spreadOutputLatency : shape.outputLatency);
        }
    }
}

TEST (SpectralStretcherShape, WindowsOverlapToUnitPower)
{
    for (const auto& shape : shapes)
    {
        SpectralStretcher stretcher;
        configureFor (stretcher, shape.rate, false);
        const float* w = stretcher.getWindow();
        for (int j = 0; j < shape.interval; ++j)
        {
            double sum = 0;
            for (int i = j; i < shape.block; i += shape.interval)
                sum += (double) w[i] * w[i];
            ASSERT_NEAR (sum, 1.0, 1e-5) << shape.rate << " Hz, offset " << j;
        }
    }
}

TEST (SpectralStretcherLatency, AnImpulseComesOutAfterBothLatencies)
{
    for (const auto& shape : shapes)
        for (const bool spread : { false, true })
        {
            SCOPED_TRACE (testing::Message() << shape.rate << " Hz, spread " << spread);
            SpectralStretcher stretcher;
            configureFor (stretcher, shape.rate, spread);
            const size_t at = (size_t) shape.block + 1234;
            Channels input (2, std::vector<float> (at * 4));
            input[0][at] = 0.8f;
            input[1][at] = -0.4f;
            const auto out = stretch (stretcher, input, 0, 1.0, (int) input[0].size());

            const size_t expected = at + (size_t) (stretcher.inputLatency() + stretcher.outputLatency());
            size_t peak = 0;
            for (size_t i = 0; i < out[0].size(); ++i)
                if (std::abs (out[0][i]) > std::abs (out[0][peak]))
                    peak = i;
            EXPECT_EQ (peak, expected);
            EXPECT_NEAR (out[0][expected], 0.8f, 0.01f);
            EXPECT_NEAR (out[1][expected], -0.4f, 0.005f);
        }
}

TEST (SpectralStretcherSeek, PrimedOutputStartsAtTheSoughtFrame)
{
    // At the original tempo the output after a jump is the material from the
    // jump's target on, sample for sample, without a fade-in.
    for (const auto& shape : shapes)
        for (const bool spread : { false, true })
        {
            SCOPED_TRACE (testing::Message() << shape.rate << " Hz, spread " << spread);
            const auto input = twoTones (shape.rate, 3);
            SpectralStretcher stretcher;
            configureFor (stretcher, shape.rate, spread);
            stretch (stretcher, input, 0, 1.3, 4096); // earlier material, to be dropped by the jump

            const size_t target = (size_t) (shape.rate * 1.5);
            const auto next = seekTo (stretcher, input, target, 1.0);
            const auto out = stretch (stretcher, input, next, 1.0, 4096);
            EXPECT_LT (errorDb (out[0], input[0].data() + target, 4096), -38);
            EXPECT_LT (errorDb (out[1], input[1].data() + target, 4096), -38);
            EXPECT_NEAR (decibels (rms (out[0], 0, 64) / rms (input[0], target, target + 64)), 0, 0.5);
        }
}

TEST (SpectralStretcherSeek, AJumpPlaysOnlyTheNewMaterialAtFullLevel)
{
    // 300 Hz before the target, 900 Hz from it on: after the jump the output
    // is the 900 Hz tone at its level almost at once, with nothing of the 300 Hz.
    const double rate = 44100;
    const size_t target = 60000;
    auto input = sine (2, (int) target, 300, rate, 0.5f);
    const auto after = sine (2, (int) rate * 2, 900, rate, 0.5f);
    for (size_t c = 0; c < 2; ++c)
        input[c].insert (input[c].end(), after[c].begin(), after[c].end());

    for (const double ratio : { 0.8, 1.25 })
        for (const bool spread : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "ratio " << ratio << ", spread " << spread);
            SpectralStretcher stretcher;
            configureFor (stretcher, rate, spread);
            stretch (stretcher, input, 0, ratio, 8192);
            const auto next = seekTo (stretcher, input, target, ratio);
            const auto out = stretch (stretcher, input, next, ratio, 8192);

            EXPECT_LT (toneAmplitude (out[0], 0, 4096, 300, rate), 0.005);
            EXPECT_GT (decibels (toneAmplitude (out[0], 0, 441, 900, rate) / 0.5), -6);
            EXPECT_NEAR (decibels (toneAmplitude (out[0], 441, 8192, 900, rate) / 0.5), 0, 1.0);
        }
}

TEST (SpectralStretcherSeek, SpreadProcessingPrimesLikeUnspread)
{
    // Spread processing only moves work around: after a jump both modes give
    // the same output, also where the output latency isn't a whole number of hops.
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.rate);
        const auto input = twoTones (shape.rate, 3);
        const size_t target = (size_t) (shape.rate * 1.2);
        Channels outputs[2];
        for (const bool spread : { false, true })
        {
            SpectralStretcher stretcher;
            configureFor (stretcher, shape.rate, spread);
            const auto next = seekTo (stretcher, input, target, 1.25);
            outputs[spread] = stretch (stretcher, input, next, 1.25, 2048);
        }
        EXPECT_LT (errorDb (outputs[1][0], outputs[0][0].data(), 2048), -30);
    }
}

TEST (SpectralStretcherSilence, SilenceStaysSilentAndIsBypassed)
{
    const double rate = 44100;
    SpectralStretcher stretcher;
    configureFor (stretcher, rate, true);
    const int block = stretcher.getBlockSamples();

    // Zeros in, exact zeros out, at any ratio, also without input.
    const Channels zeros (2, std::vector<float> ((size_t) rate));
    for (const double ratio : { 1.0, 0.8, 1.25, 0.0 })
    {
        const auto out = stretch (stretcher, zeros, 0, ratio, 8192);
        for (const auto& ch : out)
            for (const float v : ch)
                ASSERT_EQ (v, 0.0f) << "ratio " << ratio;
    }
    // After more than two blocks of silence, silent blocks pass straight
    // through (the first input frames repeat when more output is asked for).
    EXPECT_TRUE (stretcher.isBypassing());
    Channels faint (2, std::vector<float> (300, 1e-12f));
    faint[0][0] = 3e-12f;
    Channels copied (2, std::vector<float> (512));
    const float* from[] = { faint[0].data(), faint[1].data() };
    float* to[] = { copied[0].data(), copied[1].data() };
    stretcher.process (from, 300, to, 512);
    EXPECT_EQ (copied[0][0], 3e-12f);
    EXPECT_EQ (copied[0][300], 3e-12f);
    EXPECT_EQ (copied[1][7], 1e-12f);

    // Sound brings it back at once; when the sound stops the output returns to exact zeros.
    auto tone = sine (2, (int) rate, 440, rate, 0.5f);
    for (auto& ch : tone)
        ch.resize ((size_t) rate * 2, 0.0f);
    const auto out = stretch (stretcher, tone, 0, 1.0, (int) tone[0].size());
    const size_t latency = (size_t) (stretcher.inputLatency() + stretcher.outputLatency());
    EXPECT_NEAR (decibels (rms (out[0], latency + 4000, latency + 30000) / (0.5 / std::sqrt (2.0))), 0, 0.5);
    const size_t quiet = (size_t) rate + latency + (size_t) block;
    for (size_t i = quiet; i < out[0].size(); ++i)
        ASSERT_EQ (out[0][i], 0.0f) << i;
    EXPECT_TRUE (stretcher.isBypassing());
}
