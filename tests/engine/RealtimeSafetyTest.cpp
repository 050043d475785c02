// The audio thread never allocates, frees or locks: a callback loop runs on
// its own thread under the guard while the message thread loads, commands,
// hands over taps, sources and inserts, and switches effects and microphones.

#include "engine/EngineHarness.h"

#include <mutex>
#include <thread>

using namespace enginetest;

// The same kinds of calls are made twice, first unmarked and then inside an AudioThreadScope. The
// zeros after the first half show that the guard ignores other code, and the counts after the
// second half that it does catch what the other test relies on.
TEST (RealtimeGuard, CatchesAllocationsFreesAndLocksOnTheMarkedThreadOnly)
{
    rtguard::reset();
    std::mutex mutex;
    {
        std::vector<int> unmarked (100);
        const std::lock_guard<std::mutex> lock (mutex);
    }
    EXPECT_EQ (rtguard::counts().allocations, 0);
    EXPECT_EQ (rtguard::counts().locks, 0);
    {
        const rtguard::AudioThreadScope audioThread;
        // One statement, two allocations: the vector object itself and its buffer of 100 ints. The
        // delete gives both back, hence the lower bound of 2 for allocations and for frees.
        auto* p = new std::vector<int> (100);
        delete p;
        // Declared after the scope, so it is destroyed first and the unlock also happens while the
        // thread is still marked.
        const std::lock_guard<std::mutex> lock (mutex);
    }
    const auto c = rtguard::counts();
    EXPECT_GE (c.allocations, 2);
    EXPECT_GE (c.frees, 2);
    // Locks can't be counted in every build, so their number is checked only where the guard says
    // it counts them.
    if (rtguard::countsLocks())
    {
        EXPECT_GE (c.locks, 1);
    }
    // Clears the counts made on purpose here, so whoever reads them next starts from zero.
    rtguard::reset();
}

namespace
{
// A constant level of 0.01, written without allocating. It fills only the range the caller asks
// for, from startSample on, and leaves the rest of the buffer alone.
class ToneSource : public juce::AudioSource
{
public:
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (info.buffer->getWritePointer (ch, info.startSample), 0.01f, info.numSamples);
    }
};

// Halves the block in place, which needs no memory of its own. The other overrides are there
// because the base class is abstract.
class HalvingProcessor : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "Halving"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (0.5f); }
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
};
} // namespace

class RealtimeSafety : public EngineTest
{
};

// The test's own thread plays the message thread. Each of the three rounds makes its changes in
// batches with waitCallbacks between them, so every batch meets running callbacks, and the round
// number picks other combinations of switches.
TEST_F (RealtimeSafety, NothingOnTheAudioThreadAllocatesOrLocksWhileTheMessageThreadWorks)
{
    // Microphone 1 plays a file, microphone 2 the device's inputs.
    const testsupport::ScopedEnv demoMic ("TUNELARK_DEMO_MIC", writeSineTrack (temp.file ("voice.wav"), 1.5).getFullPathName());
    OfflineEngine host (44100, 4, 2);
    auto& engine = host.engine;
    // Filled before the audio thread starts and not written again, so that thread can read the
    // inputs without any synchronisation.
    for (auto& input : host.in)
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.2f * (float) std::sin ((double) i * 0.05);
    const auto sine = writeSineTrack (temp.file ("sine.wav"), 4.0);
    std::vector<tunelark::StemFile> stems;
    for (auto kind : tunelark::stemKindsFor (6))
        stems.push_back ({ kind, writeSineTrack (temp.file (tunelark::stemName (kind) + ".wav"), 3.0, 44100, 0.1f) });
    engine.cueChannel = 2;

    std::atomic<bool> stop{ false };
    std::atomic<int> callbacks{ 0 };
    std::atomic<float> heard{ 0 };
    std::thread audio (
        [&]
        {
            // Odd sizes too, so chunks of every length run.
            const int sizes[] = { 512, 1200, 64, 333, 1024 };
            for (int i = 0; !stop; ++i)
            {
                host.run (sizes[i % 5]);
                ++callbacks;
                // The pause is much shorter than the 11.6 ms that 512 samples last, so many
                // callbacks fit into a short test.
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });
    // Counts callbacks that have ended. One may already be under way when the wait begins: with 20
    // done and a count of 5 the target is 25, and at least four of those five start after the
    // changes made before the call.
    const auto waitCallbacks = [&] (int count)
    {
        const int target = callbacks + count;
        while (callbacks < target)
            juce::Thread::sleep (1);
    };

    // Both live outside the loop because the audio thread uses them through plain pointers until
    // they are taken out again at the end of a round.
    ToneSource tone;
    HalvingProcessor halving;
    for (int round = 0; round < 3; ++round)
    {
        for (int d = 0; d < 2; ++d)
        {
            auto& deck = *engine.decks[(size_t) d];
            deck.keyLock = round == 1;
            // Deck 0 gets a beat grid and no stems, deck 1 stems and no grid. From the second
            // round on, the load replaces a track while callbacks are running.
            if (d == 0)
                ASSERT_TRUE (deck.load (sine, std::nullopt, tunelark::BeatGrid{ 120, 0.1, {} }));
            else
                ASSERT_TRUE (deck.load (sine, stems, std::nullopt));
            deck.play();
        }
        // Let the first chunk of each track decode, so the decks are heard.
        for (auto& deck : engine.decks)
            for (int wait = 0; wait < 20000 && deck->media->decodedFrames.load() == 0; ++wait)
                juce::Thread::sleep (1);
        // Load, compare and store are separate steps, which is enough because the tap is the only
        // writer. This tap stays set between rounds, so later rounds replace it while it is in
        // use.
        engine.setTap (0, [&] (const juce::AudioBuffer<float>& b, juce::int64)
                       { heard = std::max (heard.load(), b.getMagnitude (0, b.getNumSamples())); });
        engine.setTap (1 + round, [] (const juce::AudioBuffer<float>&, juce::int64) {});
        engine.setMicTap (round % 2, [] (const juce::AudioBuffer<float>&, juce::int64) {});
        engine.setInputTap ([] (const juce::AudioBuffer<float>&, juce::int64) {});
        engine.addSource (&tone);
        engine.setSourceHeadphonesOnly (&tone, round == 2);
        engine.setInsert (round % 2, &halving);
        waitCallbacks (5);

        auto& a = *engine.decks[0];
        auto& b = *engine.decks[1];
        a.seek (1.0);
        a.jumpBy (0.25);
        Deck::Command loop;
        loop.type = Deck::CommandType::setLoop;
        loop.value = 1.5;
        loop.value2 = 2.0;
        a.post (loop);
        b.tempoRatio = 1.07;
        b.fxStemMask = 0b101;
        b.stemMuted[1] = true;
        b.applyStemGains();
        b.setStemGains ({ { tunelark::StemKind::drums, 0.5 } });
        engine.computeSync (1, 0, 16);
        Deck::Command start;
        start.type = Deck::CommandType::syncedStart;
        start.value = 2.0;
        start.value2 = 0.5;
        start.partner = 0;
        b.stop();
        b.post (start);
        waitCallbacks (10);
        Deck::Command brake;
        brake.type = Deck::CommandType::brake;
        brake.value = 0.05;
        a.post (brake);
        // Far beyond the end of the four-second track.
        b.jumpBy (30.0);
        engine.decks[0]->fader = 0.3f + 0.2f * (float) round;
        engine.decks[1]->crossfadeGain = 0.5f;
        engine.decks[1]->trimGain = 1.5f;
        engine.cueOn[1] = round != 1;
        waitCallbacks (10);

        // Every effect, both microphones and talkover, switched while the decks play.
        for (int d = 0; d < 2; ++d)
        {
            auto& deck = *engine.decks[(size_t) d];
            // Echo runs in rounds 0 and 2, the crusher in 1 and 2, the tempo delay in 0 and 1, so
            // effects also go on and off from one round to the next.
            deck.eqLowDb = round == 0 ? -26.0f : 6.0f;
            deck.eqMidDb = -4.0f * (float) round;
            deck.eqHighDb = 3.0f;
            deck.filter = round == 1 ? 0.7f : -0.6f;
            deck.tempoDelayAmount = round == 2 ? 0.0f : 40.0f;
            deck.echoOn = round != 1;
            deck.reverbOn = true;
            deck.crusherOn = round != 0;
        }
        for (int m = 0; m < 2; ++m)
        {
            auto& mic = engine.mics[(size_t) m];
            mic.leftInput = m == 0 ? -1 : 1;
            mic.rightInput = 0;
            mic.toSpeakers = round != 0;
            mic.toPhones = round != 1;
            mic.on = true;
            DeckEngine::MicSettings settings;
            settings.eqLow = 0.5f;
            settings.eqHigh = -0.25f * (float) round;
            settings.gainDb = 6;
            // Taken only once the settings are complete and held just for the copy and the version
            // step, since the audio thread keeps its old settings while the lock is busy.
            const juce::SpinLock::ScopedLockType lock (mic.settingsLock);
            mic.settings = settings;
            ++mic.settingsVersion;
        }
        engine.talkoverHeld = round == 2;
        waitCallbacks (10);
        engine.mics[1].level = 0.0f; // skipped from here on
        engine.decks[0]->filter = 0.0f;
        waitCallbacks (5);
        engine.mics[1].level = 0.8f;
        for (auto& deck : engine.decks)
            deck->reverbOn = false;

        // The indices must match those used at the start of the round, or an insert or tap would
        // stay in place.
        engine.setInsert (round % 2, nullptr);
        engine.removeSource (&tone);
        engine.setTap (1 + round, {});
        engine.setMicTap (round % 2, {});
        engine.setInputTap ({});
        Deck::Command clear;
        clear.type = Deck::CommandType::clearLoop;
        a.post (clear);
        waitCallbacks (5);
    }
    stop = true;
    // After the join no callback can run, so clearing tap 0, which refers to the local `heard`,
    // and reading the meters race with nothing.
    audio.join();
    engine.setTap (0, {});
    // Five times the tone's level of 0.01, so the tone alone can't satisfy it.
    EXPECT_GT (heard.load(), 0.05f);
    EXPECT_GT (engine.mics[0].meter.load(), 0.01f);
    EXPECT_GT (engine.mics[1].meter.load(), 0.01f);
    // After three rounds of swapped tracks, taps, sources and inserts, nothing may be left
    // deferred.
    EXPECT_EQ (engine.deferredCount(), 0);
}
