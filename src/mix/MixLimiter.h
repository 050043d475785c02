#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// A look-ahead peak limiter with its ceiling at -1 dBFS. The audio is
// delayed by the look-ahead plus one frame while the gain is steered toward
// the smallest gain the coming window needs, so it has nearly arrived when
// the peak comes out; a final clip holds the ceiling whatever happens.
//
// Unprepared, it passes audio unchanged. prepare allocates; process doesn't.
class MixLimiter
{
public:
    // Sizes the look-ahead (1.5 ms, at least a frame) for this rate and starts from unity gain.
    void prepare (double sampleRate);

    // Limits the first numSamples frames in place; a mono buffer uses its one channel.
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // The delay of the audio (and the length of the peak window) in frames; 0 unprepared.
    int delayLength() const noexcept { return delay; }
    int lookahead() const noexcept { return ahead; }

    // The smallest gain since the last reset of it.
    float takeMinGain() noexcept
    {
        const auto m = minGain;
        minGain = 1.0f;
        return m;
    }

    float currentGain() const noexcept { return gain; }
    float attackFactor() const noexcept { return attack; }
    float releaseFactor() const noexcept { return release; }

    static constexpr float ceilingLevel = 0.8912509f; // -1 dBFS

private:
    float ceiling = 0.891f;
    float attack = 0.5f, release = 0.001f;
    float gain = 1.0f, minGain = 1.0f;
    int ahead = 0, delay = 0;
    int writeIndex = 0, head = 0, tail = 0;
    juce::int64 count = 0;
    std::vector<float> delayLeft, delayRight, dequeValues;
    std::vector<juce::int64> dequeIndices;
};
