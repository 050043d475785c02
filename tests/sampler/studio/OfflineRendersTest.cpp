// The sampler's offline renders flush subnormal numbers, as the audio thread
// does: a sound whose samples are all subnormal renders as silence, not as a
// stream of subnormals that costs every operation many times over.

#include "GrooveStudioRig.h"

#include <cfloat>
#include <cmath>

using namespace groovetest;
using namespace tunelark::sampler;

namespace
{
constexpr float subnormal = FLT_MIN / 64.0f;

int subnormals (const juce::AudioBuffer<float>& audio)
{
    int n = 0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            n += std::fpclassify (audio.getSample (ch, i)) == FP_SUBNORMAL ? 1 : 0;
    return n;
}

Audio tinySound (int samples)
{
    Audio audio;
    audio.sampleRate = 44100;
    audio.buffer = level (samples, subnormal);
    return audio;
}

class OfflineRenders : public StudioTest
{
};
} // namespace

TEST_F (OfflineRenders, FlushSubnormalsOnTheCallingThread)
{
    ASSERT_EQ (std::fpclassify (subnormal), FP_SUBNORMAL);
    // This thread flushes nothing by itself: the same sum outside a render is subnormal.
    volatile float carried = subnormal;
    ASSERT_EQ (std::fpclassify (carried * 0.5f), FP_SUBNORMAL);
    auto& s = *studio;

    // A pattern rendered onto a pad.
    s.sampleCache["tiny.wav"] = tinySound (4410);
    Bank bank;
    bank.pads[0].sample = "tiny.wav";
    bank.steps[0][0] = 127;
    bank.steps[0][4] = 127;
    const auto pattern = s.renderBank (bank, 1, false, -1);
    ASSERT_GT (pattern.buffer.getNumSamples(), 0);
    EXPECT_EQ (subnormals (pattern.buffer), 0) << "pattern render";

    // The groove bounced or exported.
    s.groove.bars = 1;
    const auto phrase = addPhrase ("tiny", 1);
    s.phraseCache[phrase.file] = tinySound ((int) std::llround (240.0 / s.groove.bpm * s.grooveEngine.sampleRate.load()));
    Clip clip;
    clip.phrase = "tiny";
    clip.bar = 0;
    clip.bars = 1;
    s.groove.placeClip (0, clip);
    const auto groove = s.renderGroove ({}, false);
    ASSERT_GT (groove.getNumSamples(), 0);
    EXPECT_EQ (subnormals (groove), 0) << "groove render";

    // The flag goes back as it was once a render is done.
    EXPECT_EQ (std::fpclassify (carried * 0.5f), FP_SUBNORMAL);
}
