#pragma once

// A sampler studio over the program's real state in a data folder of its
// own, its engine started on a fake device that only the test drives, and a
// millisecond clock the test sets.

#include "app/AppState.h"
#include "sampler/studio/SamplerStudio.h"
#include "support/FakeAudioDevice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace studiotest
{
class StudioTest : public ::testing::Test, private juce::ChangeListener
{
protected:
    void SetUp() override
    {
        state = std::make_unique<AppState>();
        auto& engine = state->engine;
        engine.deviceManager.removeAudioCallback (&engine);
        engine.deviceManager.closeAudioDevice();
        engine.audioDeviceAboutToStart (&device);
        studio = &state->samplerStudio();
        studio->clock = [this] { return ms; };
        studio->addChangeListener (this);
        // 125 BPM at 48 kHz: a step is exactly 5760 samples.
        studio->padEngine.prepareToPlay (512, 48000.0);
        studio->kit.bpm = 125;
        studio->padEngine.tempo = 125;
    }

    void TearDown() override
    {
        studio->removeChangeListener (this);
        state->engine.audioDeviceStopped();
        state.reset();
    }

    static constexpr double stepSamples = 5760;

    // The pattern runs and "now" lies this many steps after its start.
    void runningAt (double steps)
    {
        auto& pads = studio->padEngine;
        pads.playing = true;
        pads.patternStart = 0;
        pads.currentStep = (std::int64_t) steps;
        state->engine.sampleCounter = (juce::int64) std::llround (steps * stepSamples);
    }

    // A pad of a bank that has a sound, in the kit and in the engine.
    void giveSound (int bank, int pad)
    {
        while ((int) studio->kit.banks.size() <= bank)
            studio->kit.banks.emplace_back();
        studio->kit.banks[(size_t) bank].pads[(size_t) pad].sample = "hit.wav";
        auto s = std::make_unique<tunelark::sampler::PadEngine::Sample>();
        s->audio.setSize (1, 48000);
        for (int i = 0; i < 48000; ++i)
            s->audio.setSample (0, i, 0.01f);
        studio->padEngine.setSample (bank * 16 + pad, std::move (s));
    }

    // One short engine block, then the sounding voices as ",slot@pitch*velocity+" (+ held, - released).
    std::string voices()
    {
        juce::AudioBuffer<float> out (2, 64);
        out.clear();
        studio->padEngine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 64));
        std::ostringstream o;
        for (int i = 0; i < tunelark::sampler::PadEngine::numVoices; ++i)
            if (const auto& v = studio->padEngine.voice (i); v.sample != nullptr)
                o << ',' << v.slot << '@' << v.note << '*' << v.velocity << (v.gate ? '+' : '-');
        o << ',';
        return o.str();
    }

    // Every voice stopped and faded out.
    void silence()
    {
        studio->padEngine.stopAll();
        for (int i = 0; i < 16; ++i)
            voices();
    }

    // Change messages sent since the last call.
    int changes()
    {
        studio->dispatchPendingMessages();
        const int n = changeCount;
        changeCount = 0;
        return n;
    }

    // What the engine holds of a step.
    std::uint8_t engineVelocity (int b, int pad, int step) const
    {
        return studio->padEngine.stepVelocity[(size_t) tunelark::sampler::PadEngine::index (b, pad, step)];
    }
    tunelark::sampler::StepLock engineLock (int b, int pad, int step) const
    {
        return tunelark::sampler::PadEngine::unpackLock (
            studio->padEngine.stepLock[(size_t) tunelark::sampler::PadEngine::index (b, pad, step)]);
    }

    tunelark::sampler::Bank& bank (int b = 0) { return studio->kit.banks[(size_t) b]; }

    testsupport::ScopedDataFolder data;
    testsupport::FakeAudioDevice device{ 48000.0 };
    std::unique_ptr<AppState> state;
    SamplerStudio* studio = nullptr;
    juce::uint32 ms = 500000;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changeCount; }
    int changeCount = 0;
};
} // namespace studiotest
