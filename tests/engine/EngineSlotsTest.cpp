// Sources, taps and inserts handed to the audio thread and taken back.

#include "engine/EngineHarness.h"

#include <thread>

using namespace enginetest;

namespace
{
// Plays one constant level, so a mix of several sources can be checked as a plain sum, and counts
// the calls that prepare and release it.
class LevelSource : public juce::AudioSource
{
public:
    explicit LevelSource (float v) : value (v) {}
    void prepareToPlay (int, double rate) override
    {
        ++prepared;
        preparedRate = rate;
    }
    void releaseResources() override { ++released; }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        // The range begins at startSample, which needn't be 0: writing from the start of the
        // buffer could overwrite samples outside the part asked for.
        for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (info.buffer->getWritePointer (ch, info.startSample), value, info.numSamples);
    }

    float value;
    // Counters and not flags, so that a second prepare or release of the same source shows up.
    std::atomic<int> prepared{ 0 }, released{ 0 };
    double preparedRate = 0;
};

// Doubles the deck's signal and notes what else it was handed.
class DoublingProcessor : public juce::AudioProcessor
{
public:
    // JUCE hands processBlock as many channels as the larger of the two totals, so 6 inputs and 2
    // outputs mean a buffer of 6 channels.
    DoublingProcessor (int inputs, int outputs)
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("in", juce::AudioChannelSet::discreteChannels (inputs))
                                    .withOutput ("out", juce::AudioChannelSet::discreteChannels (outputs)))
    {
    }

    const juce::String getName() const override { return "Doubling"; }
    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
    }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        channelsSeen = buffer.getNumChannels();
        // The flag is only ever cleared, so a single block with sound in a channel past the first
        // two is remembered to the end of the test.
        for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
            if (buffer.getMagnitude (ch, 0, buffer.getNumSamples()) != 0.0f)
                extraChannelsSilent = false;
        // The first two channels are scaled without a check, so the buffer must have at least two.
        buffer.applyGain (0, 0, buffer.getNumSamples(), 2.0f);
        buffer.applyGain (1, 0, buffer.getNumSamples(), 2.0f);
        ++calls;
    }
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    double preparedRate = 0;
    int preparedBlock = 0;
    std::atomic<int> channelsSeen{ 0 }, calls{ 0 };
    std::atomic<bool> extraChannelsSilent{ true };
};

// Finds the slot that holds this very pointer, or returns -1. Tests use it to see which slot was
// chosen and that a refused source left no trace.
int slotOf (DeckEngine& engine, juce::AudioSource* source)
{
    for (int i = 0; i < DeckEngine::sourceSlotCount; ++i)
        if (engine.sourceSlots[(size_t) i].source.load() == source)
            return i;
    return -1;
}
} // namespace

class EngineSlots : public EngineTest
{
};

TEST_F (EngineSlots, SourcesTakeTheFirstFreeSlotOnceAndTheSeventeenthIsRefused)
{
    OfflineEngine host;
    auto& engine = host.engine;
    std::vector<std::unique_ptr<LevelSource>> sources;
    // One more source than there are slots. The levels run from 0.001 to 0.017, all different, so
    // the mixed sum shows which sources are playing.
    for (int i = 0; i < 17; ++i)
        sources.push_back (std::make_unique<LevelSource> (0.001f * (float) (i + 1)));

    EXPECT_TRUE (engine.addSource (sources[0].get()));
    // Adding a source that is already there succeeds but does nothing more: it stays prepared once
    // and takes one slot.
    EXPECT_TRUE (engine.addSource (sources[0].get()));
    EXPECT_EQ (sources[0]->prepared.load(), 1);
    EXPECT_EQ (sources[0]->preparedRate, 44100.0);
    EXPECT_EQ (engine.addedSources.size(), 1);

    for (int i = 1; i < 3; ++i)
        engine.addSource (sources[(size_t) i].get());
    // Set just before the removal, so the check on slot 1 below proves that the next source in
    // that slot doesn't inherit the headphones flag.
    engine.setSourceHeadphonesOnly (sources[1].get(), true);
    engine.removeSource (sources[1].get());
    EXPECT_EQ (sources[1]->released.load(), 1);
    engine.removeSource (sources[1].get()); // not added any more: nothing
    EXPECT_EQ (sources[1]->released.load(), 1);
    // Slots 0 and 2 are still taken, so the gap at 1 is used before slot 3.
    engine.addSource (sources[3].get());
    EXPECT_EQ (slotOf (engine, sources[3].get()), 1);
    EXPECT_FALSE (engine.sourceSlots[1].headphonesOnly.load());

    // Sources 0, 2 and 3 are playing, which gives 0.001 + 0.003 + 0.004 = 0.008. The removed
    // source would have added 0.002.
    host.run (512);
    EXPECT_FLOAT_EQ (host.out[0][100], 0.001f + 0.003f + 0.004f); // at gain 1 into the master

    // Thirteen more on top of the three already there fill all 16 slots.
    for (int i = 4; i < 17; ++i)
        EXPECT_TRUE (engine.addSource (sources[(size_t) i].get())) << i;
    EXPECT_EQ (engine.addedSources.size(), 16);
    // A seventeenth: refused, and neither prepared nor mixed.
    EXPECT_FALSE (engine.addSource (sources[1].get()));
    // Still 1 from its first time in the engine, so the refusal comes before the source is
    // prepared.
    EXPECT_EQ (sources[1]->prepared.load(), 1);
    EXPECT_EQ (slotOf (engine, sources[1].get()), -1);
    EXPECT_EQ (engine.addedSources.size(), 16);

    // The sources are declared after host and so destroyed before it; the engine mustn't be left
    // with pointers to them. Source 1 isn't in a slot, and removing it does nothing.
    for (auto& s : sources)
        engine.removeSource (s.get());
}

TEST_F (EngineSlots, HeadphonesOnlySourcesReachOnlyTheHeadphones)
{
    OfflineEngine host (44100, 4);
    auto& engine = host.engine;
    LevelSource preview (0.5f);
    engine.addSource (&preview);
    engine.setSourceHeadphonesOnly (&preview, true);
    engine.cueChannel = 2;
    engine.cueMix = 0.25f;
    engine.cueVolume = 0.8f;
    // Keeps the highest peak of all chunks, so sound in even one of them would fail the zero
    // checks.
    float tapPeak[2] = { 0, 0 };
    engine.setTap (0, [&] (const juce::AudioBuffer<float>& b, juce::int64)
                   { tapPeak[0] = std::max (tapPeak[0], b.getMagnitude (0, b.getNumSamples())); });
    engine.setTap (1, [&] (const juce::AudioBuffer<float>& b, juce::int64)
                   { tapPeak[1] = std::max (tapPeak[1], b.getMagnitude (0, b.getNumSamples())); });

    host.run (512);
    // A mix of 0.25 leaves 0.75 for the cue side: 0.5 * 0.75 * 0.8 = 0.3.
    EXPECT_FLOAT_EQ (host.out[2][10], 0.5f * 0.75f * 0.8f);
    EXPECT_FLOAT_EQ (host.out[3][10], 0.5f * 0.75f * 0.8f);
    EXPECT_EQ (host.out[0][10], 0.0f);
    EXPECT_EQ (host.out[1][10], 0.0f);
    EXPECT_EQ (tapPeak[0], 0.0f);
    EXPECT_EQ (tapPeak[1], 0.0f);

    // Without a valid headphone pair, nothing is written for them.
    engine.setSourceHeadphonesOnly (&preview, false);
    engine.cueChannel = 1;
    host.run (512);
    EXPECT_FLOAT_EQ (host.out[0][10 + latency], 0.5f);
    EXPECT_EQ (host.out[2][10], 0.0f);
    engine.removeSource (&preview);
    // Both taps write to tapPeak, which goes out of scope before the engine does.
    engine.setTap (0, {});
    engine.setTap (1, {});
}

TEST_F (EngineSlots, TapsAreFreedWhenReplacedAndMicAndInputTapsHearTheirBuses)
{
    struct Case
    {
        int inputs;
    };
    for (const auto c : { Case{ 0 }, Case{ 1 }, Case{ 2 } })
    {
        OfflineEngine host (44100, 2, c.inputs);
        auto& engine = host.engine;
        // A ramp that restarts every 100 samples, twice as steep on the second channel. Sample 42
        // is 0.042 on the first and 0.084 on the second, so swapped channels or a shift by a few
        // samples can't go unnoticed.
        for (int ch = 0; ch < c.inputs; ++ch)
            for (int i = 0; i < capacity; ++i)
                host.in[(size_t) ch][(size_t) i] = (float) (ch + 1) * 0.001f * (float) (i % 100);

        // Once the local pointer is reset, the copy inside the tap's function is what keeps the
        // int alive. The weak pointer therefore expires exactly when the engine destroys that
        // function.
        auto sentinel = std::make_shared<int> (1);
        std::weak_ptr<int> watch = sentinel;
        engine.setTap (0, [sentinel] (const juce::AudioBuffer<float>&, juce::int64) {});
        sentinel.reset();
        EXPECT_FALSE (watch.expired());

        // The input tap appends chunk after chunk, with filled as the write position. Nothing
        // checks it against capacity, so the frames run below must fit in the arrays.
        std::array<float, capacity> left{}, right{};
        int filled = 0, micCalls = 0;
        engine.setInputTap (
            [&] (const juce::AudioBuffer<float>& b, juce::int64)
            {
                for (int i = 0; i < b.getNumSamples(); ++i, ++filled)
                {
                    left[(size_t) filled] = b.getSample (0, i);
                    right[(size_t) filled] = b.getSample (1, i);
                }
            });
        engine.setMicTap (0,
                          [&] (const juce::AudioBuffer<float>& b, juce::int64)
                          {
                              ++micCalls;
                              EXPECT_EQ (b.getMagnitude (0, b.getNumSamples()), 0.0f);
                          });
        host.run (1200);
        // Three calls fit 1200 frames taken as 512, 512 and 176. The mic tap is called for each
        // chunk even though its bus is silent.
        EXPECT_EQ (micCalls, 3);
        ASSERT_EQ (filled, 1200);
        for (int i = 0; i < 1200; ++i)
        {
            // With no input both sides are silent, with one input both sides carry it, and with
            // two each side has its own. The comparison is exact, so no gain may be applied on the
            // way to the tap.
            const float in0 = c.inputs > 0 ? host.in[0][(size_t) i] : 0.0f;
            const float in1 = c.inputs > 1 ? host.in[1][(size_t) i] : in0;
            ASSERT_EQ (left[(size_t) i], in0) << c.inputs << " inputs, sample " << i;
            ASSERT_EQ (right[(size_t) i], in1) << c.inputs << " inputs, sample " << i;
        }

        engine.setTap (0, {});
        // No callback is running at this point, so the old function is already destroyed when
        // setTap returns.
        EXPECT_TRUE (watch.expired());
        EXPECT_EQ (engine.liveTaps[0].load(), nullptr);
        EXPECT_EQ (engine.taps[0], nullptr);
        // These functions refer to local arrays and counters, so they are taken out before those
        // end with this pass of the loop.
        engine.setInputTap ({});
        engine.setMicTap (0, {});
    }
}

TEST_F (EngineSlots, InsertsGetTheDeckSignalInTheirFirstTwoChannels)
{
    // Installed while no device has run: prepared at 44100 Hz and 512 samples.
    {
        DeckEngine idle (DeckEngine::AudioDevice::none);
        DoublingProcessor wide (6, 2);
        idle.setInsert (0, &wide);
        EXPECT_EQ (wide.preparedRate, 44100.0);
        EXPECT_EQ (wide.preparedBlock, 512);
        ASSERT_NE (idle.inserts[0], nullptr);
        // The engine's own buffer for the insert follows its 6 inputs, although just 2 channels
        // come out.
        EXPECT_EQ (idle.inserts[0]->buffer.getNumChannels(), 6);
        // The engine doesn't own the processor, which is destroyed before idle at the end of this
        // scope, so it has to be taken out first.
        idle.setInsert (0, nullptr);
        EXPECT_EQ (idle.inserts[0], nullptr);
    }

    OfflineEngine host (48000);
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeLevelTrack (temp.file ("level.wav"), 2.0, 0.5f, 48000));
    // Expected levels start from the frame as decoded, so rounding in the file or the decoder
    // doesn't matter.
    const float v = frameValue (*deck.media, 0, 0, 0);
    deck.keyLock = false;
    deck.play();
    // One block without the insert, so that it is put into a deck that is already playing.
    host.run (512);

    DoublingProcessor wide (6, 2);
    host.engine.setInsert (0, &wide);
    EXPECT_EQ (wide.preparedRate, 48000.0);
    host.run (512);
    EXPECT_EQ (wide.channelsSeen.load(), 6);
    EXPECT_TRUE (wide.extraChannelsSilent.load());
    // With v close to 0.5 this is about 0.85, against 0.425 once the insert is gone. The factor
    // 0.85 applies in both cases.
    EXPECT_FLOAT_EQ (host.out[0][200], v * 2.0f * 0.85f); // before the fader

    host.engine.setInsert (0, nullptr);
    // Read after setInsert has returned: from then on the processor may not be called again, so
    // the count must stand still.
    const int calls = wide.calls.load();
    host.run (512);
    EXPECT_EQ (wide.calls.load(), calls); // no longer called
    EXPECT_FLOAT_EQ (host.out[0][200], v * 0.85f);
}

TEST_F (EngineSlots, AHandOverDuringAStuckCallbackKeepsTheOldObjectUntilTheCallbackEnds)
{
    // Holds the audio callback inside getNextAudioBlock until the test lets go, and records
    // whether it was released during that time.
    class StuckSource : public juce::AudioSource
    {
    public:
        void prepareToPlay (int, double) override {}
        void releaseResources() override
        {
            // Runs on the thread that removes the source, while inside is set by the audio thread.
            // Seeing it true means the two overlapped.
            if (inside)
                releasedWhileInside = true;
            ++released;
        }
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            inside = true;
            while (hold.load())
                std::this_thread::yield();
            // The block is cleared once the wait is over, so that the mix doesn't pick up whatever
            // the buffer held before.
            info.clearActiveBufferRegion();
            inside = false;
        }
        // Atomic because the test, audio and unstick threads share them. Hold starts out true, so
        // the very first callback gets stuck.
        std::atomic<bool> hold{ true }, inside{ false }, releasedWhileInside{ false };
        std::atomic<int> released{ 0 };
    };

    OfflineEngine host;
    auto& engine = host.engine;
    StuckSource stuck;
    engine.addSource (&stuck);
    auto sentinel = std::make_shared<int> (1);
    std::weak_ptr<int> watch = sentinel;
    engine.setTap (0, [sentinel] (const juce::AudioBuffer<float>&, juce::int64) {});
    sentinel.reset();

    std::thread audio ([&] { host.run (512); });
    // Without this wait the hand-over could come before the callback has begun, and there would be
    // nothing to wait for.
    while (!stuck.inside)
        juce::Thread::sleep (1);

    // The callback that may hold the old tap hasn't ended: it is kept, not freed.
    const auto t0 = juce::Time::getMillisecondCounter();
    engine.setTap (0, {});
    // The hand-over waits about 300 ms for the callback and then gives up. The limit is slightly
    // lower to allow for the coarse millisecond counter.
    EXPECT_GE (juce::Time::getMillisecondCounter() - t0, 295u);
    EXPECT_EQ (engine.deferredCount(), 1);
    EXPECT_FALSE (watch.expired());

    // The source is its owner's: removing it waits until the callback is out of it.
    std::thread unstick (
        [&]
        {
            juce::Thread::sleep (500);
            stuck.hold = false;
        });
    // Taken after the other thread has started its 500 ms sleep, so a little of that may already
    // have passed; hence 450 below. This is well beyond the 300 ms after which the tap hand-over
    // gave up.
    const auto t1 = juce::Time::getMillisecondCounter();
    engine.removeSource (&stuck);
    EXPECT_GE (juce::Time::getMillisecondCounter() - t1, 450u);
    // The release has already happened, once, when removeSource returns, so the owner may destroy
    // the source from here on.
    EXPECT_EQ (stuck.released.load(), 1);
    EXPECT_FALSE (stuck.releasedWhileInside.load());
    unstick.join();
    // Both threads must be joined before they go out of scope, or std::thread ends the program. It
    // also makes sure the callback is over before the next hand-over.
    audio.join();

    // Uses tap 1, not the tap 0 whose function was kept: what was put aside isn't tied to its own
    // slot.
    engine.setTap (1, {}); // any later hand-over lets the kept one go
    EXPECT_EQ (engine.deferredCount(), 0);
    EXPECT_TRUE (watch.expired());
}

TEST_F (EngineSlots, CloseMicInputsWithNoInputOpenChangesNothing)
{
    DeckEngine engine (DeckEngine::AudioDevice::none);
    // Switched on by hand, without an input device, so the call has nothing to close and must
    // leave the switch as it is.
    engine.mics[0].on = true;
    engine.closeMicInputs();
    EXPECT_TRUE (engine.mics[0].on.load());
}
