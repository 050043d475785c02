#include "mix/MixLimiter.h"

#include <algorithm>
#include <cmath>

void MixLimiter::prepare (double sampleRate)
{
    prepare (sampleRate, (int) std::lround (0.0015 * sampleRate));
}

void MixLimiter::prepare (double sampleRate, int lookaheadFrames)
{
    ceiling = ceilingLevel;
    ahead = std::max (1, lookaheadFrames);
    delay = ahead + 1;
    delayLeft.assign ((size_t) delay, 0.0f);
    delayRight.assign ((size_t) delay, 0.0f);
    dequeValues.assign ((size_t) delay + 2, 1.0f);
    dequeIndices.assign ((size_t) delay + 2, 0);
    attack = (float) (1.0 - std::exp (-5.0 / ahead));
    release = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.12)));
    writeIndex = head = tail = 0;
    count = 0;
    gain = 1.0f;
    minGain = 1.0f;
}

void MixLimiter::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (delay == 0 || buffer.getNumChannels() < 1)
        return;
    numSamples = std::min (numSamples, buffer.getNumSamples());
    buffer.setNotClear();
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    const auto slots = delay + 2;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto xL = left[i];
        const auto xR = right != nullptr ? right[i] : xL;
        auto peak = std::max (std::abs (xL), std::abs (xR));
        if (!(peak == peak))
            peak = 0; // a NaN would never leave the window
        const auto target = peak > ceiling ? ceiling / peak : 1.0f;

        // The smallest target over the last D + 1 frames, by a monotonic deque in a ring.
        while (head != tail && dequeValues[(size_t) ((tail + slots - 1) % slots)] >= target)
            tail = (tail + slots - 1) % slots;
        dequeValues[(size_t) tail] = target;
        dequeIndices[(size_t) tail] = count;
        tail = (tail + 1) % slots;
        while (head != tail && dequeIndices[(size_t) head] < count - delay)
            head = (head + 1) % slots;
        ++count;
        const auto m = dequeValues[(size_t) head];

        // Near its goal a float step rounds to nothing and the gain would stay
        // a hair below unity for good; then it takes the goal itself.
        const auto next = gain + (m - gain) * (gain > m ? attack : release);
        gain = next == gain ? m : next;
        minGain = std::min (minGain, gain);

        const auto oL = delayLeft[(size_t) writeIndex];
        const auto oR = delayRight[(size_t) writeIndex];
        delayLeft[(size_t) writeIndex] = xL;
        delayRight[(size_t) writeIndex] = xR;
        writeIndex = (writeIndex + 1) % delay;

        left[i] = std::clamp (oL * gain, -ceiling, ceiling);
        if (right != nullptr)
            right[i] = std::clamp (oR * gain, -ceiling, ceiling);
    }
}
