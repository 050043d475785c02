#pragma once

// An engine without an audio device, started on a fake device whose callback
// the test drives by hand, with the real-time guard on for every callback.

#include "engine/DeckEngine.h"
#include "support/AudioFixtures.h"
#include "support/FakeAudioDevice.h"
#include "support/RealtimeGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace enginetest
{
constexpr int capacity = 8192;

// The speakers and the recording bus carry the master this many frames late:
// the look-ahead of the engine's peak limiter, which passes everything below
// -1 dBFS unchanged. Sample k of a callback's output is the master's sample
// k - latency.
constexpr int latency = DeckEngine::masterLatency;

// A float WAV, so the decoder sees these exact values.
inline juce::File writeTrack (const juce::File& file, const std::vector<float>& left, const std::vector<float>& right,
                              double rate = 44100.0)
{
    juce::AudioBuffer<float> audio (2, (int) left.size());
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, left[(size_t) i]);
        audio.setSample (1, i, right[(size_t) i]);
    }
    EXPECT_TRUE (testsupport::writeWav (file, audio, rate, 32));
    return file;
}

// A stereo track whose left and right sides are different sines.
inline juce::File writeSineTrack (const juce::File& file, double seconds, double rate = 44100.0, float level = 0.5f, double leftHz = 441.0,
                                  double rightHz = 661.5)
{
    const auto frames = (size_t) (seconds * rate);
    std::vector<float> l (frames), r (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        l[i] = level * (float) std::sin (juce::MathConstants<double>::twoPi * leftHz * (double) i / rate);
        r[i] = level * (float) std::sin (juce::MathConstants<double>::twoPi * rightHz * (double) i / rate);
    }
    return writeTrack (file, l, r, rate);
}

// A track holding one value on both sides.
inline juce::File writeLevelTrack (const juce::File& file, double seconds, float value, double rate = 44100.0)
{
    const std::vector<float> v ((size_t) (seconds * rate), value);
    return writeTrack (file, v, v, rate);
}

// Waits until the deck's current media has decoded every frame (or failed).
inline bool waitDecoded (const Deck& deck, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto& m = deck.media;
        if (m != nullptr && (m->failed || (m->ready && m->decodedFrames.load() == m->length.load())))
            return !m->failed;
        juce::Thread::sleep (1);
    }
    return false;
}

// The int16 frame value of a source as the renderer reads it.
inline float frameValue (const Deck::Media& m, int source, juce::int64 frame, int channel)
{
    if (frame < 0 || frame >= m.decodedFrames.load())
        return 0.0f;
    return (float) m.sources[(size_t) source][(size_t) (frame * 2 + channel)] / 32767.0f;
}

// The renderer's interpolation at a fractional frame, worked out in double.
inline double cubicAt (const Deck::Media& m, int source, double x, int channel)
{
    const auto i0 = (juce::int64) std::floor (x);
    const double u = x - (double) i0;
    const double pm = frameValue (m, source, i0 - 1, channel), p0 = frameValue (m, source, i0, channel);
    const double p1 = frameValue (m, source, i0 + 1, channel), p2 = frameValue (m, source, i0 + 2, channel);
    const double a = 0.5 * (p2 - pm) + 1.5 * (p0 - p1);
    const double b = -0.5 * p2 + 2 * p1 - 2.5 * p0 + pm;
    const double c = 0.5 * (p1 - pm);
    return ((a * u + b) * u + c) * u + p0;
}

class OfflineEngine
{
public:
    explicit OfflineEngine (double rate = 44100.0, int outputs = 2, int inputs = 0) : device (rate, outputs, inputs)
    {
        out.assign ((size_t) outputs, std::vector<float> (capacity));
        in.assign ((size_t) std::max (inputs, 0), std::vector<float> (capacity));
        for (auto& o : out)
            outPointers.push_back (o.data());
        for (auto& i : in)
            inPointers.push_back (i.data());
        engine.audioDeviceAboutToStart (&device);
    }

    ~OfflineEngine() { engine.audioDeviceStopped(); }

    // One device callback of n samples; what it wrote is in out[channel][0..n).
    void run (int n)
    {
        jassert (n <= capacity);
        const auto first = engine.sampleCounter.load();
        lastStart = first;
        {
            const juce::AudioIODeviceCallbackContext context{};
            const rtguard::AudioThreadScope audioThread;
            engine.audioDeviceIOCallbackWithContext (inPointers.data(), (int) inPointers.size(), outPointers.data(),
                                                     (int) outPointers.size(), n, context);
        }
        if (history.empty())
            historyStart = first;
        history.resize (out.size());
        for (size_t c = 0; c < out.size(); ++c)
            history[c].insert (history[c].end(), out[c].begin(), out[c].begin() + n);
    }

    // The master's sample at an engine position as the speakers gave it out,
    // `latency` frames later; the callbacks must have run that far.
    float heard (int channel, juce::int64 position) const
    {
        const auto i = position + latency - historyStart;
        const auto& h = history[(size_t) channel];
        EXPECT_TRUE (i >= 0 && i < (juce::int64) h.size()) << "position " << position << " hasn't come out yet";
        return i >= 0 && i < (juce::int64) h.size() ? h[(size_t) i] : 0.0f;
    }

    // Callbacks of `block` samples until `samples` have run; the left output of all of them.
    std::vector<float> runFor (int samples, int block = 512, int channel = 0)
    {
        std::vector<float> all;
        all.reserve ((size_t) samples);
        for (int done = 0; done < samples;)
        {
            const int n = std::min (block, samples - done);
            run (n);
            all.insert (all.end(), out[(size_t) channel].begin(), out[(size_t) channel].begin() + n);
            done += n;
        }
        return all;
    }

    Deck& deck (int i) { return *engine.decks[(size_t) i]; }

    // Loads a file onto a deck and waits until it has decoded.
    void loadAndWait (int d, const juce::File& file, const std::optional<std::vector<tunelark::StemFile>>& stems = std::nullopt,
                      const std::optional<tunelark::BeatGrid>& grid = std::nullopt)
    {
        ASSERT_TRUE (deck (d).load (file, stems, grid));
        ASSERT_TRUE (waitDecoded (deck (d)));
        run (512); // applies the load
    }

    DeckEngine engine{ DeckEngine::AudioDevice::none };
    testsupport::FakeAudioDevice device;
    std::vector<std::vector<float>> out, in;
    std::vector<std::vector<float>> history; // every output since the first callback
    juce::int64 historyStart = 0;
    juce::int64 lastStart = 0; // the engine position of the last callback's first sample

private:
    std::vector<float*> outPointers;
    std::vector<const float*> inPointers;
};

// Every engine test ends with the guard's verdict on the callbacks it ran.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override { rtguard::reset(); }
    void TearDown() override
    {
        const auto c = rtguard::counts();
        EXPECT_EQ (c.allocations, 0) << "allocation on the audio thread from " << rtguard::lastCaller();
        EXPECT_EQ (c.frees, 0) << "free on the audio thread from " << rtguard::lastCaller();
        EXPECT_EQ (c.locks, 0) << "lock on the audio thread from " << rtguard::lastCaller();
    }

    testsupport::TempFolder temp;
};
} // namespace enginetest
