#pragma once

// A sampler studio inside an application state of its own, in a data folder
// of its own, with the studio's sentences and clock in the test's hands.

#include "app/AppState.h"
#include "library/DataFolder.h"
#include "sampler/Audio.h"
#include "sampler/studio/SamplerStudio.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace groovetest
{
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

inline juce::File phrasesFolder()
{
    return tunelark::appDataFolder().getChildFile ("Groove").getChildFile ("Phrases");
}

// Stereo audio holding one value on both sides.
inline juce::AudioBuffer<float> level (int samples, float value)
{
    juce::AudioBuffer<float> audio (2, samples);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (audio.getWritePointer (ch), value, samples);
    return audio;
}

class StudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = SamplerStudio::showMessage;
        SamplerStudio::showMessage = [this] (const juce::String& m) { messages.add (m); };
        makeStudio();
    }

    void TearDown() override
    {
        if (studio != nullptr)
            studio->removeChangeListener (&changes);
        state.reset();
        SamplerStudio::showMessage = saved;
    }

    // The studio made (again) from what is on disk, at the given engine rate.
    void makeStudio (double rate = 44100)
    {
        if (studio != nullptr)
        {
            studio->removeChangeListener (&changes);
            studio = nullptr;
            state->sampler.reset();
        }
        if (state == nullptr)
            state = std::make_unique<AppState>();
        studio = &state->samplerStudio();
        studio->clock = [this] { return ms; };
        studio->grooveEngine.prepareToPlay (512, rate);
        studio->grooveEngine.rateChanged = false;
        studio->rebuildArrangement();
        studio->addChangeListener (&changes);
    }

    // A phrase whose file holds `bars` bars of one value at the groove's tempo.
    tunelark::sampler::Phrase addPhrase (const juce::String& id, int bars, float value = 0.5f)
    {
        auto& s = *studio;
        const double rate = s.grooveEngine.sampleRate.load();
        const auto samples = (int) std::llround (bars * 240.0 / s.groove.bpm * rate);
        tunelark::sampler::Phrase p;
        p.id = id;
        p.name = "Phrase " + id;
        p.file = id + ".wav";
        p.bpm = s.groove.bpm;
        p.bars = bars;
        EXPECT_TRUE (tunelark::sampler::writeWav (phrasesFolder().getChildFile (p.file), level (samples, value), rate));
        s.groove.phrases.push_back (p);
        return p;
    }

    int pendingChanges()
    {
        studio->dispatchPendingMessages();
        const int n = changes.count;
        changes.count = 0;
        return n;
    }

    testsupport::ScopedDataFolder data;
    std::unique_ptr<AppState> state;
    SamplerStudio* studio = nullptr;
    juce::StringArray messages;
    ChangeCounter changes;
    juce::uint32 ms = 100000;

private:
    std::function<void (const juce::String&)> saved;
};
} // namespace groovetest
