// The pads' reverb stands in for the framework's: same samples, bit for bit,
// whatever the rate, the block sizes, parameter moves, freezing or clearing.

#include "sampler/engine/PadEngineReverb.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
using tunelark::sampler::PadReverb;

TEST (PadReverb, GivesTheFrameworkReverbsSamplesExactly)
{
    for (const double rate : { 44100.0, 48000.0, 22050.0, 96000.0, 8000.0 })
    {
        SCOPED_TRACE (rate);
        juce::Reverb framework;
        PadReverb pads;
        framework.setSampleRate (rate);
        pads.setSampleRate (rate);
        std::mt19937 random (7);
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        std::vector<float> left (700), right (700), expectedLeft (700), expectedRight (700);
        int differing = 0;
        for (int block = 0; block < 400; ++block)
        {
            // New settings now and then (smoothed over 10 ms), a frozen stretch, a clear, then silence for the tails.
            if (block % 37 == 0)
            {
                juce::Reverb::Parameters p;
                p.roomSize = 0.5f + 0.5f * unit (random);
                p.damping = 0.5f + 0.5f * unit (random);
                p.wetLevel = 0.3f + 0.2f * unit (random);
                p.dryLevel = 0.6f;
                p.width = block % 74 == 0 ? 1.0f : 0.7f;
                p.freezeMode = block == 222 ? 1.0f : 0.0f;
                framework.setParameters (p);
                pads.setParameters (p);
            }
            if (block == 300)
            {
                framework.reset();
                pads.reset();
            }
            // Single samples, odd sizes and blocks longer than the shortest all-pass line.
            const int n = block % 5 == 0 ? 1 + (int) ((unit (random) + 1.0f) * 349.5f) : 1 + (int) ((unit (random) + 1.0f) * 35.0f);
            for (int i = 0; i < n; ++i)
            {
                const float x = block > 250 && block < 300 ? 0.0f : 0.5f * unit (random);
                left[(size_t) i] = expectedLeft[(size_t) i] = x;
                right[(size_t) i] = expectedRight[(size_t) i] = 0.7f * x + 0.1f * unit (random);
            }
            framework.processStereo (expectedLeft.data(), expectedRight.data(), n);
            pads.processStereo (left.data(), right.data(), n);
            for (int i = 0; i < n; ++i)
                differing += left[(size_t) i] != expectedLeft[(size_t) i] || right[(size_t) i] != expectedRight[(size_t) i] ? 1 : 0;
        }
        EXPECT_EQ (differing, 0);
    }
}
} // namespace
