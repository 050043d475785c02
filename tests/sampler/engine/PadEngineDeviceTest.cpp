// The pad engine under the real-time guard with everything running at once,
// and on a real (JACK dummy) device with a recording writer.

#include "engine/EngineHarness.h"
#include "engine/RecordingWriter.h"
#include "sampler/engine/PadEngineRig.h"
#include "support/JackServer.h"

using namespace padtest;
using tunelark::sampler::FxRack;
using tunelark::sampler::ModTargetKind;
using tunelark::sampler::StepLock;

namespace
{
// Every part of the mix switched on: the ten bus effect kinds, the master
// rack, glue, limiter, modulators on pads, buses and effects, and 16 pads
// with racks, equalisers and filters.
PadEngine::MixSnapshot everythingOn (int variant)
{
    PadEngine::MixSnapshot mix;
    for (int l = 0; l < 4; ++l)
        for (int k = 0; k < 3; ++k)
        {
            auto& fx = mix.buses[(size_t) l].chain[(size_t) k];
            // Twelve slots take consecutive numbers modulo ten, so every kind from 1 to 10 appears
            // and two appear twice: variant 0 gives bus 0 kinds 1, 2, 3 and bus 3 kinds 10, 1, 2.
            // The next variant moves each slot on by one kind.
            fx.kind = 1 + (l * 3 + k + variant) % 10;
            fx.amount = k == 2 ? 0.9 : 0.3;
            fx.tone = 0.4;
        }
    mix.buses[1].low = 3;
    mix.buses[2].lowCut = 80;
    mix.buses[3].duck.fromKind = 1;
    mix.buses[3].duck.fromIndex = 0;
    mix.master.glue = true;
    for (auto& s : mix.master.effects.slots)
        s.on = true;
    const ModTargetKind targets[] = { ModTargetKind::padCutoff, ModTargetKind::busMid, ModTargetKind::effectAmount, ModTargetKind::instParam };
    for (int m = 0; m < 4; ++m)
    {
        mix.mods[(size_t) m].shape = m + variant % 2;
        mix.mods[(size_t) m].target = { targets[m], m == 3 ? 17 * 8 + 2 : 1 };
        mix.mods[(size_t) m].retrigger = m % 3;
    }
    for (int slot = 0; slot < 16; ++slot)
    {
        auto& p = mix.pads[(size_t) slot];
        // Bus and filter both follow slot % 4, so the four pads on a bus share one filter setting,
        // and those on bus 0 have filter 0.
        p.bus = slot % 4;
        for (auto& s : p.fxRack.slots)
            s.on = true;
        p.rack = slot;
        // The link is written from both ends: the pad names its rack and the rack names its pad.
        // Change them together.
        mix.rackOwner[(size_t) slot] = slot;
        p.filter = slot % 4;
        p.eqLow = 2;
        p.eqMid = -3;
    }
    mix.pads[30].arpOn = true;
    mix.pads[30].arpPattern = 5; // chords
    mix.pads[30].arpOctaves = 2;
    return mix;
}
} // namespace

class PadRealtime : public enginetest::EngineTest
{
protected:
    // Declared before pads, whose position callback reads it; members are destroyed in reverse
    // order, so the rig outlives that callback.
    enginetest::OfflineEngine rig{ 48000, 2, 0 };
    PadEngine pads{ [this] { return (std::int64_t) rig.engine.chunkPosition.load(); }, [] { return true; } };
};

TEST_F (PadRealtime, NothingOnTheAudioThreadAllocatesOrLocksWhileEverythingChanges)
{
    // Only the guard's verdict in TearDown matters here.
    rig.engine.addSource (&pads);
    pads.setMix (everythingOn (0));
    for (int slot = 0; slot < 16; ++slot)
        pads.setSample (slot, sampleOf (6000, [slot] (int i) { return 0.2f * (float) std::sin (i * 0.01 * (slot + 1)); }, slot % 3, 44100, 1 + slot % 2));
    for (int slot = 16; slot < 29; ++slot)
        pads.setSample (slot, instrument (slot - 16));
    pads.setSample (30, level (0.1f, 20000, 1));
    StepLock busy;
    busy.ratchet = 4;
    busy.nudge = -5;
    busy.chance = 60;
    for (int pad = 0; pad < 16; ++pad)
        for (int step = 0; step < 16; ++step)
        {
            // Index 0 has a hit for all 16 pads on each of its 16 steps, the densest load the grid
            // can give. Index 1 keeps about a third, for pad 0 steps 0, 3, 6, 9, 12 and 15.
            pads.stepVelocity[(size_t) PadEngine::index (0, pad, step)] = 100;
            pads.stepVelocity[(size_t) PadEngine::index (1, pad, step)] = (step + pad) % 3 == 0 ? 90 : 0;
            pads.setStep (0, pad, step, step % 2 == 0 ? busy : StepLock{});
        }
    pads.songEntries[0] = 0 + 256 * 1;
    pads.songEntries[1] = 1 + 256 * 2;
    pads.songLength = 2;
    pads.songMode = true;
    pads.metronome = true;
    pads.tempo = 174;
    pads.xyActive = true;
    pads.xyY = 0.8f;
    pads.startRequest = rig.engine.sampleCounter.load();
    pads.playing = true;
    ASSERT_TRUE (pads.capture.arm (rig.engine.sampleCounter.load() + 1000, 20000));

    juce::TimeSliceThread thread ("Tunelark pads recorder");
    thread.startThread();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (temp.file ("pads.wav").createOutputStream().release(), 48000, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The recording takes over the writer and works with the thread, so it is declared after the
    // thread and goes first if an assertion leaves the test early.
    auto recording = std::make_unique<RecordingWriter> (std::move (writer), thread, 1 << 16);
    // The engine gets a plain pointer; ownership stays here, so the pointer must be cleared before
    // the recording is reset.
    pads.recorder = recording.get();

    float values[64] = {};
    int mostVoices = 0;
    for (int round = 0; round < 300; ++round)
    {
        pads.trigger (16 + round % 13, 0.8f, round % 12);
        pads.trigger (30, 1.0f, round % 5);
        // Notes are triggered as round % 5, and (round + 2) % 5 is the one from three rounds
        // before: round 3 releases note 0. Round 0 releases note 2 before it was ever triggered.
        if (round % 3 == 0)
            pads.releaseNote (30, (round + 2) % 5);
        if (round % 7 == 0)
            pads.release (16 + (round + 3) % 13);
        if (round % 10 == 0)
            pads.setMix (everythingOn (round / 10));
        // Swaps samples while their pads may be sounding. 11 and 16 share no factor, so the 28
        // swaps reach all 16 pads.
        if (round % 11 == 0)
            pads.setSample (round % 16, sampleOf (3000 + round, [] (int i) { return 0.1f * (float) ((i % 50) - 25) / 25.0f; }, 2));
        if (round % 13 == 0)
        {
            StepLock lock;
            lock.ratchet = 1 + round % 4;
            pads.setStep (1, round % 16, round % 16, lock);
            // Earlier entries are kept, so each call passes one more 0.5 than the last.
            values[round % 64] = 0.5f;
            pads.setPadParams (0, round % 16, { ModTargetKind::padLevel, round % 16 }, values);
        }
        if (round == 150)
            pads.stopAll();
        pads.soloHold = round % 50 < 5 ? 1 : 0;
        // Alternating lengths keep step and capture boundaries from settling at one place in a
        // block.
        rig.run (round % 2 == 0 ? 512 : 300);
        int sounding = 0;
        // A negative entry is an idle voice. The peak over all rounds is kept because stopAll and
        // the releases lower the count at times.
        for (const auto& v : pads.voiceSlots)
            sounding += v.load() >= 0 ? 1 : 0;
        mostVoices = std::max (mostVoices, sounding);
    }
    EXPECT_EQ (mostVoices, 32) << "every voice was in use";
    EXPECT_TRUE (pads.capture.isDone());
    // The order matters: the engine lets go of the recorder and of the source before the recording
    // is destroyed, and the thread stops last.
    pads.recorder = nullptr;
    rig.engine.removeSource (&pads);
    recording.reset();
    thread.stopThread (2000);
}

TEST (PadEngineDevice, APatternSoundsOnItsDevicePositionAndRecordsWhatTheMasterPlays)
{
    if (!testsupport::haveProgram ("jackd") || !testsupport::haveProgram ("soxi"))
        GTEST_SKIP() << "needs jackd and soxi (tools/setup installs them)";
    const testsupport::ScopedDataFolder data;
    const testsupport::ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();
    // Must come before DeckEngine is constructed, as the test expects the engine to have opened
    // the JACK device by then.
    ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder(), 512));

    DeckEngine engine;
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (engine.deviceManager.getCurrentAudioDevice()->getTypeName(), "JACK");
    const double rate = engine.sampleRate.load();
    PadEngine pads ([&] { return (std::int64_t) engine.chunkPosition.load(); }, [&] { return engine.waitForCallbacks(); });
    pads.masterVolume = 1.0f;
    pads.setMix (plainMix());
    // The 0.5 phase makes the very first frame non-zero, about 0.4 * sin(0.5) = 0.19. Starting at
    // phase zero, the first audible frame would come one later than the start.
    pads.setSample (0, sampleOf ((int) rate, [] (int i) { return 0.4f * (float) std::sin (i * 0.05 + 0.5); }, 0, rate));
    pads.stepVelocity[0] = 127;
    engine.addSource (&pads);

    // The master, sample by sample, from the first tapped block on.
    std::vector<float> tapped ((size_t) (20 * rate) * 2);
    // These are written in the tap and polled by the test, hence atomic; -1 means not seen yet.
    std::atomic<juce::int64> tapStart{ -1 }, firstSound{ -1 };
    std::atomic<int> tappedFrames{ 0 };
    engine.setTap (0,
                   [&] (const juce::AudioBuffer<float>& bus, juce::int64 position)
                   {
                       if (tapStart.load() < 0)
                           tapStart = position;
                       for (int i = 0; i < bus.getNumSamples(); ++i)
                       {
                           // Frames are placed by device position, not by a running count, so a
                           // skipped block would leave a gap instead of shifting what follows.
                           const auto at = (size_t) (position - tapStart.load() + i);
                           if (at * 2 + 1 >= tapped.size())
                               return;
                           tapped[at * 2] = bus.getSample (0, i);
                           tapped[at * 2 + 1] = bus.getSample (1, i);
                           // Stored after both channels are written, so a frame that is counted is
                           // already in the buffer.
                           tappedFrames = (int) at + 1;
                           if (firstSound.load() < 0 && bus.getSample (0, i) != 0.0f)
                               firstSound = position + i;
                       }
                   });

    const testsupport::TempFolder temp;
    const auto file = temp.file ("pads.wav");
    juce::TimeSliceThread thread ("Tunelark pads recorder");
    thread.startThread();
    {
        // This scope ends the recording, and with it the writer, before the file is inspected
        // below.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        auto recording = std::make_unique<RecordingWriter> (std::move (writer), thread, 1 << 17);
        pads.recorder = recording.get();

        const auto start = engine.sampleCounter.load() + 4096;
        // The position is set before playing, so a callback that sees playing also sees the
        // requested start. It lies 4096 frames ahead to leave time for both stores.
        pads.startRequest = start;
        pads.playing = true;
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return firstSound.load() >= 0 && tappedFrames.load() > (int) (start - tapStart.load()) + 20000; }, 10000));
        EXPECT_EQ (firstSound.load(), start);
        pads.recorder = nullptr;
        // A callback already running may still hold the old pointer; waiting lets it finish before
        // the recording is destroyed.
        EXPECT_TRUE (engine.waitForCallbacks());
        engine.setTap (0, {});
    }
    thread.stopThread (2000);
    engine.removeSource (&pads);

    const auto soxi = [&] (const char* option)
    {
        tunelark::ChildProgram p;
        return p.start (juce::StringArray{ "soxi", option, file.getFullPathName() }) ? p.readAllProcessOutput().trim() : juce::String();
    };
    EXPECT_EQ (soxi ("-r"), juce::String ((int) rate));
    EXPECT_EQ (soxi ("-c"), "2");
    EXPECT_EQ (soxi ("-b"), "24");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> recorded (2, (int) reader->lengthInSamples);
    reader->read (&recorded, 0, recorded.getNumSamples(), 0, true, true);
    int first = -1;
    // Recording began before the start, so the file opens with a stretch of silence of no fixed
    // length. The first sound is the common point for lining up file and tap.
    for (int i = 0; i < recorded.getNumSamples() && first < 0; ++i)
        if (std::abs (recorded.getSample (0, i)) > 1e-6f)
            first = i;
    ASSERT_GE (first, 0);
    const auto tapFirst = (size_t) (firstSound.load() - tapStart.load());
    const int frames = std::min (20000, recorded.getNumSamples() - first);
    // Stops a very short recording from passing on a handful of frames.
    ASSERT_GT (frames, 10000);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_NEAR (recorded.getSample (ch, first + i), tapped[(tapFirst + (size_t) i) * 2 + (size_t) ch], 1.0 / (1 << 23)) << "frame " << i;
}
