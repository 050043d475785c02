// The pad engine as an extra source of a deck engine whose device callback
// the test drives at 48 kHz, with the real-time guard on every callback:
// steps, swing, nudges, ratchets, songs, bank switches, chokes, stealing,
// arpeggiators and clicks, each checked to the sample on the master output.

#include "engine/EngineHarness.h"
#include "sampler/engine/PadEngineRig.h"

using namespace padtest;
using tunelark::sampler::StepLock;

namespace
{
// Places hits with the step sequencer or by direct triggers and compares where they land on the
// master with exact sample indices. The fixture adds the pad engine to an offline deck engine and
// taps the master into a ring, which record() reads back from the position at which it was called.
// Since the test itself drives the callbacks, whatever it sets between two runs is in place before
// the next callback starts. Tests that go round more than once stop the pattern and run one
// callback before they start again.
constexpr double rate = 48000;
// A step is a quarter of a beat: 48000 * 60 / 120 / 4 = 6000.
constexpr int L = 6000; // a step at 120 BPM

class PadSequencer : public enginetest::EngineTest
{
protected:
    // The tap is in place before the pad source is added, and the mix is set before the first
    // audio runs, so the engine has the plain mix in use when a test begins.
    void SetUp() override
    {
        EngineTest::SetUp();
        // The pads as they reach the master, before the speakers' limiter and
        // its delay: these tests are about where the pad engine puts each hit.
        rig.engine.setTap (0,
                           [this] (const juce::AudioBuffer<float>& block, juce::int64 position)
                           {
                               // Frames are stored by their absolute position, wrapped by the
                               // mask, so record() can find them whatever the block sizes were.
                               for (int ch = 0; ch < 2; ++ch)
                                   for (int i = 0; i < block.getNumSamples(); ++i)
                                       master[(size_t) ch][(size_t) ((position + i) & mask)] = block.getSample (ch, i);
                           });
        rig.engine.addSource (&pads);
        pads.masterVolume = 1.0f;
        pads.setMix (mix);
        rig.runFor (1024);
    }
    // The engine holds a pointer to `pads` and a tap that captures this fixture; both are taken
    // out before the members are destroyed.
    void TearDown() override
    {
        rig.engine.removeSource (&pads);
        rig.engine.setTap (0, {});
        EngineTest::TearDown();
    }

    // The position of the next callback's first sample, which start() and record() count from.
    std::int64_t now() const { return rig.engine.sampleCounter.load(); }

    void on (int bank, int pad, int step, const StepLock& lock = {}, int velocity = 127)
    {
        // The velocity lives in a table apart from the lock word, so a step needs both writes.
        pads.stepVelocity[(size_t) PadEngine::index (bank, pad, step)] = (std::uint8_t) velocity;
        pads.setStep (bank, pad, step, lock);
    }

    // Starts the pattern `ahead` samples after the next callback's first sample.
    std::int64_t start (std::int64_t ahead = 0)
    {
        const auto at = now() + ahead;
        // No callback can run between these two stores, so the pattern never plays from an earlier
        // start request.
        pads.startRequest = at;
        pads.playing = true;
        return at;
    }

    // The master over the next `samples`.
    std::vector<float> record (int samples, int channel = 0)
    {
        // Read before the run moves the counter on. At most 2^19 samples can be recorded at once,
        // or the ring would overwrite its own start; the longest use here is 48 * 6000 = 288000.
        const auto from = now();
        rig.runFor (samples, 512, channel);
        std::vector<float> heard ((size_t) samples);
        for (int i = 0; i < samples; ++i)
            heard[(size_t) i] = master[(size_t) channel][(size_t) ((from + i) & mask)];
        return heard;
    }

    // The ring's length is a power of two, 524288 or about 10.9 s, so the mask does the work of a
    // modulo.
    static constexpr juce::int64 mask = (1 << 19) - 1;
    std::array<std::vector<float>, 2> master{ std::vector<float> (1 << 19), std::vector<float> (1 << 19) };
    enginetest::OfflineEngine rig{ rate, 2, 0 };
    PadEngine::MixSnapshot mix = plainMix();
    // Declared after `rig` because its clock reads the rig's chunk position; it is therefore also
    // destroyed first.
    PadEngine pads{ [this] { return (std::int64_t) rig.engine.chunkPosition.load(); }, [] { return true; } };
};
} // namespace

TEST_F (PadSequencer, StepsFallOnTheGridWithSwing)
{
    // Swing delays the odd steps by that part of a step: with 0.5, step 1 moves from 6000 to 6000
    // + 3000 = 9000 and step 3 to 21000, while even steps stay.
    for (const auto& [swing, expected] : { std::pair{ 0.0, std::vector<int>{ 0, 6000, 12000, 18000 } },
                                           std::pair{ 0.5, std::vector<int>{ 0, 9000, 12000, 21000 } } })
    {
        pads.playing = false;
        rig.runFor (512);
        pads.setSample (0, impulse());
        pads.swing = swing;
        for (int s = 0; s < 4; ++s)
            on (0, 0, s);
        start();
        // The impulse has a single nonzero frame, so each hit gives exactly one index and a stray
        // or doubled hit would show.
        EXPECT_EQ (onsets (record (4 * L)), expected) << "swing " << swing;
        EXPECT_EQ (pads.currentStep.load(), 3);
    }
}

TEST_F (PadSequencer, ANudgedEarlyNoteIsScheduledAheadAndNeverBeforeTheCallback)
{
    pads.setSample (0, impulse());
    StepLock early;
    // A nudge counts in 24ths of a step: 11 * 6000 / 24 = 2750 samples early, so step 4 lands at
    // 100 + 24000 - 2750 = 21350.
    early.nudge = -11;
    on (0, 0, 4, early);
    on (0, 0, 8);
    start (100);
    EXPECT_EQ (onsets (record (9 * L + 100)), (std::vector<int>{ 100 + 4 * L - 2750, 100 + 8 * L }));

    // Step 0 nudged before a start that lies 100 samples into the callback: the callback's first sample.
    pads.playing = false;
    rig.runFor (512);
    // The nudged time would be 100 - 2750 = -2650, before anything that can still be rendered, so
    // the hit is moved up to sample 0.
    on (0, 0, 0, early);
    on (0, 0, 4, {});
    start (100);
    EXPECT_EQ (onsets (record (L)), (std::vector<int>{ 0 }));
}

TEST_F (PadSequencer, RatchetsSplitTheStepAndGateTheirLength)
{
    StepLock three;
    three.ratchet = 3;
    for (int mode : { 1, 0 })
    {
        pads.playing = false;
        rig.runFor (512);
        pads.setSample (0, impulse (1.0f, mode));
        on (0, 0, 0, three);
        start();
        // One callback starts the first hit; those at 2000 and 4000 lie beyond its 512 samples.
        rig.run (512);
        EXPECT_EQ (pads.pendingCount(), 2) << "the two later hits wait for their callbacks";
        int length = 0;
        for (int v = 0; v < PadEngine::numVoices; ++v)
            if (pads.voice (v).sample != nullptr && pads.voice (v).slot == 0)
                length = pads.voice (v).length;
        // A gated hit lasts a third of the step, 2000 samples, of which 512 have been played,
        // leaving 1488. Mode 0 has no set length, shown as -1.
        EXPECT_EQ (length, mode == 1 ? 2000 - 512 : -1) << "mode " << mode;
        auto audio = record (L - 512);
        EXPECT_EQ (onsets (audio), (std::vector<int>{ 2000 - 512, 4000 - 512 })) << "mode " << mode;
    }
}

TEST_F (PadSequencer, ASongPlaysItsEntriesInOrderAndLoopsOrStops)
{
    // A slot is bank * 16 + pad, so this is pad 0 of bank 2.
    pads.setSample (2 * 16, impulse (0.5f));
    pads.setSample (0, impulse (0.25f));
    for (int s = 0; s < 64; ++s)
    {
        on (2, 0, s);
        on (0, 0, s);
    }
    pads.bankLength[0] = 8;
    // An entry is the bank plus 256 times its repeats. Bank 2 twice gives 2 * 16 = 32 steps and
    // bank 0 once gives its 8, so the song is 40 steps long.
    pads.songEntries[0] = 2 + 256 * 2;
    pads.songEntries[1] = 0 + 256 * 1;
    pads.songLength = 2;

    for (bool loop : { true, false })
    {
        pads.playing = false;
        rig.runFor (512);
        pads.songLoop = loop;
        pads.songMode = true;
        pads.activeBanks = 1u << 2;
        start();
        const auto audio = record (48 * L);
        for (int step = 0; step < 48; ++step)
        {
            // Steps 40 to 47 tell the two rounds apart: a looping song is back in bank 2, a
            // finished one is silent.
            const float expected = step < 32 ? 0.5f : step < 40 ? 0.25f : loop ? 0.5f : 0.0f;
            EXPECT_EQ (audio[(size_t) step * L], expected) << "step " << step << (loop ? " looping" : "");
        }
        // The count rules out hits off the grid, which the loop above doesn't look at.
        EXPECT_EQ (onsets (audio).size(), loop ? 48u : 40u);
        EXPECT_EQ (pads.playing.load(), loop);
        EXPECT_EQ (pads.songIndex.load(), loop ? 0 : -1);
    }
}

TEST_F (PadSequencer, AQueuedBankTakesOverAtTheEndOfThePattern)
{
    pads.setSample (0, impulse (0.25f));
    pads.setSample (3 * 16 + 5, impulse (0.5f));
    for (int s = 0; s < 64; ++s)
    {
        on (0, 0, s);
        on (3, 5, s);
    }
    start();
    // Stops 10 samples into step 21, so the bank is queued in the middle of a pattern.
    auto audio = record (21 * L + 10);
    EXPECT_EQ (pads.currentStep.load(), 21);
    // The next multiple of 16 after step 21 is step 32, where the change must happen.
    pads.queueQuantum = 16;
    pads.queuedBanks = 1u << 3;
    // 21 + 13 = 34 steps in all, which takes in two steps of the new bank.
    const auto more = record (13 * L);
    audio.insert (audio.end(), more.begin(), more.end());
    for (int step = 0; step < 34; ++step)
        EXPECT_EQ (audio[(size_t) step * L], step < 32 ? 0.25f : 0.5f) << "step " << step;
    EXPECT_EQ (pads.activeBanks.load(), 1u << 3);
    EXPECT_EQ (pads.queuedBanks.load(), 0u);
}

TEST_F (PadSequencer, ChanceAndFillDecideWhichStepsPlay)
{
    pads.setSample (0, impulse());
    StepLock never, withFill, withoutFill;
    never.chance = 0;
    withFill.when = 1;
    withoutFill.when = 2;
    on (0, 0, 0, never);
    on (0, 0, 1, withFill);
    on (0, 0, 2, withoutFill);
    start();
    EXPECT_EQ (onsets (record (3 * L)), (std::vector<int>{ 2 * L }));
    pads.fill = true;
    // This recording begins at step 3, so step 1 of the next round is 16 + 1 - 3 = 14 steps in.
    // Step 0 stays silent through its chance, and step 2 because fill is now on.
    EXPECT_EQ (onsets (record (16 * L)), (std::vector<int>{ 14 * L })) << "the next round, with fill held";
}

TEST_F (PadSequencer, AChokeGroupCutsItsBankOnly)
{
    // Slots 0 and 1 share bank 0 and slot 16 is in bank 1; all three have the same choke number.
    for (int slot : { 0, 1, 16 })
    {
        auto s = level (0.1f);
        s->choke = 1;
        pads.setSample (slot, std::move (s));
    }
    pads.trigger (0, 1.0f, 0.0);
    pads.trigger (16, 1.0f, 0.0);
    // Both notes must be sounding before slot 1 is triggered, or there would be nothing to cut.
    rig.runFor (1024);
    pads.trigger (1, 1.0f, 0.0);
    rig.runFor (1024);
    std::vector<int> sounding;
    for (const auto& v : pads.voiceSlots)
        if (v.load() >= 0)
            sounding.push_back (v.load());
    // Which voice took which pad doesn't matter, so the slots are compared in sorted order.
    std::sort (sounding.begin(), sounding.end());
    EXPECT_EQ (sounding, (std::vector<int>{ 1, 16 }));
}

TEST_F (PadSequencer, The33rdNoteStealsTheOldestVoice)
{
    for (int slot = 0; slot < 33; ++slot)
        pads.setSample (slot, level (0.01f));
    for (int slot = 0; slot < 32; ++slot)
    {
        pads.trigger (slot, 1.0f, 0.0);
        // A callback after each trigger gives the voices different ages, with slot 0 the oldest.
        rig.run (64);
    }
    pads.trigger (32, 1.0f, 0.0);
    rig.run (64);
    std::vector<int> sounding;
    // Idle voices aren't filtered out, so the comparison also demands that every voice is in use.
    for (const auto& v : pads.voiceSlots)
        sounding.push_back (v.load());
    std::sort (sounding.begin(), sounding.end());
    std::vector<int> expected;
    for (int slot = 1; slot <= 32; ++slot)
        expected.push_back (slot);
    EXPECT_EQ (sounding, expected);
}

TEST_F (PadSequencer, TheNinthPolyNoteFadesTheOldestOverHalfAThousandSamples)
{
    pads.setSample (7, instrument (tunelark::sampler::enginePoly));
    for (int note = 0; note < 9; ++note)
        pads.trigger (7, 1.0f, note);
    // All nine notes start in this callback. 256 samples are fewer than the fade's 500, so the
    // ninth voice is still there to be seen.
    rig.run (256);
    int sounding = 0, fading = 0;
    for (int v = 0; v < PadEngine::numVoices; ++v)
        if (pads.voice (v).sample != nullptr)
        {
            ++sounding;
            fading += pads.voice (v).fade >= 0 ? 1 : 0;
            if (pads.voice (v).fade >= 0)
            {
                EXPECT_EQ (pads.voice (v).note, 0.0) << "the oldest";
            }
        }
    EXPECT_EQ (sounding, 9);
    EXPECT_EQ (fading, 1);
    // 256 + 512 = 768 samples are past the end of the fade.
    rig.run (512);
    int left = 0;
    for (const auto& v : pads.voiceSlots)
        left += v.load() == 7 ? 1 : 0;
    EXPECT_EQ (left, 8);
}

TEST_F (PadSequencer, AnArpeggiatorTicksEveryStepWithHalfStepNotes)
{
    auto& p = mix.pads[9];
    p.arpOn = true;
    p.arpRate = 2;
    p.arpGate = 50;
    p.release = 0;
    pads.setMix (mix);
    // A ramp makes the output tell the read position: its value shows how far a note has run, at
    // what pitch, and whether it began again from frame 0.
    pads.setSample (9, sampleOf (48000, [] (int i) { return 1e-5f * (float) i; }, 1));
    rig.run (512);
    pads.trigger (9, 1.0f, 0.0);
    pads.trigger (9, 1.0f, 7.0);
    const auto audio = record (4 * L);
    const double up = std::pow (2.0, 7.0 / 12.0);
    for (int tick = 0; tick < 4; ++tick)
    {
        const auto at = (size_t) (tick * L);
        // The held notes 0 and 7 take turns, so at 100 samples into a tick the ramp reads 0.001 or
        // about 0.0015.
        const double pitch = tick % 2 == 0 ? 1.0 : up;
        EXPECT_EQ (audio[at], 0.0f) << "tick " << tick;
        EXPECT_NEAR (audio[at + 100], 1e-5 * 100 * pitch, 1e-6) << "tick " << tick;
        EXPECT_NE (audio[at + 2990], 0.0f) << "tick " << tick;
        EXPECT_EQ (audio[at + 3000 + 100], 0.0f) << "released at half the step, gone 0.002 s later";
    }
}

TEST_F (PadSequencer, TheMetronomeClicksEveryBeatAfterAOneBarCountIn)
{
    pads.metronome = true;
    const auto beat = 4 * L;
    // The count-in starts 700 samples from now, off the 512-sample block edges, and the pattern
    // 96000 samples after it.
    const auto first = now() + 4 * beat + 700;
    pads.countInStart = first - 4 * beat;
    pads.startRequest = first;
    pads.playing = true;
    const auto from = now();
    const auto audio = record (9 * beat);
    std::vector<int> starts;
    // A click's own first sample is sin 0 = 0, so its start is one before the first nonzero
    // sample. The look 1000 samples back keeps a zero late in a click from counting as a new
    // start.
    for (int i = 1; i < (int) audio.size(); ++i)
        if (audio[(size_t) i] != 0.0f && (i < 2 || audio[(size_t) i - 1] == 0.0f) && (i < 1000 || audio[(size_t) i - 1000] == 0.0f))
            starts.push_back (i - 1);
    std::vector<int> expected;
    for (int m = -4; m < 5; ++m)
        expected.push_back ((int) (first - from) + m * beat);
    // Stops the test on a mismatch, since the loop below indexes `starts` by beat.
    ASSERT_EQ (starts, expected);
    for (int m = -4; m < 5; ++m)
    {
        // Beats -4, 0 and 4 open a bar and take the higher tone.
        const double hz = (m + 4) % 4 == 0 ? 1760 : 1175;
        const auto at = (size_t) starts[(size_t) m + 4];
        // The decay's time constant is 0.006 * 48000 = 288 samples, so by sample 1000 about 3 % of
        // the level is left.
        for (int i : { 1, 7, 100, 1000 })
            EXPECT_NEAR (audio[at + (size_t) i], 0.3 * std::exp (-i / (0.006 * rate)) * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate),
                         1e-4)
                << "beat " << m << " sample " << i;
        EXPECT_EQ (audio[at + (size_t) (0.03 * rate) + 1], 0.0f);
    }
}

TEST_F (PadSequencer, ALoopWrapsWhateverItsStepAndATinySampleEnds)
{
    // Three frames read 16 at a time: every read stays inside the loop.
    auto tiny = sampleOf (3, [] (int i) { return 0.1f * (float) (i + 1); }, 2, 4 * rate);
    // With pitch in semitones the voice moves about 4 * 2^(23/12) = 15.1 frames per output sample,
    // five times round the loop, so taking off one loop length would not bring it back inside.
    tiny->pitch = 23;
    pads.setSample (0, std::move (tiny));
    pads.setSample (1, sampleOf (1, [] (int) { return 0.5f; }, 2));
    pads.trigger (0, 1.0f, 0.0);
    pads.trigger (1, 1.0f, 0.0);
    const auto audio = record (4096);
    // The one-frame sample's 0.5 would push the sum over 0.3, so this also shows that it adds
    // nothing.
    for (float x : audio)
        ASSERT_TRUE (x >= 0.1f - 1e-6f && x <= 0.3f + 1e-6f) << x;
    int looping = 0, one = 0;
    for (const auto& v : pads.voiceSlots)
    {
        looping += v.load() == 0 ? 1 : 0;
        one += v.load() == 1 ? 1 : 0;
    }
    EXPECT_EQ (looping, 1) << "still looping";
    EXPECT_EQ (one, 0) << "a one-frame loop ends";
}
