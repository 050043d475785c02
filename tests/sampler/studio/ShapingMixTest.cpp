/*
 * Checks a sampler studio's mix settings: bus levels, ducking, effect chains, pad EQ, scenes and
 * stored chains. Each test builds its own StudioRig, calls the studio's edit methods and then
 * reads the kit, the logged features or the dirty flag to see what was accepted. Out-of-range
 * indices are mixed in with valid ones, and the values around them must stay put. The last test
 * renders audio through the two helpers at the top and compares peaks, so it relies on ratios
 * rather than on exact output levels.
 */
#include "ShapingRig.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace tunelark::sampler;
using shaping::StudioRig;

namespace
{
// A sine on a pad of the first bank, handed to the engine.
void sineOnPad (StudioRig& rig, int pad, double hz, int bus, int mode = 0)
{
    auto& studio = rig.studio();
    Audio audio;
    audio.sampleRate = 48000;
    // 96000 frames at 48000 Hz give 2 s of sound, longer than the half second that heard()
    // renders, so the sample can't run out during a measurement.
    audio.buffer = makeSines (48000, 96000, { hz, hz }, 0.5f);
    const auto name = studio.saveSample (audio, "sine");
    studio.editPad (pad,
                    [&] (Pad& p)
                    {
                        p.sample = name;
                        p.bus = bus;
                        p.mode = mode;
                        p.gain = 1;
                        p.shape.decay = 4;
                    });
}

// The loudest output from 0.1 s to 0.5 s after the pads are struck.
float heard (StudioRig& rig, std::initializer_list<int> pads)
{
    auto& engine = rig.studio().padEngine;
    engine.stopAll();
    // This output is thrown away. It gives whatever an earlier call left sounding time to end, so
    // that it doesn't add to the next peak.
    rig.render (4096);
    for (int p : pads)
        engine.trigger (p, 1.0f, 0.0);
    // The peak is taken from frame 4800 of 24000, which leaves the strike and the onset of any
    // ducking out of the result.
    return StudioRig::peak (rig.render (24000), 4800);
}
} // namespace

TEST (ShapingMix, BusEditsReportTheirFeatureAndABusNeverDucksItself)
{
    StudioRig rig;
    auto& studio = rig.start();
    studio.editBus (0, [] (Bus& b) { b.level = 0.5; });
    EXPECT_EQ (studio.loggedFeatures.count ("bus_mix"), 1u);
    // A level edit must log only the mix feature; the EQ feature appears once a band setting such
    // as midHz changes.
    EXPECT_EQ (studio.loggedFeatures.count ("bus_eq"), 0u);
    studio.editBus (0, [] (Bus& b) { b.midHz = 2000; });
    EXPECT_EQ (studio.loggedFeatures.count ("bus_eq"), 1u);
    // The buses are numbered 0 to 3, so index 4 must be ignored. Bus 0 keeping 0.5 shows that the
    // edit didn't land there instead.
    studio.editBus (4, [] (Bus& b) { b.level = 0; });
    EXPECT_EQ (studio.kit.buses[0].level, 0.5);

    // Bus 2 names itself as its duck source, and the edit comes back with fromKind 0, meaning no
    // source. The same edit with bus 0 as source is kept.
    studio.editDuck (2,
                     [] (Duck& d)
                     {
                         d.fromKind = 1;
                         d.fromIndex = 2;
                         d.amount = 6;
                     });
    EXPECT_EQ (studio.kit.buses[2].duck.fromKind, 0);
    studio.editDuck (2,
                     [] (Duck& d)
                     {
                         d.fromKind = 1;
                         d.fromIndex = 0;
                     });
    EXPECT_EQ (studio.kit.buses[2].duck.fromKind, 1);

    studio.editMaster ([] (Master& m) { m.glue = true; });
    EXPECT_TRUE (studio.kit.master.glue);
    EXPECT_EQ (studio.loggedFeatures.count ("master"), 1u);

    studio.editEffect (1, 2, [] (Effect& e) { e.kind = 9; });
    // A chain has slots 0 to 2. If slot 3 were clamped to the last slot, the 9 just written there
    // would turn into 4.
    studio.editEffect (1, 3, [] (Effect& e) { e.kind = 4; });
    EXPECT_EQ (studio.kit.buses[1].chain[2].kind, 9);
}

TEST (ShapingMix, MovingAnEffectKeepsModulatorsOnTheirEffects)
{
    StudioRig rig;
    auto& studio = rig.start();
    auto& chain = studio.kit.buses[1].chain;
    chain[0].kind = 1;
    chain[2].kind = 10;
    chain[2].on = false;
    // An effect target's index is bus * 3 + slot, so bus 1 slot 2 is 1 * 3 + 2 = 5.
    const std::array<int, 4> targets{ 3, 5, 4, 0 }; // bus 1 slot 0, slot 2, slot 1; bus 0 slot 0
    for (int m = 0; m < 4; ++m)
        studio.kit.mods[(size_t) m].target = { ModTargetKind::effectAmount, targets[(size_t) m] };
    studio.kit.mods[3].target.kind = ModTargetKind::busLevel; // index 0 of another kind stays

    // The move swaps the two slots and leaves the middle one alone. Targets 3 and 5 therefore
    // trade places and 4 stays, so each modulator still drives the effect it was set on.
    studio.moveEffect (1, 0, 2);
    EXPECT_EQ (chain[0].kind, 10);
    EXPECT_FALSE (chain[0].on);
    EXPECT_EQ (chain[2].kind, 1);
    EXPECT_EQ (studio.kit.mods[0].target.index, 5);
    EXPECT_EQ (studio.kit.mods[1].target.index, 3);
    EXPECT_EQ (studio.kit.mods[2].target.index, 4);
    EXPECT_EQ (studio.kit.mods[3].target.index, 0);

    studio.dirty = false;
    // In turn: a slot moved onto itself, a slot past the end, a bus past the end and a negative
    // slot. None may change the chain or mark the kit dirty.
    for (const auto& move : { std::array<int, 3>{ 1, 1, 1 }, { 1, 0, 3 }, { 4, 0, 1 }, { 1, -1, 0 } })
        studio.moveEffect (move[0], move[1], move[2]);
    EXPECT_FALSE (studio.dirty);
    EXPECT_EQ (chain[0].kind, 10);
}

TEST (ShapingMix, PadEqIsClampedAndTargetsReadAsZeroToOne)
{
    StudioRig rig;
    auto& studio = rig.start();
    studio.editEq (3,
                   [] (PadEq& eq)
                   {
                       eq.midQ = 20;
                       eq.low = -30;
                       eq.midHz = 50;
                       eq.high = 16;
                   });
    const auto& eq = studio.kit.banks[0].pads[3].eq;
    // Each value was set outside its range and is stored at the nearest limit: Q 20 becomes 10,
    // low -30 becomes -15, 50 Hz becomes 100 and high 16 becomes 15.
    EXPECT_EQ (eq.midQ, 10);
    EXPECT_EQ (eq.low, -15);
    EXPECT_EQ (eq.midHz, 100);
    EXPECT_EQ (eq.high, 15);
    EXPECT_EQ (studio.reportedMixEvents.count ("eq"), 1u);
    studio.editEq (16, [] (PadEq& e) { e.low = 3; });

    auto& kit = studio.kit;
    // Growing the banks can move the pads that eq refers to, so the checks on eq have to stay
    // above this line.
    kit.banks.resize (2);
    kit.banks[1].pads[2].pitch = 12;
    kit.banks[0].pads[5].pan = -0.5;
    kit.buses[2].low = -15;
    kit.buses[3].level = 0.25;
    kit.buses[1].chain[2].amount = 0.7;
    kit.banks[1].pads[4].instrument = Instrument{ 6, { 0, 0, 0.3f } };
    kit.master.effects.slots[3].amount = 0.9;
    struct Case
    {
        ModTargetKind kind;
        int index;
        double expected;
    };
    // Pad targets count 16 pads to a bank, so 18 is bank 1 pad 2, where pitch 12 reads 0.75 and an
    // unshifted pad 0.5. Pan -0.5 reads (-0.5 + 1) / 2 = 0.25. Bus indices clamp: 9 reads bus 3
    // and -4 reads bus 0. Instrument parameters take 8 places a pad, so 128 + 4 * 8 + 2 is bank 1,
    // pad 4, parameter 2.
    const std::vector<Case> cases{
        { ModTargetKind::none, 3, 0 },
        { ModTargetKind::padPitch, 18, 0.75 },
        { ModTargetKind::padPitch, -1, 0.5 },
        { ModTargetKind::padPitch, 40, 0.5 },
        { ModTargetKind::padPan, 5, 0.25 },
        { ModTargetKind::padLevel, 5, 0.8 },
        { ModTargetKind::padCutoff, 5, 1 },
        { ModTargetKind::busLow, 2, 0 },
        { ModTargetKind::busMid, 2, 0.5 },
        { ModTargetKind::busLevel, 9, 0.25 },
        { ModTargetKind::busLevel, -4, 1 },
        { ModTargetKind::effectAmount, 5, 0.7 },
        { ModTargetKind::effectAmount, -7, 0.5 },
        { ModTargetKind::instParam, 128 + 4 * 8 + 2, 0.3f },
        { ModTargetKind::instParam, 3, 0 },
        { ModTargetKind::rackLevel, 7, 0.9 },
        { (ModTargetKind) 14, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (studio.targetValue (c.kind, c.index), c.expected, 1e-6) << (int) c.kind << " " << c.index;
}

TEST (ShapingMix, ScenesKeepTheMixAndRecallItWithTheCrossfade)
{
    StudioRig rig;
    auto& studio = rig.start();
    studio.kit.banks[0].steps[0][0] = 100;
    studio.editBus (0,
                    [] (Bus& b)
                    {
                        b.name = "Kicks";
                        b.level = 0.9;
                    });
    studio.saveScene (3);
    EXPECT_TRUE (studio.kit.scenes[3].saved);
    EXPECT_EQ (studio.loggedFeatures.count ("scene_save"), 1u);

    studio.editBus (0,
                    [] (Bus& b)
                    {
                        b.name = "Other";
                        b.level = 0.1;
                    });
    studio.kit.banks[0].steps[0][0] = 50;
    studio.recallScene (3);
    EXPECT_EQ (studio.kit.buses[0].level, 0.9);
    EXPECT_EQ (studio.kit.buses[0].name, "Kicks");
    // Steps aren't part of a scene: the 50 written after the save survives the recall, while the
    // bus name and level go back.
    EXPECT_EQ (studio.kit.banks[0].steps[0][0], 50);
    EXPECT_EQ (studio.sceneMix, 0);

    studio.saveScene (1);
    studio.sceneMix = 0.4;
    studio.recallScene (1); // the crossfade's B slot
    EXPECT_EQ (studio.sceneMix, 1);
    studio.recallScene (3);
    EXPECT_EQ (studio.sceneMix, 0);

    // 0.4 is neither end of the crossfade, so a recall that wrongly went through would show as 0
    // or 1.
    studio.sceneMix = 0.4;
    studio.editBus (0, [] (Bus& b) { b.level = 0.2; });
    studio.loggedFeatures.clear();
    // Slot 5 was never saved, and -1 and 8 lie outside the scene slots. The log is cleared first
    // because the earlier saves and edits had already filled it.
    for (int slot : { 5, -1, 8 })
        studio.recallScene (slot);
    studio.saveScene (8);
    EXPECT_EQ (studio.kit.buses[0].level, 0.2);
    EXPECT_EQ (studio.sceneMix, 0.4);
    EXPECT_TRUE (studio.loggedFeatures.empty());
}

TEST (ShapingMix, StoredChainsReadTheExampleWriteCrLfAndSetADamagedFileAside)
{
    ASSERT_TRUE (haveProgram ("python3"));
    StudioRig rig;
    const auto file = rig.data.folder().getChildFile ("Sampler").getChildFile ("chains.json");
    file.getParentDirectory().createDirectory();
    // The nameless entry is dropped on loading, which leaves one chain. Dub gives only a kind for
    // one slot, so the other fields and the two missing slots must come from defaults.
    file.replaceWithText (R"({"chains": [{"name": "", "chain": []}, {"name": "Dub", "chain": [{"kind": "echo"}]}]})");
    auto chains = SamplerStudio::loadChains();
    ASSERT_EQ (chains.size(), 1u);
    EXPECT_EQ (chains[0].name, "Dub");
    EXPECT_EQ (chains[0].chain[0].kind, 9);
    for (int s = 0; s < 3; ++s)
    {
        const auto& e = chains[0].chain[(size_t) s];
        EXPECT_EQ (e.kind, s == 0 ? 9 : 0);
        EXPECT_EQ (e.amount, 0.5);
        EXPECT_EQ (e.tone, 0.5);
        EXPECT_EQ (e.mix, 1.0);
        EXPECT_TRUE (e.on);
    }

    auto& studio = rig.start();
    studio.kit.buses[0].chain[1] = { 3, 0.25, 0.75, 0.5, false };
    chains.push_back ({ "Squash", studio.kit.buses[0].chain });
    ASSERT_TRUE (SamplerStudio::saveChains (chains).ok);
    juce::String out;
    // Python reads the raw bytes, so line endings are seen as written: equal counts of LF and CRLF
    // mean there is no bare LF. The printed dictionary keeps the file's key order, so the expected
    // text also fixes that order, along with kind 3 being stored by name.
    ASSERT_TRUE (runProgram ({ "python3", "-c",
                               "import json,sys; b=open(sys.argv[1],'rb').read(); d=json.loads(b); "
                               "print(b.count(b'\\r\\n')>0, b.count(b'\\n')==b.count(b'\\r\\n'), [c['name'] for c in d['chains']], "
                               "d['chains'][1]['chain'][1])",
                               file.getFullPathName() },
                             &out));
    EXPECT_EQ (out.trim(), "True True ['Dub', 'Squash'] {'kind': 'compressor', 'amount': 0.25, 'tone': 0.75, 'mix': 0.5, 'on': False}");

    const auto read = SamplerStudio::loadChains();
    ASSERT_EQ (read.size(), 2u);
    studio.loadChain (3, read[1].chain);
    EXPECT_EQ (studio.kit.buses[3].chain[1].kind, 3);
    EXPECT_FALSE (studio.kit.buses[3].chain[1].on);
    EXPECT_EQ (studio.kit.buses[3].chain[1].mix, 0.5);
    EXPECT_EQ (studio.loggedFeatures.count ("chain_load"), 1u);
    studio.loadChain (4, read[0].chain);

    // Saving no chains must still write a valid file with an empty list.
    ASSERT_TRUE (SamplerStudio::saveChains ({}).ok);
    EXPECT_TRUE (
        runProgram ({ "python3", "-c", "import json,sys; assert json.load(open(sys.argv[1]))=={'chains': []}", file.getFullPathName() }));

    // A damaged file is set aside and told; saving afterwards can't write over it.
    rig.told.clear();
    // The JSON breaks off inside a string, so it can't be parsed. Loading returns nothing, reports
    // once and renames the file, with its text kept under the new name.
    file.replaceWithText (R"({"chains": [{"name": "Keep me")");
    EXPECT_TRUE (SamplerStudio::loadChains().empty());
    ASSERT_EQ (rig.told.size(), 1);
    EXPECT_TRUE (rig.told[0].contains ("stored chains")) << rig.told[0];
    const auto aside = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "chains (damaged *).json");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_TRUE (aside[0].loadFileAsString().contains ("Keep me"));
    EXPECT_FALSE (file.existsAsFile());
}

TEST (ShapingMix, ALevelADuckAndARecalledSceneAreHeard)
{
    StudioRig rig;
    auto& studio = rig.start();
    rig.playByHand();
    // With the limiter on, gain reduction could bend the ratios below, which expect output to
    // follow bus level directly.
    studio.editMaster ([] (Master& m) { m.limiter = false; });
    sineOnPad (rig, 0, 440, 0);
    sineOnPad (rig, 1, 660, 1);

    const float full = heard (rig, { 0 });
    // Later checks divide by this peak, so a silent render has to stop the test here.
    ASSERT_GT (full, 0.1f);
    studio.saveScene (0);
    studio.editBus (0, [] (Bus& b) { b.level = 0.25; });
    EXPECT_NEAR (heard (rig, { 0 }) / full, 0.25f, 0.03f);
    studio.recallScene (0);
    EXPECT_NEAR (heard (rig, { 0 }) / full, 1.0f, 0.03f);

    // Bus 1 ducked by bus 0: together they are quieter than undocked.
    const float together = heard (rig, { 0, 1 });
    studio.editDuck (1,
                     [] (Duck& d)
                     {
                         d.fromKind = 1;
                         d.fromIndex = 0;
                         d.threshold = -40;
                         d.ratio = 20;
                         d.amount = 24;
                         d.attack = 1;
                     });
    const float ducked = heard (rig, { 0, 1 });
    // The two bounds work together. If full were 0.4 and together 0.76, ducked would have to lie
    // between 0.32 and 0.608: low enough to show bus 1 pulled down, high enough to show bus 0
    // still sounding.
    EXPECT_LT (ducked, together * 0.8f);
    EXPECT_GT (ducked, full * 0.8f);
}
