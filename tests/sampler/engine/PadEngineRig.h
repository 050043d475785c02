#pragma once

// Pad engine fixtures: small samples made in code, a mix with the limiter off
// and the master at unity, and a driver that calls the engine's callback
// directly with a clock it advances, under the real-time guard.

#include "sampler/engine/PadEngine.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace padtest
{
using tunelark::sampler::PadEngine;

// A sample whose frame i is value (i), on both sides.
inline std::unique_ptr<PadEngine::Sample> sampleOf (int frames, const std::function<float (int)>& value, int mode = 0, double rate = 48000,
                                                   int channels = 1)
{
    auto s = std::make_unique<PadEngine::Sample>();
    s->audio.setSize (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            s->audio.setSample (ch, i, value (i));
    s->sampleRate = rate;
    s->gain = 1;
    s->mode = mode;
    return s;
}

// One sample of `value`, then silence: every start shows as one spike.
inline std::unique_ptr<PadEngine::Sample> impulse (float value = 1.0f, int mode = 0)
{
    return sampleOf (4000, [value] (int i) { return i == 0 ? value : 0.0f; }, mode);
}

inline std::unique_ptr<PadEngine::Sample> level (float value, int frames = 96000, int mode = 0)
{
    return sampleOf (frames, [value] (int) { return value; }, mode);
}

inline std::unique_ptr<PadEngine::Sample> instrument (int engine)
{
    auto s = std::make_unique<PadEngine::Sample>();
    s->instrument = true;
    s->engine = engine;
    s->gain = 1;
    return s;
}

// Defaults, with the limiter off so levels pass exactly.
inline PadEngine::MixSnapshot plainMix()
{
    PadEngine::MixSnapshot mix;
    mix.master.limiter = false;
    return mix;
}

// Drives an engine's callback by hand; the clock is the position of the
// next block's first sample.
class Driver
{
public:
    explicit Driver (double rate = 48000)
        : engine (std::make_unique<PadEngine> ([this] { return position; }, [] { return true; }))
    {
        engine->prepareToPlay (512, rate);
        engine->masterVolume = 1.0f;
        engine->setMix (plainMix());
        buffer.setSize (2, 8192);
    }

    // One callback of n samples into a clear buffer.
    void run (int n = 512)
    {
        buffer.clear();
        const juce::AudioSourceChannelInfo info (&buffer, 0, n);
        {
            const rtguard::AudioThreadScope audio;
            engine->getNextAudioBlock (info);
        }
        position += n;
    }

    // Callbacks of `block` samples for `samples`; one channel of all of them.
    std::vector<float> runFor (int samples, int block = 512, int channel = 0)
    {
        std::vector<float> all;
        all.reserve ((size_t) samples);
        for (int done = 0; done < samples;)
        {
            const int n = std::min (block, samples - done);
            run (n);
            all.insert (all.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + n);
            done += n;
        }
        return all;
    }

    int voicesOf (int slot) const
    {
        int count = 0;
        for (const auto& v : engine->voiceSlots)
            count += v.load() == slot ? 1 : 0;
        return count;
    }

    std::int64_t position = 0;
    std::unique_ptr<PadEngine> engine;
    juce::AudioBuffer<float> buffer;
};

// Indices of the samples that are not zero, from `from` on.
inline std::vector<int> onsets (const std::vector<float>& audio, int from = 0)
{
    std::vector<int> at;
    for (int i = from; i < (int) audio.size(); ++i)
        if (audio[(size_t) i] != 0.0f)
            at.push_back (i);
    return at;
}

// Every guard test ends with the guard's verdict.
class GuardedTest : public ::testing::Test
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
};
} // namespace padtest
