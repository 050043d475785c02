// The pad engine's shared state: lock words, tables, the event ring, the mix
// snapshots, sample hand-over and the step position of a device time.

#include "sampler/engine/PadEngineRig.h"

#include <thread>

using namespace padtest;
using tunelark::sampler::ModTarget;
using tunelark::sampler::ModTargetKind;
using tunelark::sampler::StepLock;

// Checks what the control side writes against what the engine stores or what its next callback
// does with it. Lock words, tables, sample pointers and step positions are read straight from the
// engine without rendering; events and mix snapshots need a callback before their effect shows.
// Several tests build a bare PadEngine, which works at 44100 Hz until it is prepared, while the
// others use a Driver at 48 kHz. One test lets a second thread run the callback while this one
// keeps publishing snapshots.
TEST (PadEngineLock, FieldsAreClampedIntoTheirWordAndDecodeBack)
{
    EXPECT_EQ (PadEngine::packLock (StepLock{}), 0xB0B864C8C8C8CULL);
    EXPECT_EQ (PadEngine::unpackLock (0xB0B864C8C8C8CULL), StepLock{});

    struct Case
    {
        StepLock in, out;
    };
    const auto lock = [] (int pitch, int filter, int pan, int fx, int chance, int ratchet, int when, int len, int nudge)
    { return StepLock{ pitch, filter, pan, fx, chance, ratchet, when, len, nudge }; };
    // The first two rows go past the limits, for example ratchet 7 becomes 4 and 0 becomes 1, and
    // length 999 becomes 384. The third sits on the limits and the last well inside, and both must
    // come back unchanged.
    const Case cases[] = {
        { lock (0, 0, 0, 100, 100, 7, 3, 0, -20), lock (0, 0, 0, 100, 100, 4, 2, 1, -11) },
        { lock (-30, 150, -150, -5, 0, 0, -1, 999, 30), lock (-12, 100, -100, 0, 0, 1, 0, 384, 11) },
        { lock (12, -100, 100, 0, 1, 4, 1, 384, -11), lock (12, -100, 100, 0, 1, 4, 1, 384, -11) },
        { lock (-7, 33, -42, 55, 66, 2, 2, 47, 5), lock (-7, 33, -42, 55, 66, 2, 2, 47, 5) },
    };
    for (const auto& c : cases)
    {
        const auto word = PadEngine::packLock (c.in);
        // The fields take up 53 bits; a bit above them would mean that a field had spilled over.
        EXPECT_EQ (word >> 53, 0u);
        EXPECT_EQ (PadEngine::unpackLock (word), c.out) << std::hex << word;
    }
    // Chance is the seven bits from bit 28: the default word holds 0x64 = 100 there.
    EXPECT_EQ ((PadEngine::packLock (lock (0, 0, 0, 100, 0, 1, 0, 24, 0)) >> 28) & 0x7F, 0u) << "chance 0 is stored as 0";
}

TEST (PadEngineTables, OutOfRangeArgumentsChangeNothing)
{
    auto engine = std::make_unique<PadEngine>();
    // With 26 banks, 16 pads and 64 steps this is the table's last entry, so the defaults reach
    // its end.
    EXPECT_EQ (engine->stepLock[(size_t) PadEngine::index (25, 15, 63)].load(), PadEngine::defaultLockWord);
    EXPECT_EQ (engine->stepKnobs[0].load(), ~0ULL);
    EXPECT_EQ (engine->bankLength[25].load(), 16);

    const auto sum = [&]
    {
        // Multiplying by 31 makes the sum depend on order, so a word moved elsewhere would show as
        // well. The unsigned overflow just wraps.
        std::uint64_t s = 0;
        for (const auto& w : engine->stepLock)
            s = s * 31 + w.load();
        return s;
    };
    const auto before = sum();
    StepLock odd;
    odd.pitch = 5;
    // Each triple has one index just outside its range. Unchecked, pad 16 of bank 0 would land on
    // pad 0 of bank 1, inside the table, which is why the whole table is compared.
    for (auto [bank, pad, step] : { std::tuple{ 26, 0, 0 }, { 0, 16, 0 }, { 0, 0, 64 }, { -1, 0, 0 }, { 0, -1, 0 }, { 0, 0, -1 } })
        engine->setStep (bank, pad, step, odd);
    EXPECT_EQ (sum(), before);
    engine->setStep (25, 15, 63, odd);
    EXPECT_EQ (PadEngine::unpackLock (engine->stepLock[(size_t) PadEngine::index (25, 15, 63)].load()).pitch, 5);

    // A lane of kind 0 switches the lane off and keeps its values.
    float values[64];
    for (int i = 0; i < 64; ++i)
        values[i] = (float) i / 64.0f;
    engine->setPadParams (3, 2, ModTarget{ ModTargetKind::busLevel, 1 }, values);
    // A lane's target word is its kind shifted up by 24 bits with the index below it.
    EXPECT_EQ (engine->laneTarget[3 * 16 + 2].load(), (std::uint32_t) ModTargetKind::busLevel << 24 | 1u);
    float other[64] = {};
    engine->setPadParams (3, 2, ModTarget{ ModTargetKind::none, 1 }, other);
    // Kind none clears the whole word, the index 1 included.
    EXPECT_EQ (engine->laneTarget[3 * 16 + 2].load(), 0u);
    // `other` is all zeros, so 10/64 shows that the earlier values were not overwritten.
    EXPECT_EQ (engine->laneValues[(size_t) PadEngine::index (3, 2, 10)].load(), 10.0f / 64.0f);
    engine->setPadParams (26, 0, ModTarget{ ModTargetKind::busLevel, 1 }, other);
    engine->setPadParams (0, 16, ModTarget{ ModTargetKind::busLevel, 1 }, other);
    // Lane 3 * 16 + 2 was switched off above, so any word that isn't 0 would come from the two
    // calls out of range.
    for (const auto& w : engine->laneTarget)
        EXPECT_EQ (w.load(), 0u);
}

TEST (PadEngineSamples, ABadSlotOrAReplacedSampleIsFreedOnlyWhenTheWaitSaysSo)
{
    // Declared before the engine, which holds a callback that refers to both and so must be
    // destroyed first.
    bool safe = false;
    int waits = 0;
    auto engine = std::make_unique<PadEngine> ([] { return std::int64_t{ 0 }; },
                                               [&]
                                               {
                                                   ++waits;
                                                   return safe;
                                               });
    // 26 * 16 = 416 is the first slot past the end.
    engine->setSample (416, level (0.5f));
    engine->setSample (-1, level (0.5f));
    for (const auto& s : engine->samples)
        EXPECT_EQ (s.load(), nullptr);
    // A refused sample was never visible to a callback, so it needs no wait.
    EXPECT_EQ (waits, 0);

    engine->setSample (5, level (0.5f));
    EXPECT_NE (engine->samples[5].load(), nullptr);
    EXPECT_EQ (waits, 0) << "nothing to free";

    // A callback still running after the wait's time keeps the old sample alive.
    engine->setSample (5, nullptr);
    EXPECT_EQ (engine->samples[5].load(), nullptr);
    EXPECT_EQ (waits, 1);
    // The wait answered false, so the old sample is kept on the retired list.
    EXPECT_EQ (engine->retiredCount(), 1);
    engine->setSample (5, level (0.25f));
    // The slot was empty, so this hand-over retires nothing.
    EXPECT_EQ (engine->retiredCount(), 1);
    engine->setSample (5, level (0.125f));
    EXPECT_EQ (engine->retiredCount(), 2);

    safe = true;
    // Asks the wait again, and with the answer now true both retired samples go.
    engine->purgeRetired();
    EXPECT_EQ (engine->retiredCount(), 0);
}

TEST (PadEngineSamples, AVoiceOfAReplacedSampleStopsAtTheNextCallback)
{
    Driver d;
    d.engine->setSample (3, level (0.5f));
    d.engine->trigger (3, 1.0f, 0.0);
    d.run();
    EXPECT_EQ (d.voicesOf (3), 1);
    d.engine->setSample (3, level (0.25f));
    d.run();
    EXPECT_EQ (d.voicesOf (3), 0);
    // The very first sample of the block is zero, so the old voice neither fades nor goes on with
    // the new sample.
    EXPECT_EQ (d.buffer.getSample (0, 0), 0.0f) << "without a fade";
}

TEST (PadEngineEvents, NoteOnsLeaveTheRingsLastPlacesToReleases)
{
    Driver d;
    d.engine->setSample (1, level (0.5f));
    d.engine->setSample (2, level (0.5f));
    // The ring holds ringSize - 1 events at most, and note-ons may not use the last releaseReserve
    // of those places.
    const int forNotes = PadEngine::ringSize - 1 - PadEngine::releaseReserve;
    for (int i = 0; i < forNotes - 1; ++i)
        d.engine->releaseNote (7, 0.0); // does nothing but take a place
    d.engine->trigger (1, 1.0f, 0.0);   // the last a note-on may take
    // With the note-ons' share used up, these fifty are dropped.
    for (int i = 0; i < 50; ++i)
        d.engine->trigger (2, 1.0f, 0.0);
    for (int i = 0; i < PadEngine::releaseReserve; ++i)
        d.engine->releaseNote (7, 0.0);
    // forNotes - 1 releases, one note-on and releaseReserve releases add up to ringSize - 1, so
    // none of the fifty took a place.
    EXPECT_EQ (d.engine->waitingEvents(), PadEngine::ringSize - 1) << "releases fill the ring to its last place";
    d.run();
    EXPECT_EQ (d.voicesOf (1), 1);
    // The refused note-ons are lost, not put off until there is room.
    EXPECT_EQ (d.voicesOf (2), 0);

    d.engine->trigger (2, 1.0f, 0.0);
    d.run();
    EXPECT_EQ (d.voicesOf (2), 1) << "the ring has room again";
}

TEST (PadEngineEvents, RendersBeforeTheDeviceEverPreparesIt)
{
    PadEngine* raw = nullptr;
    auto engine = std::make_unique<PadEngine>();
    raw = engine.get();
    raw->masterVolume = 1.0f;
    raw->setSample (0, level (0.5f));
    raw->trigger (0, 1.0f, 0.0);
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    raw->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
    // A constant sample stays at 0.5 when read at another rate, so the result doesn't depend on
    // the 48000 to 44100 conversion.
    EXPECT_FLOAT_EQ (out.getSample (0, 100), 0.5f);
    EXPECT_EQ (raw->deviceRate.load(), 44100.0);
}

TEST (PadEngineSnapshots, TheCallbackTakesTheNewestWholeSnapshot)
{
    Driver d;
    auto mix = plainMix();
    mix.buses[0].level = 0.3;
    d.engine->setMix (mix);
    mix.buses[0].level = 0.7;
    d.engine->setMix (mix);
    d.run();
    // Two snapshots came before one callback; the first is skipped and never played.
    EXPECT_EQ (d.engine->mixInUse().buses[0].level, 0.7);
    d.run();
    EXPECT_EQ (d.engine->mixInUse().buses[0].level, 0.7) << "taken once, kept";

    // The snapshot in use before the reader starts is itself whole, so a reader
    // that starts before the first new one comes doesn't count it as torn.
    mix.buses[1].level = 0.7;
    mix.buses[3].pan = -0.7;
    mix.pads[415].pan = 0.7f;
    d.engine->setMix (mix);
    d.run();

    // A reader on its own thread only ever sees whole snapshots.
    std::atomic<bool> done{ false };
    std::atomic<int> torn{ 0 }, taken{ 0 }, reads{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> out (2, 64);
            // No published level is -1, so the first snapshot read counts as taken.
            double last = -1;
            while (!done.load())
            {
                // From here on only this thread runs the callback; the other one does nothing but
                // publish.
                d.engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 64));
                const auto& m = d.engine->mixInUse();
                const double v = m.buses[0].level;
                // The compared fields lie far apart, from the first bus to the last pad, so a
                // half-copied snapshot would mix two values. Exact comparison holds because both
                // sides go through the same negation and float cast.
                if (m.buses[1].level != v || m.buses[3].pan != -v || m.pads[415].pan != (float) v)
                    ++torn;
                if (v != last)
                    ++taken;
                last = v;
                ++reads;
            }
        });
    // However late the reader's thread gets going, it reads while snapshots keep coming.
    for (int i = 0; i < 2000 || reads.load() < 200; ++i)
    {
        const double v = (i % 100) / 100.0;
        mix.buses[0].level = mix.buses[1].level = v;
        mix.buses[3].pan = -v;
        mix.pads[415].pan = (float) v;
        d.engine->setMix (mix);
    }
    // The thread uses `d` and the counters by reference, so it has to be joined before they are
    // read or destroyed.
    done = true;
    audio.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_GT (taken.load(), 0);
}

TEST (PadEngineSteps, StepPositionOfADeviceTime)
{
    auto engine = std::make_unique<PadEngine>();
    // Positions count from this device sample, and any time before it gives 0.
    engine->patternStart = 1000;
    engine->tempo = 120;
    // 44100 Hz, 120 BPM: a step is 5512.5 samples; step 1 starts at the next whole sample.
    EXPECT_EQ (engine->stepPosition (999), 0.0);
    EXPECT_EQ (engine->stepPosition (1000), 0.0);
    EXPECT_EQ (engine->stepPosition (1000 + 5513), 1.0);
    // The fraction runs between whole-sample step starts: step 0 is 5513 samples long here, not
    // 5512.5.
    EXPECT_NEAR (engine->stepPosition (1000 + 5512), 5512.0 / 5513.0, 1e-12);
    EXPECT_EQ (engine->stepPosition (1000 + 11025), 2.0);

    engine->swing = 0.5;
    // Step 1 starts at 1.5 * 5512.5 = 8268.75, rounded to 8269; step 2 stays at 11025.
    EXPECT_EQ (engine->stepPosition (1000 + 8269), 1.0) << "1.5 steps, rounded";
    EXPECT_EQ (engine->stepPosition (1000 + 11025), 2.0);
    EXPECT_NEAR (engine->stepPosition (1000 + 8268), 8268.0 / 8269.0, 1e-12);
    // The late step 1 is only 11025 - 8269 = 2756 samples long, and half of that, 1378, puts its
    // middle at 9647.
    EXPECT_NEAR (engine->stepPosition (1000 + 9647), 1.5, 1e-3);
}
