#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace tunelark::sampler
{
// The framework's stereo reverb (juce::Reverb: eight combs and four
// all-passes per channel, the same tunings, smoothing and rounding), giving
// the same samples bit for bit, rebuilt for the many reverbs of the pad
// racks: no integer division per delay tap, the combs four at a time in
// vector lanes and the all-passes a block at a time.
// setSampleRate() allocates (message thread, while nothing processes);
// processStereo() neither allocates nor locks.
class PadReverb
{
public:
    PadReverb();

    void setSampleRate (double sampleRate);
    void setParameters (const juce::Reverb::Parameters& parameters);
    void reset();
    void processStereo (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4, blockSize = 64;

    struct Line
    {
        float* data = nullptr;
        int size = 0;
        int index = 0;
    };

    void processBlock (float* left, float* right, int n) noexcept;
    void runCombs (int channel, const float* input, const float* damp, const float* feed, float* out, int n) noexcept;
    static void runAllPass (Line& line, float* samples, int n) noexcept;

    std::vector<float> storage;
    std::array<std::array<Line, numCombs>, 2> combs{};
    std::array<std::array<float, numCombs>, 2> combLast{};
    std::array<std::array<Line, numAllPasses>, 2> allPasses{};
    int shortestAllPass = 1;

    juce::Reverb::Parameters parameters;
    float gain = 0.015f;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
} // namespace tunelark::sampler
