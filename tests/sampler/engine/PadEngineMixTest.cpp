// The pad engine's voices through their envelope and filter, the pooled pad
// racks, the XY effect on a bus, side-chain ducking and the limiter, on the
// engine's own callback at 48 kHz.

#include "sampler/engine/PadEngineRig.h"

using namespace padtest;
using tunelark::sampler::FxRack;
using tunelark::sampler::StepLock;

namespace
{
// Sends generated samples through the pad engine's callback and checks levels in the recorded
// output. A test hands over its mix, samples and triggers first and then runs callbacks, since the
// engine takes changes up at its next block. Expected values come from sample counts at 48 kHz or
// from decibel ratios. Where two cases are compared, each has its own Driver, so that no filter,
// echo or ducking state passes between them.
constexpr double rate = 48000;

double rms (const std::vector<float>& audio, int from, int to)
{
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += (double) audio[(size_t) i] * audio[(size_t) i];
    // Needs `to` above `from`, as the mean divides by their difference.
    return std::sqrt (sum / (to - from));
}

// Covers `from` up to but not including `to`; an empty range gives 0.
float peakOf (const std::vector<float>& audio, int from, int to)
{
    float m = 0;
    for (int i = from; i < to; ++i)
        m = std::max (m, std::abs (audio[(size_t) i]));
    return m;
}

class PadMix : public GuardedTest
{
protected:
    Driver d{ rate };
    // The test's own copy; edits reach the engine only through setMix.
    PadEngine::MixSnapshot mix = plainMix();
};
} // namespace

TEST_F (PadMix, AStepsFilterLockHighOrLowPassesAPadWithoutFilter)
{
    struct Case
    {
        int lock;
        double hz, gain, tolerance;
    };
    const double high = 20 * std::pow (1000.0, 0.35), low = 20 * std::pow (1000.0, 0.65); // about 224 and 1780 Hz
    // Each lock is tried at its corner, a decade into the stop band and a decade into the pass
    // band: lock 50 at about 224, 22 and 2240 Hz.
    const Case cases[] = {
        { 50, high, 0.6, 0.03 },       { 50, high / 10, 0.0, 0.02 }, { 50, high * 10, 1.0, 0.03 },
        { -50, low, 0.6, 0.03 },       { -50, low * 10, 0.0, 0.02 }, { -50, low / 10, 1.0, 0.03 },
    };
    for (const auto& c : cases)
    {
        Driver run{ rate };
        run.engine->setSample (0, sampleOf ((int) rate * 2, [&] (int i) { return 0.5f * (float) std::sin (2 * juce::MathConstants<double>::pi * c.hz * i / rate); }));
        StepLock lock;
        lock.filter = c.lock;
        run.engine->stepVelocity[0] = 127;
        // One hit is heard: 16 steps of 6000 samples make 96000, and the 72000 recorded end before
        // the pattern comes round.
        run.engine->setStep (0, 0, 0, lock);
        run.engine->startRequest = 0;
        run.engine->playing = true;
        const auto audio = run.runFor ((int) (1.5 * rate));
        // A sine of amplitude 0.5 has an rms of about 0.354, so the quotient is the filter's gain.
        // The first half second is left out so that the onset doesn't count.
        EXPECT_NEAR (rms (audio, (int) (0.5 * rate), (int) (1.5 * rate)) / (0.5 / std::sqrt (2.0)), c.gain, c.tolerance)
            << "lock " << c.lock << " at " << c.hz << " Hz";
    }
}

TEST_F (PadMix, EnvelopeEdges)
{
    // Attack 0 is at full level on the first sample; sustain 0 ends the voice when its decay runs out.
    mix.pads[0].attack = 0;
    mix.pads[0].sustain = 0;
    // 0.01 s is 480 samples, so sample 400 still sounds and those from 490 on must be exactly
    // zero.
    mix.pads[0].decay = 0.01;
    // A Gate pad with release 0 is silent 0.002 s after its release.
    mix.pads[1].release = 0;
    d.engine->setMix (mix);
    d.engine->setSample (0, level (0.5f));
    d.engine->setSample (1, level (0.25f, 96000, 1));
    d.engine->trigger (0, 1.0f, 0.0);
    auto audio = d.runFor (1024);
    EXPECT_EQ (audio[0], 0.5f);
    EXPECT_GT (audio[400], 0.0f);
    EXPECT_EQ (peakOf (audio, 490, 1024), 0.0f);
    // The voice must be given back, not merely be silent.
    EXPECT_EQ (d.voicesOf (0), 0);

    d.engine->trigger (1, 1.0f, 0.0);
    audio = d.runFor (1024);
    EXPECT_EQ (audio[1000], 0.25f);
    d.engine->release (1);
    audio = d.runFor (512);
    // 0.002 s is 96 samples: sample 90 is still in the fade, sample 96 is past it.
    EXPECT_GT (audio[90], 0.0f);
    EXPECT_EQ (peakOf (audio, (int) (0.002 * rate), 512), 0.0f);
    EXPECT_EQ (d.voicesOf (1), 0);
}

TEST_F (PadMix, ARackSlotSwitchedOffResetsOnlyItsOwnUnit)
{
    auto& p = mix.pads[0];
    p.fxRack.slots[FxRack::echoSlot] = { true, 0.8 };
    p.fxRack.slots[FxRack::reverbSlot] = { true, 0.5 };
    p.rack = 0;
    // The pad names rack 0 and rack 0 names the pad; the two entries are set to agree.
    mix.rackOwner[0] = 0;
    Driver toggled{ rate };
    for (auto* run : { &d, &toggled })
    {
        run->engine->setMix (mix);
        run->engine->setSample (0, impulse (0.5f));
        run->engine->trigger (0, 1.0f, 0.0);
    }
    auto kept = d.runFor (9024);
    auto other = toggled.runFor (9024);
    auto echoOff = mix;
    echoOff.pads[0].fxRack.slots[FxRack::echoSlot].on = false;
    toggled.engine->setMix (echoOff);
    // This callback has to come between the two setMix calls: a callback takes the newest
    // snapshot, so without it the echo would never be seen switched off.
    kept = d.runFor (64);
    other = toggled.runFor (64);
    toggled.engine->setMix (mix);
    // 9024 + 64 = 9088 samples have passed, which leaves 18000 - 9088 = 8912 until the echo's
    // repeat.
    kept = d.runFor (10000);
    other = toggled.runFor (10000);

    // The echo's delay at 120 BPM is 18000 samples, 8912 into this stretch.
    EXPECT_EQ (std::vector<float> (kept.begin(), kept.begin() + 8900), std::vector<float> (other.begin(), other.begin() + 8900))
        << "the reverb's tail goes on as it was";
    // Two silent outputs would be equal too, so the tail must also be there.
    EXPECT_GT (peakOf (other, 3000, 8900), 1e-4f);
    float difference = 0;
    for (int i = 8900; i < 9100; ++i)
        difference = std::max (difference, std::abs (kept[(size_t) i] - other[(size_t) i]));
    EXPECT_GT (difference, 0.05f) << "the switched-off echo forgot its repeat";
}

TEST_F (PadMix, TheXyBusKeepsRunningWhileEngagedThoughSilent)
{
    mix.pads[0].bus = 2;
    d.engine->setMix (mix);
    d.engine->xyBus = 2;
    d.engine->xyY = 1.0f;
    d.engine->xyActive = true;
    // The sample's 4000 frames end after about 0.08 s; what sounds later comes from the effect.
    d.engine->setSample (0, impulse (0.5f));
    d.engine->trigger (0, 1.0f, 0.0);
    const auto audio = d.runFor ((int) (6 * rate));
    EXPECT_GT (peakOf (audio, (int) (5.5 * rate), (int) (6 * rate)), 0.0f) << "the XY's tail on bus 2 past 5 s of silence";
}

TEST_F (PadMix, ADuckFromAPadTakesTheRatioOfItsLevelAboveTheThreshold)
{
    for (bool sourcePlays : { false, true })
    {
        Driver run{ rate };
        auto m = mix;
        m.pads[0].bus = 0;
        m.pads[1].bus = 1;
        // Hard left and hard right keep the buses apart, so the right channel holds the ducked pad
        // alone.
        m.buses[0].pan = -1;
        m.buses[1].pan = 1;
        m.buses[1].duck.fromKind = 2;
        m.buses[1].duck.fromIndex = 0;
        run.engine->setMix (m);
        run.engine->setSample (0, level (0.25118864f));
        run.engine->setSample (1, level (0.5f));
        if (sourcePlays)
            run.engine->trigger (0, 1.0f, 0.0);
        run.engine->trigger (1, 1.0f, 0.0);
        const auto right = run.runFor ((int) (0.5 * rate), 512, 1);
        // With the source playing this is 0.5 * 10^(-9/20), about 0.177.
        const float expected = sourcePlays ? 0.5f * (float) std::pow (10.0, -9.0 / 20.0) : 0.5f;
        EXPECT_NEAR (right.back(), expected, 1e-4) << (sourcePlays ? "-12 dB source" : "silent source");
        EXPECT_NEAR (run.engine->duckReductionDb[1].load(), sourcePlays ? -9.0f : 0.0f, 0.01);
        EXPECT_NEAR (run.engine->duckLevelDb[1].load(), sourcePlays ? -12.0f : -100.0f, 0.01);
        // The buffer still holds the last callback, 24000 - 46 * 512 = 448 samples long, so frame
        // 100 lies near the end of the run.
        EXPECT_NEAR (run.buffer.getSample (0, 100), sourcePlays ? 0.25118864f : 0.0f, 1e-6) << "bus 0 is not ducked";
    }
}

TEST_F (PadMix, TheLimiterKeepsEverySampleUnderMinusOneDecibel)
{
    // The default snapshot replaces the plain one set by the Driver and so turns the limiter back
    // on.
    d.engine->setMix (PadEngine::MixSnapshot{});
    juce::Random random (7);
    for (int slot = 0; slot < 8; ++slot)
    {
        // Eight noises of up to 0.9 can add up to 7.2, far over the ceiling, and 48000 frames last
        // for all 100 blocks of 480.
        d.engine->setSample (slot, sampleOf ((int) rate, [&] (int) { return random.nextFloat() * 1.8f - 0.9f; }, 0, rate, 2));
        d.engine->trigger (slot, 1.0f, 0.0);
    }
    float loudest = 0;
    for (int block = 0; block < 100; ++block)
    {
        d.run (480);
        for (int ch = 0; ch < 2; ++ch)
            loudest = std::max (loudest, d.buffer.getMagnitude (ch, 0, 480));
    }
    // The ceiling is 10^(-1/20) = 0.89125. The lower bound below shows that the mix really pushes
    // against it.
    EXPECT_LE (loudest, 0.8912509f);
    EXPECT_GT (loudest, 0.85f);
}
