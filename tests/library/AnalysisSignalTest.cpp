#include "library/AnalysisSignal.h"
#include "library/AnalysisFixtures.h"
#include "library/LogCompression.h"
#include "library/OnsetStream.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace tunelark;

namespace
{
juce::AudioBuffer<float> clicksAt (int channels, int frames, const std::vector<int>& positions)
{
    juce::AudioBuffer<float> audio (channels, frames);
    audio.clear();
    for (auto p : positions)
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, p, 0.9f);
    return audio;
}

size_t loudest (const std::vector<float>& samples, size_t from, size_t to)
{
    size_t best = from;
    for (auto i = from; i < to; ++i)
        if (std::abs (samples[i]) > std::abs (samples[best]))
            best = i;
    return best;
}
} // namespace

TEST (DecodeMono, KeepsTheTargetRateAndMixesChannelsDown)
{
    testsupport::TempFolder temp;
    // A stereo file whose channels cancel decodes to silence; one whose
    // channels differ gives their mean, at its exact length.
    juce::AudioBuffer<float> opposite (2, 4410);
    juce::AudioBuffer<float> mixed (2, 4410);
    for (int i = 0; i < 4410; ++i)
    {
        const auto x = 0.5f * std::sin (0.01f * i);
        opposite.setSample (0, i, x);
        opposite.setSample (1, i, -x);
        mixed.setSample (0, i, x);
        mixed.setSample (1, i, 0.25f);
    }
    ASSERT_TRUE (testsupport::writeWav (temp.file ("opposite.wav"), opposite, 44100, 24));
    ASSERT_TRUE (testsupport::writeWav (temp.file ("mixed.wav"), mixed, 44100.3, 24));

    const auto silent = decodeMono (temp.file ("opposite.wav"), 44100);
    ASSERT_TRUE (silent.has_value());
    EXPECT_EQ (silent->samples.size(), 4410u);
    EXPECT_EQ (silent->sampleRate, 44100);
    for (auto x : silent->samples)
        ASSERT_NEAR (x, 0.0f, 1e-6f);

    // Less than half a hertz off the target: no resampling, the exact length.
    const auto mean = decodeMono (temp.file ("mixed.wav"), 44100);
    ASSERT_TRUE (mean.has_value());
    ASSERT_EQ (mean->samples.size(), 4410u);
    EXPECT_EQ (mean->sampleRate, 44100);
    for (int i = 0; i < 4410; i += 97)
        ASSERT_NEAR (mean->samples[(size_t) i], 0.5f * (mixed.getSample (0, i) + 0.25f), 1e-4f);
}

TEST (DecodeMono, ResamplesWithoutDelayToTheSample)
{
    testsupport::TempFolder temp;
    // Clicks at known places of a 48 kHz and a 32 kHz file land where their
    // times fall at 44.1 kHz, to the nearest sample.
    struct Case
    {
        double rate;
        int frames;
        std::vector<int> clicks;
    };
    for (const auto& c : { Case{ 48000, 48000, { 0, 1501, 4800, 24000, 47900 } }, Case{ 32000, 64000, { 77, 16000, 63000 } } })
    {
        SCOPED_TRACE (c.rate);
        const auto file = temp.file ("clicks.wav");
        ASSERT_TRUE (testsupport::writeWav (file, clicksAt (1, c.frames, c.clicks), c.rate, 24));
        const auto decoded = decodeMono (file, 44100);
        ASSERT_TRUE (decoded.has_value());
        EXPECT_EQ (decoded->samples.size(), (size_t) ((juce::int64) c.frames * 44100 / (juce::int64) c.rate));
        for (const auto click : c.clicks)
        {
            const auto expected = (double) click * 44100.0 / c.rate;
            const auto from = (size_t) std::max (0.0, expected - 300);
            const auto to = std::min (decoded->samples.size(), (size_t) expected + 300);
            EXPECT_NEAR ((double) loudest (decoded->samples, from, to), expected, 0.5) << "click at " << click;
        }
    }
    // The length is floor (frames x 44100 / rate) as in whole numbers: 48000
    // frames at 48 kHz give 44100 (not one less through the ratio's
    // rounding), 48001 give 44100 too.
    EXPECT_EQ (resampleMono (std::vector<float> (48000, 0.0f), 48000.0 / 44100.0).size(), 44100u);
    EXPECT_EQ (resampleMono (std::vector<float> (48001, 0.0f), 48000.0 / 44100.0).size(), 44100u);
    EXPECT_EQ (resampleMono (std::vector<float> (47999, 0.0f), 48000.0 / 44100.0).size(), 44099u);
}

TEST (DecodeMono, ResamplingAsItDecodesEqualsResamplingTheWholeSignal)
{
    testsupport::TempFolder temp;
    // Files of several decoding blocks and a part one, down and up in rate:
    // the signal resampled as it is read is the whole signal resampled, to
    // the bit.
    for (const auto rate : { 48000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        auto audio = testsupport::makeSines (rate, 200003, { 440, 3001 });
        juce::Random random (3);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.addSample (1, i, 0.2f * (random.nextFloat() - 0.5f));
        const auto file = temp.file ("signal.wav");
        ASSERT_TRUE (testsupport::writeWav (file, audio, rate, 24));

        const auto streamed = decodeMono (file, 44100);
        const auto native = decodeMono (file, rate);
        ASSERT_TRUE (streamed.has_value() && native.has_value());
        const auto whole = resampleMono (native->samples, rate / 44100);
        ASSERT_EQ (streamed->samples.size(), whole.size());
        EXPECT_EQ (std::memcmp (streamed->samples.data(), whole.data(), whole.size() * sizeof (float)), 0);
    }
}

TEST (DecodeMono, FailsForWhatCannotBeDecodedOrIsStopped)
{
    testsupport::TempFolder temp;
    EXPECT_FALSE (decodeMono (temp.file ("missing.wav"), 44100).has_value());
    temp.file ("noise.xyz").replaceWithText ("not audio at all");
    EXPECT_FALSE (decodeMono (temp.file ("noise.xyz"), 44100).has_value());
    ASSERT_TRUE (testsupport::writeWav (temp.file ("empty.wav"), juce::AudioBuffer<float> (1, 0), 44100));
    EXPECT_FALSE (decodeMono (temp.file ("empty.wav"), 44100).has_value());

    ASSERT_TRUE (testsupport::writeWav (temp.file ("tone.wav"), testsupport::makeSines (48000, 200000, { 440 }), 48000));
    EXPECT_TRUE (decodeMono (temp.file ("tone.wav"), 44100).has_value());
    EXPECT_FALSE (decodeMono (temp.file ("tone.wav"), 44100, [] { return true; }).has_value());
    // A stop asked for part-way through the file.
    int asked = 0;
    EXPECT_FALSE (decodeMono (temp.file ("tone.wav"), 44100, [&asked] { return ++asked > 2; }).has_value());
}

TEST (MagnitudeSpectrum, ScalesBinsAndZeroPads)
{
    // A sine on bin 32 of a 1024 frame: twice the magnitude of the windowed
    // transform there, A * N / 4 for a Hann window.
    MagnitudeSpectrum spectrum (1024);
    std::vector<float> sine (1024), out;
    for (int i = 0; i < 1024; ++i)
        sine[(size_t) i] = 0.5f * std::sin (juce::MathConstants<float>::twoPi * 32.0f * (float) i / 1024.0f);
    spectrum.magnitudes (sine, 0, out);
    ASSERT_EQ (out.size(), 512u);
    EXPECT_NEAR (out[32], 2 * 0.5f * 1024 / 4, 0.5f);
    EXPECT_LT (out[40], 1e-3f);

    // A constant: DC alone, joined with Nyquist in bin 0 (twice the window sum).
    spectrum.magnitudes (std::vector<float> (1024, 1.0f), 0, out);
    EXPECT_NEAR (out[0], 1024.0f, 0.01f);

    // Frames past the end of the signal are all zero; a short one is zero-padded.
    spectrum.magnitudes (sine, 5000, out);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0; }));
    spectrum.magnitudes (std::vector<float> (100, 1.0f), 0, out);
    EXPECT_GT (out[0], 0.0f);

    MagnitudeSpectrum tiny (2);
    tiny.magnitudes ({ 1.0f, 1.0f }, 0, out);
    EXPECT_EQ (out.size(), 1u);
}

TEST (MagnitudeSpectrum, MatchesADirectTransformAndStopsAtTheBinsAsked)
{
    // Frames cut short by the signal's end, of odd and even length, against
    // a direct DFT of the windowed samples.
    const int n = 64;
    MagnitudeSpectrum spectrum (n);
    juce::Random random (3);
    std::vector<float> signal (200);
    for (auto& v : signal)
        v = random.nextFloat() * 2 - 1;
    for (const size_t start : { size_t{ 0 }, size_t{ 150 }, size_t{ 151 }, size_t{ 199 } })
    {
        std::vector<float> out;
        spectrum.magnitudes (signal, start, out);
        ASSERT_EQ (out.size(), (size_t) n / 2);
        for (int k = 0; k < n / 2; ++k)
        {
            double re = 0, im = 0, nyquist = 0;
            for (int i = 0; i < n && start + (size_t) i < signal.size(); ++i)
            {
                const auto w = 0.5 * (1 - std::cos (juce::MathConstants<double>::twoPi * i / n));
                const auto v = signal[start + (size_t) i] * w;
                re += v * std::cos (juce::MathConstants<double>::twoPi * k * i / n);
                im -= v * std::sin (juce::MathConstants<double>::twoPi * k * i / n);
                nyquist += (i % 2 == 0) ? v : -v;
            }
            const auto expected = k == 0 ? 2 * std::hypot (re, nyquist) : 2 * std::hypot (re, im);
            EXPECT_NEAR (out[(size_t) k], expected, 1e-4) << "frame at " << start << ", bin " << k;
        }

        // Asking for the first bins gives exactly those, and leaves the rest alone.
        std::vector<float> part (n / 2, -1.0f);
        spectrum.magnitudes (signal, start, part, 5);
        for (int k = 0; k < n / 2; ++k)
            EXPECT_EQ (part[(size_t) k], k < 5 ? out[(size_t) k] : -1.0f) << "bin " << k;
    }
}

TEST (LogCompress, EqualsTheScalarExpressionBitForBit)
{
    // Every exponent of float with random mantissas, the table's interval
    // edges, zeros, denormals, values that overflow, NaN and negatives (below
    // 1 after the scaling, outside the table), in blocks of every length to
    // reach the tails.
    std::vector<float> inputs{ 0.0f, -0.0f, 1e-45f, 1e-38f, 1.1754944e-38f, 0.01f, 1.0f, 3.3e36f, 3.5e36f,
                               std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), -0.001f, -0.005f, -0.01f, -1.0f,
                               -std::numeric_limits<float>::infinity() };
    for (juce::uint32 bits = 0x3f300000; bits < 0x3fb80000; bits += 0x10000) // around each table point
    {
        float x;
        std::memcpy (&x, &bits, 4);
        inputs.push_back ((x - 1.0f) / 100.0f);
    }
    juce::Random random (11);
    for (int exponent = -149; exponent <= 127; ++exponent)
        for (int i = 0; i < 200; ++i)
            inputs.push_back (std::ldexp (1.0f + random.nextFloat(), exponent));

    auto expected = inputs;
    for (auto& v : expected)
        v = std::log (1.0f + 100.0f * v);
    for (size_t length = 0; length <= 17; ++length)
    {
        for (size_t from = 0; from < inputs.size(); from += std::max<size_t> (length, 1))
        {
            const auto count = std::min (length, inputs.size() - from);
            std::vector<float> values (inputs.begin() + (std::ptrdiff_t) from, inputs.begin() + (std::ptrdiff_t) (from + count));
            logCompress (values.data(), values.size());
            for (size_t k = 0; k < count; ++k)
            {
                const auto want = expected[from + k], got = values[k];
                if (std::isnan (want))
                    EXPECT_TRUE (std::isnan (got)) << inputs[from + k];
                else
                    EXPECT_EQ (0, std::memcmp (&want, &got, 4)) << std::hexfloat << inputs[from + k] << ": " << want << " against " << got;
            }
        }
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST (OnsetEnvelope, LengthsAndValues)
{
    EXPECT_TRUE (onsetEnvelope (std::vector<float> (1279, 0.1f)).empty());

    // 1280 samples: two frames, the first 0 and the second half its flux.
    std::vector<float> step (1280, 0.0f);
    for (size_t i = 1100; i < step.size(); ++i)
        step[i] = 0.5f;
    const auto two = onsetEnvelope (step);
    ASSERT_EQ (two.size(), 2u);
    EXPECT_EQ (two[0], 0.0f);
    EXPECT_GT (two[1], 0.0f);

    // A constant signal has the same spectrum in every frame.
    const auto flat = onsetEnvelope (std::vector<float> (20000, 0.3f));
    EXPECT_EQ (flat.size(), 20000u / 256 - 3);
    EXPECT_TRUE (std::all_of (flat.begin(), flat.end(), [] (float v) { return v == 0; }));

    // A click shows as a peak in the frames whose window takes it in.
    std::vector<float> click (44100, 0.0f);
    click[22050] = 1.0f;
    const auto peak = onsetEnvelope (click);
    const auto top = (size_t) (std::max_element (peak.begin(), peak.end()) - peak.begin());
    EXPECT_GE (top * 256 + 1024, 22050u);
    EXPECT_LE (top * 256, 22050u);
}

// The envelope and its bands worked out a window at a time, from blocks of any size, are
// the whole signal's, bit for bit: the frames at each window's start see as far back as
// onsetEnvelope looks. Music with a tempo change, and a sudden silence and
// restart across a window's edge.
TEST (OnsetStream, GivesTheWholeSignalsEnvelopeAndBandsBlockByBlock)
{
    using namespace analysisfixtures;
    const DrumPattern pattern = [] (int beat)
    {
        std::vector<Hit> hits{ { 0.0, Drum::kick, 0.8f }, { 0.5, Drum::hat, 0.3f } };
        if (beat % 2 == 1)
            hits.push_back ({ 0.0, Drum::clap, 0.5f });
        return hits;
    };
    auto samples = drumTrack (rampBeats (118, 131, 0.2, 75), pattern, 75, 0.05f, 44100);
    // Silence from just before the first window's end to just after it.
    const auto edge = OnsetStream::windowSamples;
    std::fill (samples.begin() + (std::ptrdiff_t) edge - 3000, samples.begin() + (std::ptrdiff_t) edge + 5000, 0.0f);

    OnsetBands wholeBands;
    const auto whole = onsetEnvelope (samples, {}, &wholeBands);
    ASSERT_GT (samples.size(), 3 * OnsetStream::windowSamples);
    ASSERT_GT (*std::max_element (whole.begin(), whole.end()), 0.0f);
    for (const auto* band : { &wholeBands.low, &wholeBands.mid, &wholeBands.high, &wholeBands.loudness })
    {
        const auto values = band->values();
        ASSERT_GT (*std::max_element (values.begin(), values.end()), 0.0f);
    }
    // The loudness pairs frames; in blocks of 65536 the first window holds
    // 4093 frames, so a pair falls across two windows.
    ASSERT_EQ (wholeBands.loudness.size(), whole.size() / 2);

    for (const size_t block : { (size_t) 65536, (size_t) 1000, (size_t) 777777 })
    {
        SCOPED_TRACE (block);
        OnsetStream stream;
        stream.reserveFor ((juce::int64) samples.size());
        for (size_t at = 0; at < samples.size(); at += block)
            stream.add (samples.data() + at, std::min (block, samples.size() - at));
        ASSERT_TRUE (stream.finish ({}));
        // Bit for bit: the grid found from a file must be the one found from its samples whole.
        EXPECT_EQ (stream.envelope, whole);
        EXPECT_EQ (stream.bands.low, wholeBands.low);
        EXPECT_EQ (stream.bands.mid, wholeBands.mid);
        EXPECT_EQ (stream.bands.high, wholeBands.high);
        EXPECT_EQ (stream.bands.loudness, wholeBands.loudness);
    }

    // Stopped part-way, it says so and keeps nothing it would pass on.
    OnsetStream stopped;
    int asked = 0;
    stopped.setStop ([&] { return ++asked > 3; });
    for (size_t at = 0; at < samples.size() && !stopped.wasStopped(); at += 65536)
        stopped.add (samples.data() + at, std::min<size_t> (65536, samples.size() - at));
    EXPECT_TRUE (stopped.wasStopped());
    EXPECT_FALSE (stopped.finish ([] { return true; }));
}

// Values packed in 16 bits stay within 1/128000 of their block's largest (half
// a step of 1/65535, and the scale's float rounding), silence stays exactly 0, and a series appended in pieces of any size (each
// ending inside a block or on its edge) holds what it holds appended whole.
TEST (PackedSeries, KeepsEachValueNearItsBlocksLargestWhateverPiecesItCameIn)
{
    // A quiet stretch beside a loud one (each block has a scale of its own),
    // silence, and a last block left part-full.
    std::vector<float> values (5 * 1024 + 300);
    juce::Random random (3);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto level = i < 1024 ? 0.01f : i < 3000 ? 900.0f : i < 4096 ? 0.0f : 2.5f;
        values[i] = random.nextInt (4) == 0 ? 0.0f : level * random.nextFloat();
    }
    PackedSeries whole;
    whole.append (values.data(), values.size());
    ASSERT_EQ (whole.size(), values.size());
    for (size_t start = 0; start < values.size(); start += 1024)
    {
        const auto end = std::min (values.size(), start + 1024);
        const auto top = *std::max_element (values.begin() + (std::ptrdiff_t) start, values.begin() + (std::ptrdiff_t) end);
        for (auto i = start; i < end; ++i)
        {
            if (values[i] == 0.0f)
            {
                ASSERT_EQ (whole[i], 0.0f) << i;
            }
            ASSERT_NEAR (whole[i], values[i], top / 128000.0) << i;
        }
    }
    for (const size_t piece : { (size_t) 1, (size_t) 7, (size_t) 1000, (size_t) 1024, (size_t) 1500 })
    {
        SCOPED_TRACE (piece);
        PackedSeries pieces;
        for (size_t at = 0; at < values.size(); at += piece)
        {
            pieces.append (values.data() + at, std::min (piece, values.size() - at));
            ASSERT_EQ (pieces.size(), std::min (values.size(), at + piece));
        }
        EXPECT_EQ (pieces, whole);
        EXPECT_EQ (pieces.values (1000, 1100), whole.values (1000, 1100));
    }
}

TEST (Median, UpperMiddleValue)
{
    EXPECT_EQ (median ({}), 0.0);
    EXPECT_EQ (median ({ 1, 5, 3 }), 3.0);
    EXPECT_EQ (median ({ 4, 1, 3, 2 }), 3.0);
    EXPECT_EQ (median ({ -2 }), -2.0);
}
