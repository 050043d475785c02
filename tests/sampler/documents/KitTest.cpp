/*
 * Checks the plain data records before any document is involved: the values a new Kit and Groove
 * start with, that a copied bank is independent of its original, and that a moved kit arrives
 * complete. The defaults matter beyond these tests, because the document writer leaves some values
 * out when they are at their defaults and reading fills them in again.
 */
#include "sampler/documents/Kit.h"
#include "sampler/documents/Groove.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;

// Walks the default kit from the top level down to its pads. The expected values are written out
// as literals, so changing a default listed here fails the test.
TEST (SamplerKit, DefaultKitHoldsOneEmptyBankTheNamedBusesAndNoScene)
{
    const Kit kit;
    ASSERT_EQ (kit.banks.size(), 1u);
    EXPECT_EQ (kit.bpm, 120);
    EXPECT_EQ (kit.swing, 0);
    EXPECT_EQ (kit.volume, 0.85);
    EXPECT_TRUE (kit.song.empty());
    EXPECT_TRUE (kit.songLoop);

    const char* names[] = { "Drums", "Bass", "Music", "Vox" };
    for (size_t b = 0; b < 4; ++b)
    {
        const auto& bus = kit.buses[b];
        EXPECT_EQ (bus.name, names[b]);
        EXPECT_EQ (bus.lowCut, 20);
        EXPECT_EQ (bus.highCut, 20000);
        EXPECT_EQ (bus.midHz, 1000);
        EXPECT_EQ (bus.level, 1.0);
        EXPECT_FALSE (bus.mute);
        for (const auto& effect : bus.chain)
        {
            EXPECT_EQ (effect.kind, 0);
            EXPECT_EQ (effect.amount, 0.5);
            EXPECT_EQ (effect.tone, 0.5);
            EXPECT_EQ (effect.mix, 1.0);
            EXPECT_TRUE (effect.on);
        }
        EXPECT_EQ (bus.duck.fromKind, 0);
        EXPECT_EQ (bus.duck.threshold, -24);
        EXPECT_EQ (bus.duck.ratio, 4);
        EXPECT_EQ (bus.duck.attack, 5);
        EXPECT_EQ (bus.duck.release, 150);
        EXPECT_EQ (bus.duck.amount, 12);
    }

    EXPECT_FALSE (kit.master.glue);
    EXPECT_EQ (kit.master.glueAmount, 0.5);
    EXPECT_TRUE (kit.master.limiter);
    const double rackAmounts[] = { 0.5, 0.4, 0.4, 0.4 };
    for (size_t s = 0; s < 4; ++s)
    {
        EXPECT_FALSE (kit.master.effects.slots[s].on);
        EXPECT_EQ (kit.master.effects.slots[s].amount, rackAmounts[s]);
    }
    // The order holds slot indexes: echo, reverb, crush, then the filter last.
    EXPECT_EQ (kit.master.effects.order, (std::array<int, 4>{ 1, 2, 3, 0 }));

    for (const auto& mod : kit.mods)
    {
        EXPECT_EQ (mod.shape, 0);
        EXPECT_TRUE (mod.sync);
        EXPECT_EQ (mod.beats, 4);
        EXPECT_EQ (mod.hz, 1);
        EXPECT_EQ (mod.depth, 0.5);
        EXPECT_EQ (mod.retrigger, 0);
        for (double v : mod.steps)
            EXPECT_EQ (v, 0);
        EXPECT_EQ (mod.target.kind, ModTargetKind::none);
        EXPECT_EQ (mod.target.index, -1);
        EXPECT_EQ (mod.crossFrom, -1);
        EXPECT_FALSE (mod.crossRate);
        EXPECT_EQ (mod.crossAmount, 0.5);
    }

    for (const auto& scene : kit.scenes)
    {
        EXPECT_FALSE (scene.saved);
        for (const auto& bus : scene.buses)
        {
            // The buses inside an unsaved scene carry no names, unlike kit.buses above; reading an
            // empty scene object is what fills in names such as "Vox".
            EXPECT_TRUE (bus.name.isEmpty());
            EXPECT_EQ (bus.highCut, 20000);
        }
        EXPECT_TRUE (scene.master.limiter);
    }

    const auto& bank = kit.banks[0];
    EXPECT_EQ (bank.length, 16);
    EXPECT_FALSE (bank.layer);
    EXPECT_EQ (bank.muted, 0);
    EXPECT_EQ (bank.mixMute, 0);
    EXPECT_EQ (bank.solo, 0);
    EXPECT_TRUE (bank.automation.empty());
    // Counts over all 64 steps, not just the 16 in the default length, so values beyond the length
    // are checked too. Counting gives one failure per kind instead of one for each of the 1024
    // steps.
    int stepsOn = 0, lockedSteps = 0, lockedKnobs = 0;
    for (int p = 0; p < 16; ++p)
        for (int s = 0; s < 64; ++s)
        {
            stepsOn += bank.steps[(size_t) p][(size_t) s] != 0;
            lockedSteps += !bank.locks[(size_t) p][(size_t) s].isDefault();
            for (auto knob : bank.knobLocks[(size_t) p][(size_t) s])
                lockedKnobs += knob != Bank::knobUnlocked;
        }
    EXPECT_EQ (stepsOn, 0);
    EXPECT_EQ (lockedSteps, 0);
    EXPECT_EQ (lockedKnobs, 0);

    const StepLock lock;
    // Pins the order of the nine fields along with their values, which brace lists elsewhere in
    // the tests rely on.
    EXPECT_EQ (lock, (StepLock{ 0, 0, 0, 100, 100, 1, 0, 24, 0 }));

    for (const auto& pad : bank.pads)
    {
        EXPECT_TRUE (pad.name.isEmpty());
        EXPECT_TRUE (pad.sample.isEmpty());
        EXPECT_EQ (pad.start, 0);
        EXPECT_EQ (pad.end, 1);
        EXPECT_EQ (pad.gain, 0.8);
        EXPECT_FALSE (pad.instrument.has_value());
        EXPECT_EQ (pad.shape.decay, 0.3);
        EXPECT_EQ (pad.shape.release, 0.01);
        EXPECT_EQ (pad.eq.midQ, 0.7);
        EXPECT_FALSE (pad.arp.on);
        EXPECT_EQ (pad.arp.rate, 2);
        EXPECT_EQ (pad.arp.gate, 50);
        EXPECT_EQ (pad.arp.octaves, 1);
        EXPECT_EQ (pad.fxRack.order, (std::array<int, 4>{ 1, 2, 3, 0 }));
    }
}

// Changes the copy through a string, an optional, a vector and fixed arrays, then expects the
// original untouched. Storage shared between the two would show up as a changed original.
TEST (SamplerKit, CopiedBankSharesNothing)
{
    Bank original;
    original.pads[3].name = "Kick";
    original.pads[3].instrument = Instrument{ 6, {} };
    original.automation.push_back ({ ModTargetKind::busLevel, 1, {} });
    original.automation[0].values[5] = 0.25f;
    original.steps[3][0] = 100;

    Bank copy = original;
    copy.pads[3].name = "Snare";
    // Writes into the existing instrument instead of replacing it, so shared storage would change
    // the original's engine from 6 to 7.
    copy.pads[3].instrument->engine = 7;
    copy.automation[0].values[5] = 0.75f;
    copy.automation.push_back ({});
    copy.steps[3][0] = 0;
    copy.locks[3][0].pitch = 5;

    EXPECT_EQ (original.pads[3].name, "Kick");
    EXPECT_EQ (original.pads[3].instrument->engine, 6);
    // Shows that push_back on the copy didn't lengthen the original, and guards the index on the
    // next line.
    ASSERT_EQ (original.automation.size(), 1u);
    EXPECT_EQ (original.automation[0].values[5], 0.25f);
    EXPECT_EQ (original.steps[3][0], 100);
    EXPECT_TRUE (original.locks[3][0].isDefault());
}

TEST (SamplerKit, MovedKitKeepsSceneSlotsAndSongLoop)
{
    Kit source;
    source.scenes[2].saved = true;
    source.scenes[2].buses[1].level = 0.5;
    source.songLoop = false;
    source.song.push_back ({ 1, 4 });
    source.banks.emplace_back();

    Kit target;
    // Move assignment onto a kit that already holds defaults, so the target's own scenes, song and
    // bank have to be replaced. source isn't read after this, since a moved-from object has no
    // promised contents.
    target = std::move (source);
    EXPECT_TRUE (target.scenes[2].saved);
    EXPECT_EQ (target.scenes[2].buses[1].level, 0.5);
    EXPECT_FALSE (target.scenes[0].saved);
    EXPECT_FALSE (target.songLoop);
    ASSERT_EQ (target.song.size(), 1u);
    EXPECT_EQ (target.banks.size(), 2u);
}

TEST (GrooveRecords, DefaultGrooveHasFourPlainTracks)
{
    const Groove groove;
    EXPECT_EQ (groove.bpm, 120);
    EXPECT_EQ (groove.bars, 16);
    EXPECT_EQ (groove.masterVolume, 0.85);
    EXPECT_TRUE (groove.limiter);
    EXPECT_TRUE (groove.phrases.empty());
    ASSERT_EQ (groove.tracks.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        // Names count from 1 while the index counts from 0.
        EXPECT_EQ (groove.tracks[i].name, "Track " + juce::String ((int) i + 1));
        EXPECT_EQ (groove.tracks[i].volume, 0.8);
        EXPECT_EQ (groove.tracks[i].pan, 0);
        EXPECT_FALSE (groove.tracks[i].recording || groove.tracks[i].monitor || groove.tracks[i].mute);
        EXPECT_TRUE (groove.tracks[i].clips.empty());
    }
    const Clip clip;
    EXPECT_EQ (clip.bars, 1);
    const Phrase phrase;
    EXPECT_EQ (phrase.bpm, 120);
    EXPECT_EQ (phrase.gain, 1.0);
}
