// What the stretcher does to the sound: pitch and level of tones, transients,
// transposition, stereo and the random phase detail of large stretches.

#include "StretchTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using tunelark::SpectralStretcher;
using namespace stretchtest;

namespace
{
constexpr double rate = 44100;

void configureFor (SpectralStretcher& stretcher, bool spread, int channels = 2)
{
    stretcher.configure (channels, SpectralStretcher::blockSamplesFor (rate), SpectralStretcher::intervalSamplesFor (rate), spread);
    stretcher.setRandomSeed (1);
}

// Pitch in cents against `expected` and level in dB against `amplitude`, over
// the settled part of an output (past the latency, before the input runs out).
void expectTone (const std::vector<float>& out, double expected, double amplitude)
{
    const size_t from = 20000, to = out.size() - 2000;
    EXPECT_NEAR (cents (zeroCrossingFrequency (out, from, to, rate), expected), 0, 1.0);
    EXPECT_NEAR (decibels (rms (out, from, to) / (amplitude / std::sqrt (2.0))), 0, 0.5);
}

struct Case
{
    double tempo;
    bool spread;
};

class SpectralStretcherTempo : public testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (SpectralStretcherTempo, KeepsASinesPitchAndLevel)
{
    const auto [tempo, spread] = GetParam();
    const auto input = sine (2, (int) (rate * (3.5 * tempo + 1)), 440, rate, 0.5f);
    SpectralStretcher stretcher;
    configureFor (stretcher, spread);
    const auto out = stretch (stretcher, input, 0, tempo, (int) (rate * 3.5));
    expectTone (out[0], 440, 0.5);
    expectTone (out[1], 440, 0.5);
}

INSTANTIATE_TEST_SUITE_P (Ratios, SpectralStretcherTempo,
                          testing::Values (Case{ 0.8, false }, Case{ 1.0, false }, Case{ 1.25, false }, Case{ 0.8, true },
                                           Case{ 1.0, true }, Case{ 1.25, true }, Case{ 0.5, true }, Case{ 2.0, true }),
                          [] (const testing::TestParamInfo<Case>& info) {
                              return "Tempo" + std::to_string ((int) std::lround (info.param.tempo * 100)) +
                                     (info.param.spread ? "Spread" : "Unspread");
                          });

TEST (SpectralStretcherSound, KeepsClicksSharpAndOnTime)
{
    // A click every quarter second: each comes out as one click, at the time
    // the stretch puts it, not smeared over the 120 ms window.
    const int spacing = 11025;
    Channels input (2, std::vector<float> ((size_t) rate * 5));
    for (size_t i = 5000; i < input[0].size(); i += (size_t) spacing)
        input[0][i] = input[1][i] = 0.8f;

    for (const double tempo : { 0.8, 1.25 })
    {
        SCOPED_TRACE (tempo);
        SpectralStretcher stretcher;
        configureFor (stretcher, true);
        const int frames = (int) (rate * 3.5);
        const auto out = stretch (stretcher, input, 0, tempo, frames);
        int clicks = 0;
        for (size_t t = 5000 + (size_t) spacing; t < input[0].size(); t += (size_t) spacing)
        {
            const double expected = (double) (t + (size_t) stretcher.inputLatency()) / tempo + stretcher.outputLatency();
            if (expected + 3000 > frames)
                break;
            size_t peak = (size_t) expected - 1500;
            for (size_t i = peak; i < (size_t) expected + 1500; ++i)
                if (std::abs (out[0][i]) > std::abs (out[0][peak]))
                    peak = i;
            double near = 0, wide = 0;
            for (int d = -2646; d <= 2646; ++d)
            {
                const double v = out[0][peak + (size_t) d];
                wide += v * v;
                near += std::abs (d) <= 44 ? v * v : 0;
            }
            EXPECT_NEAR ((double) peak, expected, 0.002 * rate) << "click " << clicks; // within 2 ms
            EXPECT_GT (near / wide, 0.9) << "click " << clicks;                        // 90 % within 1 ms
            EXPECT_GT (std::abs (out[0][peak]), 0.35f) << "click " << clicks;
            ++clicks;
        }
        EXPECT_GE (clicks, 8);
    }
}

TEST (SpectralStretcherSound, TransposesByTheFrequencyFactor)
{
    // Plus and minus two semitones, and the factor a deck uses for a 48 kHz
    // file on a 44.1 kHz device, with and without a tempo change.
    const double factors[] = { std::pow (2.0, 2.0 / 12), std::pow (2.0, -2.0 / 12), 48000.0 / 44100.0 };
    for (const double frequency : { 440.0, 2500.0 })
    {
        const auto input = sine (2, (int) (rate * 5), frequency, rate, 0.5f);
        for (const double factor : factors)
            for (const double tempo : { 1.0, 1.1 })
            {
                SCOPED_TRACE (testing::Message() << frequency << " Hz x " << factor << ", tempo " << tempo);
                SpectralStretcher stretcher;
                configureFor (stretcher, true);
                stretcher.setFrequencyFactor ((float) factor);
                const auto out = stretch (stretcher, input, 0, tempo, (int) (rate * 3.5));
                expectTone (out[0], frequency * factor, 0.5);
            }
    }
}

TEST (SpectralStretcherSound, TonalityLimitShiftsWhatLiesAboveIt)
{
    // Below the limit frequencies are multiplied; above it they move by the
    // limit's own shift. A limit of 1 is the plain frequency factor.
    const float factor = 1.25f, limit = 0.05f; // 1102.5 Hz at 44.1 kHz
    const double limitHz = limit * rate / 2;
    const struct
    {
        double in, out;
    } tones[] = { { 500, 500 * factor }, { 4000, 4000 + (factor - 1) * limitHz } };
    for (const auto& tone : tones)
    {
        SCOPED_TRACE (tone.in);
        const auto input = sine (2, (int) (rate * 5), tone.in, rate, 0.5f);
        SpectralStretcher limited, plain, whole;
        for (auto* s : { &limited, &plain, &whole })
            configureFor (*s, false);
        limited.setTransposeFactor (factor, limit);
        plain.setFrequencyFactor (factor);
        whole.setTransposeFactor (factor, 1.0f);
        const auto out = stretch (limited, input, 0, 1.0, (int) (rate * 3.5));
        expectTone (out[0], tone.out, 0.5);
        EXPECT_EQ (stretch (plain, input, 0, 1.0, 20000)[0], stretch (whole, input, 0, 1.0, 20000)[0]);
    }
}

TEST (SpectralStretcherSound, KeepsTheStereoImage)
{
    // The right channel is the left at half level and inverted: it stays so.
    Channels input = sine (2, (int) (rate * 4), 330, rate, 0.4f);
    const auto high = sine (1, (int) (rate * 4), 2900, rate, 0.2f, 0.5);
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        input[0][i] += high[0][i];
        input[1][i] = -0.5f * input[0][i];
    }
    for (const double tempo : { 0.8, 1.25 })
    {
        SpectralStretcher stretcher;
        configureFor (stretcher, true);
        const auto out = stretch (stretcher, input, 0, tempo, (int) (rate * 3));
        std::vector<float> expected (out[0].size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = -0.5f * out[0][i];
        EXPECT_LT (errorDb (out[1], expected.data(), expected.size()), -60) << tempo;
    }
}

TEST (SpectralStretcherSound, LargeStretchesUseTheSeededGenerator)
{
    // Stretches above 2 draw random phase offsets: a seed repeats them
    // exactly, another seed changes the detail but not the level. At 2 or
    // less nothing is drawn.
    auto input = sine (2, (int) (rate * 3), 440, rate, 0.3f);
    const auto other = sine (2, (int) (rate * 3), 1750, rate, 0.2f);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
            input[c][i] += other[c][i];
    const auto run = [&] (double tempo, std::uint32_t seed)
    {
        SpectralStretcher stretcher;
        configureFor (stretcher, true);
        stretcher.setRandomSeed (seed);
        return stretch (stretcher, input, 0, tempo, (int) rate * 2)[0];
    };

    EXPECT_EQ (run (0.4, 7), run (0.4, 7));
    const auto a = run (0.4, 7), b = run (0.4, 8);
    EXPECT_NE (a, b);
    EXPECT_NEAR (decibels (rms (a, 20000, a.size()) / rms (b, 20000, b.size())), 0, 0.5);
    EXPECT_EQ (run (0.8, 7), run (0.8, 8));
}

TEST (SpectralStretcherSound, SilentChannelsChangeNothingInTheOthers)
{
    // A stem group is stretched as one block of channels: silent channels
    // are never the loudest at a bin, so the channels with sound come out as
    // a pair stretched alone would (transposed, where both take the same
    // path, bit for bit), and the silent ones come out as exact zeros.
    const int frames = (int) (rate * 3);
    Channels pair = sine (2, frames, 440, rate, 0.3f);
    const auto high = sine (1, frames, 1234, rate, 0.1f, 1.0);
    for (int i = 0; i < frames; ++i)
    {
        const float click = i % 11025 < 200 ? 0.25f * (float) std::sin (i * 0.7) : 0.0f;
        pair[0][(size_t) i] += high[0][(size_t) i] + click;
        pair[1][(size_t) i] = 0.8f * pair[1][(size_t) i] - high[0][(size_t) i] + 0.7f * click;
    }
    const std::vector<float> silence ((size_t) frames);
    const struct
    {
        double tempo;
        float factor;
        bool spread;
    } cases[] = { { 0.9, 1.12f, false }, { 1.016, 1.12f, false }, { 1.1, 0.9f, true }, { 1.25, 1.0f, true } };

    for (const auto& c : cases)
        for (const int first : { 0, 2, 4 })
        {
            SCOPED_TRACE (testing::Message() << "tempo " << c.tempo << ", factor " << c.factor << ", pair at channel " << first);
            Channels group (6, silence);
            group[(size_t) first] = pair[0];
            group[(size_t) first + 1] = pair[1];
            SpectralStretcher alone, together;
            configureFor (alone, c.spread);
            configureFor (together, c.spread, 6);
            alone.setFrequencyFactor (c.factor);
            together.setFrequencyFactor (c.factor);
            const auto expected = stretch (alone, pair, 0, c.tempo, (int) (rate * 2.5));
            const auto out = stretch (together, group, 0, c.tempo, (int) (rate * 2.5));
            for (int ch = 0; ch < 6; ++ch)
            {
                if (ch == first || ch == first + 1)
                {
                    // Without a transposition the pair's own path interpolates
                    // at offsets rounded differently: equal but for rounding.
                    if (c.factor != 1.0f)
                        EXPECT_EQ (out[(size_t) ch], expected[(size_t) (ch - first)]) << "channel " << ch;
                    else
                        EXPECT_LT (errorDb (out[(size_t) ch], expected[(size_t) (ch - first)].data(), expected[0].size()), -60)
                            << "channel " << ch;
                }
                else
                {
                    EXPECT_TRUE (std::all_of (out[(size_t) ch].begin(), out[(size_t) ch].end(), [] (float v) { return v == 0.0f; }))
                        << "channel " << ch;
                }
            }
        }
}
