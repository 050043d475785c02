#pragma once

// A sampler studio on a fresh data folder, with its sentences caught, and a
// way to play its pad engine by hand: taken off the device, clocked by the test.

#include "app/AppState.h"
#include "sampler/studio/SamplerStudio.h"
#include "support/TestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace shaping
{
class StudioRig
{
public:
    StudioRig()
    {
        previousMessage = SamplerStudio::showMessage;
        previousNotice = SamplerStudio::showNotice;
        SamplerStudio::showMessage = [this] (const juce::String& m) { told.add (m); };
        SamplerStudio::showNotice = [this] (const juce::String& title, const juce::String& text) { notices.add (title + ": " + text); };
    }

    ~StudioRig()
    {
        state.reset();
        SamplerStudio::showMessage = previousMessage;
        SamplerStudio::showNotice = previousNotice;
    }

    // Builds the app and its studio (after the test has put files in the data folder).
    SamplerStudio& start()
    {
        state = std::make_unique<AppState>();
        return state->samplerStudio();
    }

    SamplerStudio& studio() { return state->samplerStudio(); }
    tunelark::sampler::Pad& pad (int p) { return studio().kit.banks[(size_t) studio().currentBank].pads[(size_t) p]; }
    juce::File samplesFolder() const { return data.folder().getChildFile ("Sampler").getChildFile ("Samples"); }

    // The pad engine off the device and on the test's clock, at 48 kHz.
    void playByHand()
    {
        auto& engine = studio().padEngine;
        state->engine.removeSource (&engine);
        engine.clock = [this] { return position; };
        engine.wait = [] { return true; };
        engine.prepareToPlay (512, 48000);
        buffer.setSize (2, 512);
    }

    // The engine's left output for this many samples, in blocks of 512.
    std::vector<float> render (int samples)
    {
        std::vector<float> out;
        auto& engine = studio().padEngine;
        for (int done = 0; done < samples; done += 512)
        {
            buffer.clear();
            engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
            position += 512;
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        return out;
    }

    static float peak (const std::vector<float>& audio, size_t from = 0)
    {
        float p = 0;
        for (size_t i = from; i < audio.size(); ++i)
            p = std::max (p, std::abs (audio[i]));
        return p;
    }

    testsupport::ScopedDataFolder data;
    std::unique_ptr<AppState> state;
    juce::StringArray told, notices;
    std::int64_t position = 0;
    juce::AudioBuffer<float> buffer;

private:
    std::function<void (const juce::String&)> previousMessage;
    std::function<void (const juce::String&, const juce::String&)> previousNotice;
};
} // namespace shaping
