// The groove engine as an extra source of a deck engine whose device callback
// the test drives, with the real-time guard watching every callback.

#include "sampler/engine/GrooveEngine.h"
#include "engine/EngineHarness.h"
#include "engine/RecordingWriter.h"
#include "sampler/Audio.h"
#include "sampler/engine/GrooveArranger.h"
#include "support/JackServer.h"

#include <cmath>

using namespace tunelark::sampler;
using Arrangement = GrooveEngine::Arrangement;

namespace
{
constexpr double rate = 44100;

// A one-lane loop whose audio is value (i) on the left and -value (i) on the right.
std::unique_ptr<Arrangement> loopOf (std::int64_t length, const std::function<float (int)>& value, int lanes = 1, double at = rate)
{
    auto arr = std::make_unique<Arrangement>();
    arr->length = length;
    // Defaults to the rig's rate. The engine stays silent for an arrangement made at another rate,
    // so a test on a real device passes the rate that device runs at.
    arr->sampleRate = at;
    arr->masterVolume = 1;
    arr->limiter = false;
    auto audio = std::make_shared<juce::AudioBuffer<float>> (2, (int) length);
    for (int i = 0; i < (int) length; ++i)
    {
        audio->setSample (0, i, value (i));
        audio->setSample (1, i, -value (i));
    }
    // The placement below holds a bare pointer to this audio, so the shared pointer kept in
    // buffers is what keeps the samples alive for as long as the arrangement exists.
    arr->buffers.push_back (audio);
    // With more than one lane, the loop sits on lane 0 and the others stay empty but present. That
    // lets a test tell a silent lane from one that isn't there.
    arr->lanes.resize ((size_t) lanes);
    for (auto& lane : arr->lanes)
        lane.gainLeft = lane.gainRight = 1;
    Arrangement::Placement p;
    p.length = length;
    p.audio = audio.get();
    arr->lanes[0].placements.push_back (p);
    return arr;
}

class GrooveRig : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        rig.engine.addSource (&groove);
        groove.masterVolume = 1;
        groove.limiterOn = false;
        // The groove as it reaches the master, before the speakers' limiter
        // and its delay: these tests are about the groove's own samples.
        rig.engine.setTap (0,
                           [this] (const juce::AudioBuffer<float>& block, juce::int64 position)
                           {
                               // Samples are stored by device position and not by block, so blocks
                               // of different sizes join up without gaps and out() can find one by
                               // position alone.
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < block.getNumSamples(); ++i)
                                       master[(size_t) ch][(size_t) ((position + i) & mask)] = block.getSample (ch, i);
                           });
    }
    // Both taps hold a lambda that captures this fixture, so they are cleared before the source is
    // removed and before the members they use are destroyed.
    void TearDown() override
    {
        rig.engine.setTap (0, {});
        rig.engine.setInputTap ({});
        rig.engine.removeSource (&groove);
        EngineTest::TearDown();
    }

    // Between callbacks this is the device position of the next block's first sample. A start of
    // now() + 300 therefore falls on sample 300 of the next run.
    juce::int64 now() const { return rig.engine.sampleCounter.load(); }

    // Playing is raised last, so a callback that sees it set also finds the arrangement and the
    // requested start in place.
    void play (std::unique_ptr<Arrangement> arr, juce::int64 start)
    {
        groove.setArrangement (arr);
        groove.startRequest = start;
        groove.playing = true;
    }

    // Device inputs 1 and 2 reach the engine as source 1.
    void listenToInputs()
    {
        rig.engine.setInputTap ([this] (const juce::AudioBuffer<float>& block, juce::int64 position)
                                { groove.pushInput (block, position, 1); });
    }

    // Fills the whole input buffers, so the level stays for all later callbacks until a test
    // writes something else.
    void setInput (float left, float right)
    {
        std::fill (rig.in[0].begin(), rig.in[0].end(), left);
        std::fill (rig.in[1].begin(), rig.in[1].end(), right);
    }

    // Sample i of the master in the last callback.
    float out (int channel, int i) const { return master[(size_t) channel][(size_t) ((rig.lastStart + i) & mask)]; }
    // Looks at n samples of both channels from the start of the last callback. Pass a smaller n
    // after a shorter block, or the rest is read from whatever the ring held before.
    float blockPeak (int n = 512) const
    {
        float peak = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                peak = std::max (peak, std::abs (out (ch, i)));
        return peak;
    }

    // The ring holds 65536 samples, about 1.5 s at 44.1 kHz, and older ones are overwritten. The
    // length must stay a power of two and match the vectors below, or the masking would no longer
    // wrap correctly.
    static constexpr juce::int64 mask = (1 << 16) - 1;
    std::array<std::vector<float>, 2> master{ std::vector<float> (1 << 16), std::vector<float> (1 << 16) };
    enginetest::OfflineEngine rig{ rate, 2, 2 };
    // Declared after rig because both callbacks reach into it: members are destroyed in reverse
    // order, so the groove goes first.
    GrooveEngine groove{ [this] { return (std::int64_t) rig.engine.chunkPosition.load(); },
                         [this] { return rig.engine.waitForCallbacks(); } };
};
} // namespace

// The loop's first sample belongs at index 300. Index 511 is then loop sample 211, which holds
// 0.212 and is negated on the right, and the next block must go on with sample 212, which holds
// 0.213.
TEST_F (GrooveRig, StartsOnTheRequestedSampleInsideABlock)
{
    rig.runFor (2048);
    play (loopOf (4096, [] (int i) { return 0.001f * (float) (i + 1); }), now() + 300);
    rig.run (512);
    EXPECT_EQ (out (0, 299), 0.0f);
    EXPECT_FLOAT_EQ (out (0, 300), 0.001f);
    EXPECT_FLOAT_EQ (out (0, 301), 0.002f);
    EXPECT_FLOAT_EQ (out (1, 511), -0.212f);
    rig.run (512);
    EXPECT_FLOAT_EQ (out (0, 0), 0.213f);
    EXPECT_EQ (groove.publishedLength.load(), 4096);
}

TEST_F (GrooveRig, AShorterLoopGoesOnFromTheSameShareOfIt)
{
    // Both loops climb from 0 towards 0.5 over their own length, so the value heard tells the
    // share of the loop reached, whichever loop is playing.
    const auto ramp = [] (std::int64_t length) { return [length] (int i) { return 0.5f * (float) i / (float) length; }; };
    play (loopOf (8192, ramp (8192)), now());
    rig.runFor (4096); // the middle of the 16 "bars"
    // The published phase is that of the last block's start. Eight blocks of 512 make 4096 samples
    // and the last of them began at 3584, hence 3584 / 8192 = 0.4375, although playback has
    // already reached the middle.
    EXPECT_NEAR (groove.playPhase.load(), 3584.0 / 8192.0, 1e-9);

    auto shorter = loopOf (4096, ramp (4096));
    groove.setArrangement (shorter);
    // Half of 8192 carries over as half of 4096, so the first sample is number 2048 of the new
    // loop, with the value 0.25. Keeping the absolute position 4096 would have landed on the
    // loop's start instead.
    rig.run (512);
    EXPECT_FLOAT_EQ (out (0, 0), ramp (4096) (2048)) << "the middle of the 8 bars";
    EXPECT_NEAR (groove.playPhase.load(), 0.5, 1e-9);
}

// Nothing is playing at first, so lane 2 is heard with no arrangement behind it. Once a loop
// plays, its lanes decide which lane numbers exist.
TEST_F (GrooveRig, MonitorsInputWhileStoppedAndOnlyOnALaneThatExists)
{
    listenToInputs();
    setInput (0.2f, -0.1f);
    groove.masterVolume = 0.5f;
    groove.limiterOn = true;
    groove.monitorSource = 1;
    groove.monitorStereo = true;
    groove.monitorLane = 2;
    groove.laneGainLeft[2] = 0.5f;
    rig.runFor (2048);
    // Left goes through the lane gain and the master volume, 0.2 * 0.5 * 0.5 = 0.05. Right has no
    // lane gain set here and gets the master alone, -0.1 * 0.5 = -0.05.
    EXPECT_FLOAT_EQ (out (0, 100), 0.2f * 0.5f * 0.5f);
    EXPECT_FLOAT_EQ (out (1, 100), -0.1f * 0.5f);
    // The lane meter reads after the lane gain but before the master volume: 0.2 * 0.5 on the left
    // and 0.1 on the right both give 0.1. The master meter reads after both, at 0.05.
    EXPECT_NEAR (groove.laneMeters[2].load(), 0.1f, 1e-6);
    EXPECT_EQ (groove.laneMeters[0].load(), 0.0f);
    EXPECT_NEAR (groove.masterMeter.load(), 0.05f, 1e-6);

    groove.monitorStereo = false;
    rig.runFor (1024);
    // Mono is the mean of the two inputs and not their plain sum: (0.2 - 0.1) / 2 = 0.05, then
    // lane gain and master volume bring it to 0.0125.
    EXPECT_FLOAT_EQ (out (0, 100), 0.05f * 0.5f * 0.5f) << "summed to mono";

    // Input from the other source is not heard.
    groove.monitorSource = 0;
    rig.runFor (1024);
    EXPECT_EQ (blockPeak(), 0.0f);

    // Playing two silent lanes: lane 1 hears the input, lane 3 isn't there.
    groove.monitorSource = 1;
    groove.monitorLane = 1;
    auto two = loopOf (
        4096, [] (int) { return 0.0f; }, 2);
    play (std::move (two), now());
    rig.runFor (1024);
    // Lane 1 has a gain of 1 in the arrangement, so only the master volume scales the mono mean:
    // 0.05 * 0.5 = 0.025.
    EXPECT_FLOAT_EQ (out (0, 100), 0.05f * 0.5f);
    groove.monitorLane = 3;
    rig.runFor (1024);
    EXPECT_EQ (blockPeak(), 0.0f);
}

TEST_F (GrooveRig, XyTailsOutliveTheTouchAndATouchBeforeTheyEndFadesThemOut)
{
    listenToInputs();
    groove.monitorSource = 1;
    groove.monitorLane = 0;
    groove.xyY = 1.0f;
    // Leaves the groove with tails ringing and the touch just lifted. The input has been zero for
    // 4096 samples by then, so what sounds afterwards comes from the effects. The lowered flag is
    // first seen by the callback that follows.
    const auto burstThenRelease = [&]
    {
        groove.xyActive = true;
        juce::Random random (3);
        for (size_t i = 0; i < 512; ++i)
            rig.in[0][i] = rig.in[1][i] = 0.5f * (random.nextFloat() - 0.5f);
        rig.run (512);
        setInput (0, 0);
        rig.runFor (4096);
        groove.xyActive = false;
    };

    burstThenRelease();
    const auto released = now();
    rig.run (512);
    EXPECT_TRUE (groove.tailsActive.load());
    EXPECT_GT (blockPeak(), 1e-4f) << "the echo and reverb go on";
    // Moves to the end of each block that still reaches 0.00001. The loop also stops after 60 s of
    // device time, so tails that never end fail the test instead of hanging it.
    juce::int64 lastSound = now();
    while (groove.tailsActive.load() && now() - released < 60 * (juce::int64) rate)
    {
        rig.run (512);
        if (blockPeak() >= 0.00001f)
            lastSound = now();
    }
    EXPECT_FALSE (groove.tailsActive.load());
    // Both positions are block ends, so their distance is a multiple of 512. 43 blocks are 22016
    // samples, just short of the 22050 in half a second. The two checks together accept 44 or 45
    // blocks, 22528 or 23040 samples.
    EXPECT_GT (now() - lastSound, (juce::int64) (0.5 * rate)) << "more than half a second of quiet first";
    EXPECT_LT (now() - lastSound, (juce::int64) (0.5 * rate) + 1024);
    rig.run (512);
    EXPECT_EQ (blockPeak(), 0.0f);

    // Touched again while the tails sound: they fade out within one block.
    burstThenRelease();
    rig.runFor (4410);
    ASSERT_TRUE (groove.tailsActive.load());
    EXPECT_GT (blockPeak(), 1e-4f);
    // The input is silent, so the new touch adds no sound of its own. What is heard in this block
    // is the old tail, and it must go from sounding at sample 0 to exact zero at sample 511.
    groove.xyActive = true;
    rig.run (512);
    EXPECT_GT (std::abs (out (0, 0)) + std::abs (out (1, 0)), 0.0f);
    EXPECT_EQ (out (0, 511), 0.0f);
    rig.run (512);
    EXPECT_EQ (blockPeak(), 0.0f) << "the old tails are gone";
    groove.xyActive = false;
}

// The first block has the set volume from the start, 0.5 * 0.85 = 0.425, with no ramp up to it.
// Later changes are spread over one block.
TEST_F (GrooveRig, MasterVolumeRampsAcrossOneBlock)
{
    groove.masterVolume = 0.85f;
    play (loopOf (8192, [] (int) { return 0.5f; }), now());
    rig.run (512);
    EXPECT_FLOAT_EQ (out (0, 200), 0.425f);
    groove.masterVolume = 0.5f;
    rig.run (512);
    EXPECT_FLOAT_EQ (out (0, 0), 0.425f);
    // The gain at sample i is 0.85 - i * 0.35 / 512. At 256 that is 0.675, giving 0.3375. At 511
    // it is still slightly above 0.5, and the target is reached on the next block's first sample,
    // so the join has no step.
    EXPECT_NEAR (out (0, 256), 0.5f * (0.85f - 256 * 0.35f / 512), 1e-6);
    EXPECT_NEAR (out (0, 511), 0.5f * (0.85f - 511 * 0.35f / 512), 1e-6);
    rig.run (512);
    EXPECT_FLOAT_EQ (out (0, 0), 0.25f);
    EXPECT_FLOAT_EQ (out (1, 511), -0.25f);
}

TEST_F (GrooveRig, LimiterHoldsAFullScaleSineUnderMinusOneDecibel)
{
    groove.limiterOn = true;
    // One second holds 441 whole cycles, so the loop repeats without a jump that could trip the
    // limiter. A cycle is 100 samples, so sample 25 is a true full-scale peak.
    play (loopOf (44100, [] (int i) { return (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / rate); }), now());
    float peak = 0, lowestGain = 1;
    // 172 blocks are 88064 samples, nearly two passes, so the loop's seam is covered too.
    for (int b = 0; b < 172; ++b)
    {
        rig.run (512);
        peak = std::max (peak, blockPeak());
        lowestGain = std::min (lowestGain, groove.limiterGain.load());
    }
    // 0.8912509 is -1 dB as a gain. The lower bound on the peak catches a limiter that turns down
    // too far, and the gain check shows that it was the limiter at work.
    EXPECT_LE (peak, 0.8912509f);
    EXPECT_GT (peak, 0.89f);
    EXPECT_LT (lowestGain, 0.9f);
}

TEST_F (GrooveRig, AnArrangementForAnotherRateIsSilent)
{
    play (loopOf (
              4096, [] (int) { return 0.5f; }, 1, 48000),
          now());
    rig.runFor (2048);
    EXPECT_EQ (blockPeak(), 0.0f);
    EXPECT_EQ (groove.publishedLength.load(), 0);
}

TEST_F (GrooveRig, TakeRecordsPassesOverTheLoopShiftedByTheLatency)
{
    listenToInputs();
    // Each input sample says where on the device timeline it arrived.
    const auto feed = [&] (int n)
    {
        const auto p = now();
        for (int i = 0; i < n; ++i)
        {
            const float v = 1e-6f * (float) ((p + i) % 200000);
            rig.in[0][(size_t) i] = v;
            rig.in[1][(size_t) i] = -v;
        }
        rig.run (n);
    };
    constexpr int barSamples = 1000;
    auto take = std::make_unique<GrooveTake>();
    // The loop is four bars and the take keeps the first two of each pass, one pass after another.
    // With the latency, pass 1 begins with the sample that arrived at start + 4000 + 480, and it
    // goes to buffer index 2000.
    take->start = now() + 700;
    take->passLength = 4 * barSamples;
    take->latency = 480;
    take->passSamples = 2 * barSamples;
    take->passes = 4;
    take->source = 1;
    take->stereo = true;
    take->buffer.setSize (2, 4 * 2 * barSamples);
    take->buffer.clear();
    const auto start = take->start;
    groove.setTake (std::move (take));

    feed (512);
    EXPECT_EQ (groove.collectTake(), nullptr) << "still recording";
    // The last wanted sample arrives 700 + 3 * 4000 + 2000 + 480 = 15180 samples after the take
    // was made, about 30 blocks. The limit of 100 only keeps a take that never completes from
    // looping forever.
    for (int guard = 0; guard < 100; ++guard)
    {
        if (groove.takeSlot.owned->isComplete())
            break;
        feed (512);
    }
    const auto done = groove.collectTake();
    ASSERT_NE (done, nullptr);
    // Collecting also takes the pointer away from the audio side, so no later callback writes into
    // the buffer the test is about to read.
    EXPECT_EQ (groove.takeSlot.active.load(), nullptr);
    int wrong = 0;
    for (int pass = 0; pass < 4; ++pass)
        for (int off = 0; off < 2 * barSamples; ++off)
        {
            const auto device = start + pass * 4 * barSamples + off + 480;
            // Repeats the arithmetic of feed to the letter, since the comparison below is exact.
            // Misses are counted so that a wrong shift gives one failure and not thousands.
            const float expected = 1e-6f * (float) (device % 200000);
            const int at = pass * 2 * barSamples + off;
            wrong += done->buffer.getSample (0, at) != expected || done->buffer.getSample (1, at) != -expected;
        }
    EXPECT_EQ (wrong, 0);

    // Stopped early: complete within one block of lowering stopAt.
    auto early = std::make_unique<GrooveTake>();
    early->start = now();
    early->passLength = 40000;
    early->passSamples = 40000;
    early->passes = 4;
    early->source = 1;
    early->stereo = true;
    early->buffer.setSize (2, 160000);
    // setSize alone doesn't promise zeros, and the check for silence after the stop depends on
    // them.
    early->buffer.clear();
    groove.setTake (std::move (early));
    feed (512);
    feed (512);
    EXPECT_FALSE (groove.takeSlot.owned->isComplete());
    // Two blocks are in, so the stop lies 1024 samples after the start. The next block notices it
    // and completes the take: sample 1000 was recorded, while 1100 keeps the zero from the clear.
    groove.takeSlot.owned->stopAt = now();
    feed (512);
    EXPECT_TRUE (groove.takeSlot.owned->isComplete());
    const auto stopped = groove.collectTake();
    ASSERT_NE (stopped, nullptr);
    EXPECT_EQ (stopped->buffer.getSample (0, 1100), 0.0f) << "nothing after the stop";
    EXPECT_NE (stopped->buffer.getSample (0, 1000), 0.0f);
}

TEST_F (GrooveRig, NothingOnTheAudioThreadAllocatesOrLocksWhileEverythingChanges)
{
    // Only the guard's verdict in TearDown matters here: swaps, takes, monitoring,
    // the XY and a recording writer, all at once.
    listenToInputs();
    setInput (0.1f, 0.1f);
    groove.monitorSource = 1;
    groove.monitorLane = 0;
    groove.xyActive = true;
    groove.xyY = 0.7f;
    groove.xyX = 0.2f;
    groove.limiterOn = true;

    juce::TimeSliceThread thread ("Tunelark test recorder");
    thread.startThread();
    const auto file = temp.file ("groove.wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    // setRecorder hands back the recorder it replaces, which is none here. It is set before the
    // first callback so that the file covers all of them, as the count at the end requires.
    EXPECT_EQ (groove.setRecorder (std::make_unique<RecordingWriter> (std::move (writer), thread, 1 << 16)), nullptr);

    play (loopOf (
              3000, [] (int i) { return 0.3f * (float) std::sin (i * 0.01); }, 3),
          now());
    for (int round = 0; round < 40; ++round)
    {
        // Every fourth round swaps in a loop of another length and lane count, for example 3040
        // samples and 5 lanes in round 4, so lanes appear and vanish while the monitor and the XY
        // are running.
        if (round % 4 == 0)
        {
            auto next = loopOf (
                3000 + round * 10, [] (int) { return 0.2f; }, 1 + round % 5);
            groove.setArrangement (next);
        }
        // A take needs 100 + 2000 + 1000 = 3100 samples to finish, but the next one comes after at
        // most 1324. Takes are therefore replaced while still recording, which is the harder case
        // for the audio side.
        if (round % 3 == 0)
        {
            auto take = std::make_unique<GrooveTake>();
            take->start = now() + 100;
            take->passLength = 2000;
            take->passSamples = 1000;
            take->passes = 2;
            take->source = 1;
            take->buffer.setSize (2, 2000);
            groove.setTake (std::move (take));
        }
        groove.collectTake();
        // The last ten rounds run with the touch lifted, so the effect tails get their turn under
        // the guard as well.
        groove.xyActive = round < 30;
        rig.run (round % 2 == 0 ? 512 : 300);
    }
    auto last = groove.setRecorder (nullptr);
    ASSERT_NE (last, nullptr);
    // The writer goes before the thread it was given is stopped, and before the file is read back.
    last.reset();
    thread.stopThread (2000);
    // Even rounds ran 512 samples and odd ones 300, so the file must hold 16240: no callback was
    // left out or cut short.
    EXPECT_EQ (decodeAudio (file, 0, 1e9, 60).buffer.getNumSamples(), 20 * 512 + 20 * 300);
}

TEST (GrooveEngine, WhatAStuckCallbackMayHoldIsFreedOnlyOnceItLetsGo)
{
    bool callbacksDone = false;
    // The second function stands for waiting until running callbacks are over. While it returns
    // false, replaced objects must be kept and not freed.
    GrooveEngine groove ({}, [&] { return callbacksDone; });
    groove.prepareToPlay (512, rate);

    auto first = loopOf (1000, [] (int) { return 0.1f; });
    // Watches the audio without keeping it alive, so it expires exactly when the last owner is
    // gone.
    const std::weak_ptr<juce::AudioBuffer<float>> firstAudio = first->buffers[0];
    groove.setArrangement (first);
    auto second = loopOf (1000, [] (int) { return 0.2f; });
    groove.setArrangement (second);
    EXPECT_FALSE (firstAudio.expired()) << "a callback may still read the first arrangement";
    EXPECT_EQ (groove.retiredCount(), 1);

    auto take = std::make_unique<GrooveTake>();
    const GrooveTake* firstTake = take.get();
    groove.setTake (std::move (take));
    groove.setTake (nullptr);
    EXPECT_EQ (groove.retiredCount(), 2);
    (void) firstTake;

    // From here waiting succeeds. The next swap frees the two retired objects and also the second
    // arrangement it replaces, so the count is back at 0.
    callbacksDone = true;
    auto third = loopOf (1000, [] (int) { return 0.3f; });
    groove.setArrangement (third);
    EXPECT_TRUE (firstAudio.expired());
    EXPECT_EQ (groove.retiredCount(), 0);
}

TEST (GrooveEngine, RendersAGrooveOfflineAsTheFileSays)
{
    // Two phrases on two lanes, through the builder, the renderer and the WAV writer.
    Audio tone, noise;
    tone.buffer.setSize (2, 88200);
    noise.buffer.setSize (2, 88200);
    juce::Random random (9);
    for (int i = 0; i < 88200; ++i)
    {
        const float v = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / rate);
        tone.buffer.setSample (0, i, v), tone.buffer.setSample (1, i, v);
        const float w = 0.25f * (random.nextFloat() * 2 - 1);
        noise.buffer.setSample (0, i, w), noise.buffer.setSample (1, i, w);
    }
    Groove groove;
    // Two bars of four beats at 120 BPM last 4 s, 176400 samples. The tone fills the first bar and
    // the noise the second, so each half can be measured by itself.
    groove.bars = 2;
    groove.phrases = { Phrase{ "a", "A", "a.wav", 120, 1, 1.0, {} }, Phrase{ "b", "B", "b.wav", 120, 1, 1.0, {} } };
    groove.tracks[0].clips.push_back (Clip{ "a", 0, 1 });
    groove.tracks[1].clips.push_back (Clip{ "b", 1, 1 });
    PhraseCache cache;
    std::unique_ptr<Arrangement> arr;
    buildArrangement (cache, arr, groove, rate, [&] (const Phrase& p) { return p.id == "a" ? &tone : &noise; }, { -1, false, false });
    ASSERT_NE (arr, nullptr);
    const auto length = arr->length;
    EXPECT_EQ (length, 176400);
    const auto rendered = GrooveEngine::renderOffline (std::move (arr), length);
    ASSERT_EQ (rendered.getNumSamples(), 176400);
    // The groove's levels are left at their defaults, which bring the tone's 0.5 to 0.34. The
    // noise is random and may miss its full 0.25, so it only gets an upper bound of 0.17.
    const float expectedPeak = 0.5f * 0.8f * 0.85f;
    EXPECT_NEAR (rendered.getMagnitude (0, 0, 88200), expectedPeak, 1e-3);
    EXPECT_LE (rendered.getMagnitude (0, 88200, 88200), 0.25f * 0.8f * 0.85f + 1e-6f);

    if (testsupport::haveProgram ("sox"))
    {
        testsupport::TempFolder temp;
        const auto file = temp.file ("groove.wav");
        ASSERT_TRUE (writeWav (file, rendered, rate));
        juce::String samples, stats;
        testsupport::runProgram ({ "soxi", "-s", file.getFullPathName() }, &samples);
        EXPECT_EQ (samples.trim(), "176400");
        testsupport::runProgram ({ "sox", file.getFullPathName(), "-n", "stats" }, &stats);
        // Takes the first number after the label. A peak of 0.34 is about -9.37 dB.
        const auto line = stats.fromFirstOccurrenceOf ("Pk lev dB", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
        EXPECT_NEAR (line.getDoubleValue(), 20 * std::log10 (expectedPeak), 0.02) << stats;
    }

    // A length of zero still gives a buffer with two channels and one silent sample, so a caller
    // never gets an empty one.
    const auto empty = GrooveEngine::renderOffline (std::make_unique<Arrangement>(), 0);
    EXPECT_EQ (empty.getNumChannels(), 2);
    EXPECT_EQ (empty.getNumSamples(), 1);
    EXPECT_EQ (empty.getSample (0, 0), 0.0f);
}

TEST (GrooveEngineDevice, StartsOnItsDevicePositionOnARealDevice)
{
    if (!testsupport::haveProgram ("jackd"))
        GTEST_SKIP() << "needs jackd (tools/setup installs it)";
    const testsupport::ScopedDataFolder data;
    const testsupport::ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();
    // Must be written before the engine is constructed below, which is expected to come up with
    // JACK as its device.
    ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder(), 512));

    DeckEngine engine;
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (engine.deviceManager.getCurrentAudioDevice()->getTypeName(), "JACK");
    GrooveEngine groove ([&] { return (std::int64_t) engine.chunkPosition.load(); }, [&] { return engine.waitForCallbacks(); });
    groove.masterVolume = 1;
    groove.limiterOn = false;
    engine.addSource (&groove);
    ASSERT_EQ (groove.sampleRate.load(), engine.sampleRate.load());

    // Atomic because the tap writes it on the audio thread while the test polls it. -1 means
    // nothing heard yet, and the tap leaves the value alone once it is set.
    std::atomic<juce::int64> firstSound{ -1 };
    engine.setTap (0,
                   [&] (const juce::AudioBuffer<float>& bus, juce::int64 position)
                   {
                       if (firstSound.load() >= 0)
                           return;
                       for (int i = 0; i < bus.getNumSamples(); ++i)
                           if (bus.getSample (0, i) != 0.0f)
                           {
                               firstSound = position + i;
                               return;
                           }
                   });
    auto arr = loopOf (
        44100, [] (int) { return 0.5f; }, 1, engine.sampleRate.load());
    groove.setArrangement (arr);
    // Two blocks ahead, which leaves time to set the start and raise playing before the device
    // gets there.
    const auto start = engine.sampleCounter.load() + 1024;
    groove.startRequest = start;
    groove.playing = true;
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return firstSound.load() >= 0; }, 10000));
    EXPECT_EQ (firstSound.load(), start);
    // The tap refers to firstSound and the engine to the groove, both locals that are destroyed
    // before the engine, so both links are cut first.
    engine.setTap (0, {});
    engine.removeSource (&groove);
}

TEST (GrooveEngine, AMonoInputRecordsOnBothSidesAndARateMoveIsFlagged)
{
    GrooveEngine groove ({}, {});
    groove.prepareToPlay (512, rate);
    // The first prepare may have raised the flag, so it is cleared to look at the next two alone.
    // A move of 0.4 Hz doesn't count as a change, while 44100.4 to 48000 does.
    groove.rateChanged = false;
    groove.prepareToPlay (512, rate + 0.4);
    EXPECT_FALSE (groove.rateChanged.exchange (false));
    groove.prepareToPlay (512, 48000);
    EXPECT_TRUE (groove.rateChanged.exchange (false));

    auto take = std::make_unique<GrooveTake>();
    take->start = 1000;
    take->passLength = 100;
    take->passSamples = 100;
    take->latency = 480;
    take->stereo = true;
    take->buffer.setSize (2, 100);
    take->buffer.clear();
    groove.setTake (std::move (take));
    juce::AudioBuffer<float> mono (1, 64);
    for (int i = 0; i < 64; ++i)
        mono.setSample (0, i, 0.01f * (float) (i + 1));
    groove.pushInput (mono, 1000 + 480 - 10, 1); // the other source: ignored
    EXPECT_EQ (groove.takeSlot.owned->progress.load(), 1000);
    // The block begins at 1470, ten samples before start + latency = 1480. Its sample 10, worth
    // 0.11, becomes take sample 0, and its last, number 63, becomes sample 53.
    groove.pushInput (mono, 1000 + 480 - 10, 0);
    const auto& buffer = groove.takeSlot.owned->buffer;
    EXPECT_EQ (buffer.getSample (0, 0), 0.11f) << "the sample that arrived at start + latency";
    EXPECT_EQ (buffer.getSample (1, 0), 0.11f);
    EXPECT_EQ (buffer.getSample (1, 53), 0.64f);
    // Progress is kept on the take's timeline with the latency taken off: 1480 - 10 - 480 + 64 =
    // 1054. After the ignored block it still stood at the start, 1000.
    EXPECT_EQ (groove.takeSlot.owned->progress.load(), 1000 - 10 + 64);
}
