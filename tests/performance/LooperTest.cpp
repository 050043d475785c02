// The looper on its own rig: where layers start, the undo stack, merging,
// the loop's own playback kept out of a layer, fades, and takes that began
// late put back in time.

#include "performance/LooperRig.h"

#include <gtest/gtest.h>

#include <cmath>

using looperrig::Rig;
using zimo::Looper;

namespace
{
// Gives the rig a loop of `length` samples holding `value`, playing with its
// sample 0 at `origin`.
void giveLoop (Looper& looper, int length, float value, juce::int64 origin)
{
    looper.loop = std::make_unique<Looper::Buffer> (2, length);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (looper.loop->getWritePointer (ch), value, length);
    looper.loopOrigin = origin;
    looper.playingLoop = looper.loop.get();
    looper.state = Looper::playing;
}

// Records a first loop of `length` samples from the next block on and plays it.
void recordFirst (Rig& rig, int length)
{
    ASSERT_TRUE (rig.looper.record (rig.position, length, 0, length / 44100.0));
    ASSERT_TRUE (rig.runUntil ([&] { return rig.looper.state == Looper::playing; }));
}
} // namespace

TEST (LooperOverdub, StartsOnTheFirstLoopStartAtLeast50msAhead)
{
    constexpr int L = 352800; // 8 s at 44.1 kHz
    constexpr juce::int64 O = 1000000;
    struct Case
    {
        juce::int64 requestedAt;
        juce::int64 armedFor;
    } const cases[]{
        { O + 1000000, O + 3 * L },      // h = O + 1002205: k = 3
        { O + 2 * L - 1323, O + 3 * L }, // 30 ms before a start: the one after
        { O + 2 * L - 2205, O + 2 * L }, // exactly 50 ms before: that start
        { O - 5000, O },                 // before the origin: the origin
    };
    for (const auto& c : cases)
    {
        Rig rig;
        giveLoop (rig.looper, L, 0.1f, O);
        rig.position = c.requestedAt;
        ASSERT_TRUE (rig.looper.overdub (0));
        EXPECT_TRUE (rig.looper.overdubPending);
        ASSERT_NE (rig.looper.masterCapture.current, nullptr);
        EXPECT_EQ (rig.looper.masterCapture.current->start, c.armedFor) << "requested at " << c.requestedAt;
        EXPECT_EQ (rig.looper.masterCapture.length(), L);
        EXPECT_TRUE (rig.looper.subtractLoop.load());
        EXPECT_FALSE (rig.looper.overdub (0)) << "a layer is pending already";
    }
}

TEST (LooperOverdub, FiveLayersKeepFourUndosAndUndoWalksBack)
{
    Rig rig;
    rig.looper.source = 1; // microphone layers reach the loop exactly as played in
    constexpr int L = 2048;
    float layerValue = 0.01f;
    rig.mic = [&] (juce::int64, int) { return layerValue; };
    recordFirst (rig, L);

    std::vector<float> sums{ rig.looper.loop->getSample (0, 0) };
    for (int layer = 1; layer <= 5; ++layer)
    {
        layerValue = 0.01f * (float) (layer + 1);
        ASSERT_TRUE (rig.looper.overdub (0));
        ASSERT_TRUE (rig.runUntil ([&] { return !rig.looper.overdubPending; }));
        sums.push_back (rig.looper.loop->getSample (0, L / 2));
        EXPECT_NEAR (sums.back(), sums[sums.size() - 2] + layerValue, 1e-6);
    }
    EXPECT_EQ (rig.looper.layerCount, 5);
    EXPECT_EQ (rig.looper.layers.size(), 4u);
    EXPECT_EQ (rig.looper.state, Looper::playing);

    for (int undo = 1; undo <= 4; ++undo)
    {
        rig.looper.undoLayer();
        EXPECT_EQ (rig.looper.loop->getSample (1, 7), sums[(size_t) (5 - undo)]) << "undo " << undo;
        EXPECT_EQ (rig.looper.playingLoop.load(), rig.looper.loop.get());
    }
    EXPECT_EQ (rig.looper.layerCount, 1);
    EXPECT_TRUE (rig.looper.layers.empty());
    rig.looper.undoLayer();
    EXPECT_EQ (rig.looper.layerCount, 1) << "nothing left to undo";
    EXPECT_EQ (rig.looper.loop->getSample (0, 0), sums[1]);

    // An undo with a layer pending cancels it and goes back one.
    ASSERT_TRUE (rig.looper.overdub (0));
    ASSERT_TRUE (rig.runUntil ([&] { return !rig.looper.overdubPending; }));
    ASSERT_TRUE (rig.looper.overdub (0));
    rig.looper.undoLayer();
    EXPECT_FALSE (rig.looper.overdubPending);
    EXPECT_FALSE (rig.looper.subtractLoop.load());
    EXPECT_FALSE (rig.looper.masterCapture.isArmed() || rig.looper.micCapture.isArmed());
    EXPECT_EQ (rig.looper.layerCount, 1);
    EXPECT_EQ (rig.looper.loop->getSample (0, 0), sums[1]);

    // With no layers an undo does nothing, even with a layer pending.
    rig.looper.undoLayer();
    ASSERT_TRUE (rig.looper.layers.empty());
    ASSERT_TRUE (rig.looper.overdub (0));
    rig.looper.undoLayer();
    EXPECT_TRUE (rig.looper.overdubPending);
}

TEST (LooperOverdub, ASumPastPoint99IsScaledDownToIt)
{
    struct Case
    {
        float loop, layer, merged;
    } const cases[]{ { 0.495f, 0.495f, 0.99f }, { 0.99f, 0.99f, 0.99f }, { -0.6f, 0.2f, -0.4f } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.looper.source = 1;
        float value = c.loop;
        rig.mic = [&] (juce::int64 p, int) { return p % 100 == 0 ? value : value * 0.5f; }; // peaks on every hundredth sample
        recordFirst (rig, 1000);
        value = c.layer;
        ASSERT_TRUE (rig.looper.overdub (0));
        ASSERT_TRUE (rig.runUntil ([&] { return !rig.looper.overdubPending; }));
        const auto& loop = *rig.looper.loop;
        const auto origin = rig.looper.loopOrigin.load();
        float peak = 0;
        for (int i = 0; i < loop.getNumSamples(); ++i)
            if ((origin + i) % 100 == 0)
                peak = std::max (peak, std::abs (loop.getSample (0, i)));
        EXPECT_FLOAT_EQ (peak, std::abs (c.merged)) << c.loop << " + " << c.layer;
        const float scale = std::abs (c.loop + c.layer) > 0.99f ? 0.99f / std::abs (c.loop + c.layer) : 1.0f;
        for (int i = 0; i < loop.getNumSamples(); ++i)
        {
            const float quiet = (origin + i) % 100 == 0 ? 1.0f : 0.5f;
            ASSERT_FLOAT_EQ (loop.getSample (1, i), (c.loop + c.layer) * quiet * scale) << "sample " << i;
        }
    }
}

TEST (LooperOverdub, TheLoopsOwnPlaybackReachesALayerAsSilence)
{
    Rig rig;
    constexpr int L = 3000;
    recordFirst (rig, L); // of silence: now give it something to play
    for (int i = 0; i < L; ++i)
        for (int ch = 0; ch < 2; ++ch)
            rig.looper.loop->setSample (ch, i, 0.4f * (float) std::sin (i * (ch + 1) * 0.01));
    rig.runTo (rig.position + 4 * Rig::block); // plays at its level, the ramp long done

    // Without a layer the master capture hears the playback as it is.
    ASSERT_TRUE (rig.looper.armTake (rig.position, 1024, 0));
    const auto start = rig.position;
    rig.runTo (start + 1024);
    ASSERT_TRUE (rig.looper.masterCapture.isDone());
    const auto& heard = rig.looper.masterCapture.current->buffer;
    const auto origin = rig.looper.loopOrigin.load();
    for (int i = 0; i < 1024; ++i)
    {
        const auto phase = (int) (((start + i - origin) % L + L) % L);
        ASSERT_FLOAT_EQ (heard.getSample (0, i), rig.looper.loop->getSample (0, phase) * 0.9f) << i;
    }
    rig.looper.masterCapture.reset();
    rig.looper.takeMaster = false;

    // During a layer the same playback is taken out again.
    ASSERT_TRUE (rig.looper.overdub (0));
    for (int i = 0; i < 100 && !rig.looper.masterCapture.isDone(); ++i)
        rig.step(); // no tick: the layer stays unmerged
    ASSERT_TRUE (rig.looper.masterCapture.isDone());
    EXPECT_LT (rig.looper.masterCapture.current->buffer.getMagnitude (0, L), 1e-6f) << "both sides";
}

TEST (LooperPlayback, AddsNothingBeforeATapBlockAndFadesOverOneBlockWhenStopped)
{
    Rig rig;
    giveLoop (rig.looper, 4096, 0.5f, 0);
    rig.masterTapFrom = 1024; // the tap hasn't told it where the device stands yet
    rig.step();
    EXPECT_EQ (rig.played[0][100], 0.0f);
    rig.step();
    EXPECT_EQ (rig.played[0][100], 0.0f);
    rig.step(); // the first tap block
    EXPECT_EQ (rig.played[0][100], 0.0f);
    rig.step();
    EXPECT_FLOAT_EQ (rig.played[1][300], 0.45f);

    rig.looper.togglePlay();
    EXPECT_EQ (rig.looper.state, Looper::stopped);
    rig.step();
    EXPECT_FLOAT_EQ (rig.played[0][0], 0.45f);
    EXPECT_NEAR (rig.played[0][511], 0.45f / 512.0f, 1e-6) << "down to 0 over the block";
    rig.step();
    EXPECT_EQ (rig.played[0][0], 0.0f);
    EXPECT_EQ (rig.played[0][511], 0.0f);

    // A cleared loop fades out too: its buffer waits for the fade before it goes.
    rig.looper.togglePlay();
    rig.step();
    EXPECT_EQ (rig.played[0][0], 0.0f) << "back from silence by a ramp";
    EXPECT_FLOAT_EQ (rig.played[0][256], 0.225f);
    rig.step();
    rig.looper.clear();
    EXPECT_EQ (rig.looper.loop, nullptr);
    rig.step();
    EXPECT_FLOAT_EQ (rig.played[0][0], 0.45f);
    rig.tick();
    rig.step();
    EXPECT_EQ (rig.played[0][0], 0.0f);
    EXPECT_EQ (rig.looper.lastPlayed.load(), nullptr);
}

TEST (LooperTakes, ALateFirstTakeSetsTheLoopByWhereItReallyBegan)
{
    Rig rig;
    rig.deck = [] (juce::int64 p, int ch) { return (float) (p % 977) * 0.001f * (ch == 0 ? 1.0f : -1.0f); };
    constexpr int L = 4000;
    ASSERT_TRUE (rig.looper.record (1000, L, 0, L / 44100.0));
    rig.position = 5120; // the device was past the start before the take went live
    ASSERT_TRUE (rig.runUntil ([&] { return rig.looper.state == Looper::playing; }));
    EXPECT_EQ (rig.looper.loopOrigin.load(), 5120 + L);
    for (int i = 0; i < L; ++i)
        ASSERT_FLOAT_EQ (rig.looper.loop->getSample (0, i), rig.deck (5120 + i, 0)) << i;
}

TEST (LooperTakes, ALateMicrophoneOrLayerIsTurnedIntoPlace)
{
    constexpr int L = 4096;
    constexpr juce::int64 delay = 300;
    // Signals that repeat with the loop, so a whole loop heard from any
    // point holds every phase once.
    const auto deck = [] (juce::int64 p, int ch) { return (float) (p % L) * 1.0e-4f * (ch == 0 ? 1.0f : 0.5f); };
    const auto mic = [] (juce::int64 p, int ch) { return (float) ((p * 7) % L) * 1.0e-5f * (ch == 0 ? 1.0f : -1.0f); };

    // Both: the microphone capture reaches the taps 1000 samples after its start.
    Rig rig;
    rig.looper.source = 2;
    rig.deck = deck;
    rig.mic = mic;
    const juce::int64 start = 2048;
    ASSERT_TRUE (rig.looper.record (start, L, delay, L / 44100.0));
    rig.micTapFrom = start + delay + 1000;
    ASSERT_TRUE (rig.runUntil ([&] { return rig.looper.state == Looper::playing; }));
    ASSERT_EQ (rig.looper.loopOrigin.load(), start + L);
    for (int i = 0; i < L; ++i)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_FLOAT_EQ (rig.looper.loop->getSample (ch, i), deck (start + i, ch) + mic (start + delay + i, ch)) << i;

    // A layer whose master capture begins 700 samples after the loop start.
    auto before = *rig.looper.loop;
    rig.looper.source = 0;
    rig.deck = [] (juce::int64 p, int) { return (float) ((p * 3) % L) * 2.0e-5f; };
    ASSERT_TRUE (rig.looper.overdub (0));
    const auto layerStart = rig.looper.masterCapture.current->start;
    rig.masterTapFrom = layerStart + 700;
    ASSERT_TRUE (rig.runUntil ([&] { return !rig.looper.overdubPending; }));
    for (int i = 0; i < L; ++i)
        ASSERT_NEAR (rig.looper.loop->getSample (0, i) - before.getSample (0, i), rig.deck (layerStart + i, 0), 2e-6) << i;
}

TEST (LooperTakes, ATakeTooLongToHoldArmsNothingAndKeepsTheLoop)
{
    Rig rig;
    giveLoop (rig.looper, 1000, 0.3f, 0);
    auto* loop = rig.looper.loop.get();
    for (const juce::int64 length : { Looper::longestTake() + 1, (juce::int64) 1 << 33 })
    {
        EXPECT_FALSE (rig.looper.record (0, length, 0, 1.0e6));
        EXPECT_EQ (rig.looper.state, Looper::playing);
        EXPECT_EQ (rig.looper.loop.get(), loop);
        EXPECT_EQ (rig.looper.playingLoop.load(), loop);
        EXPECT_FALSE (rig.looper.masterCapture.isArmed());
    }
    EXPECT_LE (Looper::longestTake(), (juce::int64) std::numeric_limits<std::int32_t>::max());
}

TEST (LooperProgress, FollowsTheTakeAndThenTheLoop)
{
    Rig rig;
    ASSERT_TRUE (rig.looper.record (1024, 2048, 0, 2048 / 44100.0));
    EXPECT_EQ (rig.looper.progress(), 0.0);
    rig.runTo (1024 + 512);
    rig.tick();
    EXPECT_EQ (rig.looper.state, Looper::recording);
    EXPECT_DOUBLE_EQ (rig.looper.progress(), 0.25);
    ASSERT_TRUE (rig.runUntil ([&] { return rig.looper.state == Looper::playing; }));
    rig.runTo (rig.looper.loopOrigin.load() + 1536);
    EXPECT_DOUBLE_EQ (rig.looper.progress(), 0.75);
    rig.looper.togglePlay();
    EXPECT_EQ (rig.looper.progress(), 0.0);
}
