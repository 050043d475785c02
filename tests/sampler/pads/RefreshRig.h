#pragma once

// A pads screen over a studio of its own (scratch data folder, sentences and
// clock in the test's hands), laid out at 1440 x 900.

#include "sampler/pads/PadsScreen.h"
#include "sampler/studio/GrooveStudioRig.h"

#include <memory>

namespace padstest
{
class RefreshRig : public groovetest::StudioTest
{
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        screen = std::make_unique<PadsScreen> (*state);
        screen->setBounds (0, 0, 1440, 900);
        pendingChanges();
    }

    void TearDown() override
    {
        screen.reset();
        StudioTest::TearDown();
    }

    tunelark::sampler::Bank& bank() { return studio->kit.banks[(size_t) studio->currentBank]; }
    tunelark::sampler::Pad& pad() { return bank().pads[(size_t) studio->selectedPad]; }

    // Banks up to n in the kit (the studio starts with one).
    void banks (int n)
    {
        while ((int) studio->kit.banks.size() < n)
            studio->kit.banks.emplace_back();
        while ((int) studio->kit.banks.size() > n)
            studio->kit.banks.pop_back();
    }

    // Stereo audio in the studio's sample cache under a name, as a loaded sample.
    void cacheSample (const juce::String& name, int samples, float (*wave) (int))
    {
        tunelark::sampler::Audio audio;
        audio.buffer.setSize (2, samples);
        for (int i = 0; i < samples; ++i)
        {
            audio.buffer.setSample (0, i, wave (i));
            audio.buffer.setSample (1, i, -0.5f * wave (i));
        }
        studio->sampleCache[name] = std::move (audio);
    }

    std::unique_ptr<PadsScreen> screen;
};
} // namespace padstest
