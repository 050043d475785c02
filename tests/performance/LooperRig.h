#pragma once

// The looper alone, driven the way the deck engine drives it: each block it
// renders into the master first, the decks' own signal is added, then the
// master and microphone taps see the block. Its clock is the rig's device
// position; nothing waits, since the audio side runs on the test's thread.

#include "performance/Looper.h"

#include <functional>

namespace looperrig
{
class Rig
{
public:
    static constexpr int block = 512;
    using Signal = std::function<float (juce::int64 position, int channel)>;

    explicit Rig (double rate = 44100.0) : looper (rate, [this] { return position; }, {}) {}

    // One block of n samples at the current position.
    void step (int n = block)
    {
        master.clear();
        const juce::AudioSourceChannelInfo info (&master, 0, n);
        looper.getNextAudioBlock (info);
        for (int i = 0; i < n; ++i)
        {
            played[0][i] = master.getSample (0, i);
            played[1][i] = master.getSample (1, i);
            for (int ch = 0; ch < 2; ++ch)
                master.addSample (ch, i, deck (position + i, ch));
        }
        if (position >= masterTapFrom)
            looper.processMasterBlock (juce::AudioBuffer<float> (master.getArrayOfWritePointers(), 2, n), position);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                micBus.setSample (ch, i, mic (position + i, ch));
        if (position >= micTapFrom)
            looper.processMicBlock (juce::AudioBuffer<float> (micBus.getArrayOfWritePointers(), 2, n), position);
        position += n;
    }

    // Blocks until the device stands at or past this position.
    void runTo (juce::int64 target)
    {
        while (position < target)
            step();
    }

    // The hub's tick.
    void tick()
    {
        looper.adoptTake();
        looper.mergeLayer();
        looper.purgeRetired();
    }

    // Blocks and ticks until the condition holds (at most `limit` blocks).
    bool runUntil (const std::function<bool()>& condition, int limit = 10000)
    {
        for (int i = 0; i < limit; ++i)
        {
            if (condition())
                return true;
            step();
            tick();
        }
        return condition();
    }

    static float silence (juce::int64, int) { return 0.0f; }

    juce::int64 position = 0;
    juce::int64 masterTapFrom = 0, micTapFrom = 0; // the taps see nothing before these
    Signal deck = silence, mic = silence;
    zimo::Looper looper;
    juce::AudioBuffer<float> master{ 2, block }, micBus{ 2, block };
    float played[2][block]{}; // what the looper added to the last block
};
} // namespace looperrig
