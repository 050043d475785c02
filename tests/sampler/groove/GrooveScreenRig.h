#pragma once

// A groove screen on a studio of its own (see GrooveStudioRig.h), laid out
// at a window size, with the microphone on so takes can be armed.

#include "sampler/groove/GrooveLanes.h"
#include "sampler/groove/GrooveMasterStrip.h"
#include "sampler/groove/GroovePhraseList.h"
#include "sampler/groove/GrooveScreen.h"
#include "sampler/pages/TrackPicker.h"
#include "sampler/studio/GrooveStudioRig.h"
#include "ui/Theme.h"

namespace groovetest
{
class ScreenTest : public StudioTest
{
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        state->engine.mics[0].on = true;
        screen = std::make_unique<GrooveScreen> (*state);
        screen->setBounds (0, 0, 1440, 900);
    }

    void TearDown() override
    {
        screen.reset();
        StudioTest::TearDown();
    }

    // A take of the engine's as the screen would hold it, `elapsed` samples in.
    tunelark::sampler::GrooveTake& putTake (int lane, int bar, bool loop, std::int64_t elapsed, std::int64_t loopLength = 1000)
    {
        auto take = std::make_unique<tunelark::sampler::GrooveTake>();
        take->start = 5000;
        take->passLength = loopLength;
        take->passSamples = 100;
        studio->grooveEngine.setTake (std::move (take));
        auto& t = *studio->grooveEngine.takeSlot.owned;
        t.progress = t.start + elapsed;
        studio->takeContext = {};
        studio->takeContext.track = lane;
        studio->takeContext.bar = bar;
        studio->takeContext.loop = loop;
        return t;
    }

    std::unique_ptr<GrooveScreen> screen;
};
} // namespace groovetest
