/*
 * Pins the words shown for effects, beat lengths and modulation targets, and what applying a scene
 * changes in a Kit. Effect names out of range come back empty, whereas Kit::targetName holds a bad
 * index at the nearest target and still names it. Target names are built from the kit as it
 * stands, so the tests set bus names, effect kinds and instruments before they ask.
 */
#include "sampler/EffectVocabulary.h"
#include "sampler/documents/Kit.h"
#include "sampler/instruments/InstrumentEngines.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tunelark::sampler;

TEST (SamplerWords, EffectKindsAndRackEffectsHaveTheirNames)
{
    EXPECT_EQ (effectKindName (0), "Empty");
    EXPECT_EQ (effectKindName (7), "Tape wobble");
    EXPECT_EQ (effectKindName (8), "Gate / stutter");
    EXPECT_EQ (effectKindName (10), "Reverb");
    EXPECT_EQ (effectKindName (11), "");
    EXPECT_EQ (effectKindName (-1), "");

    using Captions = std::pair<juce::String, juce::String>;
    EXPECT_EQ (effectKnobNames (0), Captions ("Amount", "Tone"));
    EXPECT_EQ (effectKnobNames (1), Captions ("Cutoff", "Reso"));
    EXPECT_EQ (effectKnobNames (3), Captions ("Squash", "Release"));
    EXPECT_EQ (effectKnobNames (9), Captions ("Repeats", "Time"));
    EXPECT_EQ (effectKnobNames (12), Captions());
    // The smallest int can't be negated or lowered without overflow, so the range has to be
    // checked before any arithmetic on the index.
    EXPECT_EQ (effectKnobNames (std::numeric_limits<int>::min()), Captions());

    EXPECT_EQ (rackEffectName (0), "filter");
    EXPECT_EQ (rackEffectName (3), "crush");
    EXPECT_EQ (rackEffectName (4), "");
    EXPECT_EQ (rackEffectDisplayName (1), "Echo");
}

TEST (SamplerWords, BeatLengthsReadAsNoteValues)
{
    // A bar is 4 beats, so a length of b beats reads as 1 over 4 / b: 0.25 gives 1/16. A dot
    // stands for one and a half times the length, so 0.75 is a dotted 0.5 and gives "1/8.".
    // Whatever fits neither form is written in beats with two decimals. An error of 1e-7 is still
    // forgiven, one of 1e-5 isn't.
    const std::vector<std::pair<double, const char*>> rows = {
        { 0, "" },          { -1, "" },          { 4, "1 bar" },      { 1, "1/4" },         { 0.25, "1/16" },
        { 0.125, "1/32" },  { 2, "1/2" },        { 1.0 / 3, "1/12" }, { 0.75, "1/8." },     { 1.5, "1/4." },
        { 3, "1/2." },      { 6, "1/1." },       { 8, "8.00 beats" }, { 2.5, "2.50 beats" }, { 16, "16.00 beats" },
        { 4 + 1e-7, "1 bar" }, { 1 + 1e-5, "1.00 beats" },
        // Lengths too long to be 1/n of a bar stay beats, never "1/0"; no number is no length.
        { 1e9, "1000000000.00 beats" },
        { std::numeric_limits<double>::infinity(), "" },
        { std::numeric_limits<double>::quiet_NaN(), "" },
    };
    for (const auto& [beats, text] : rows)
        EXPECT_EQ (beatLengthText (beats), text) << beats;
    // The shortest lengths still give whole numbers, every digit written.
    const auto tiny = beatLengthText (1e-300);
    // 4 / 1e-300 is 4e300, a number of 301 digits, which with "1/" makes 303 characters. The
    // nearest double lies just below it, hence 3999 at the front.
    EXPECT_TRUE (tiny.startsWith ("1/3999") && tiny.length() == 303 && tiny.substring (2).containsOnly ("0123456789")) << tiny;

    // The lengths the gate and the echo knobs offer.
    juce::StringArray gate, echo;
    for (double b : { 0.125, 0.25, 0.5, 1.0, 2.0 })
        gate.add (beatLengthText (b));
    for (double b : { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0 })
        echo.add (beatLengthText (b));
    EXPECT_EQ (gate, juce::StringArray ({ "1/32", "1/16", "1/8", "1/4", "1/2" }));
    EXPECT_EQ (echo, juce::StringArray ({ "1/16", "1/8", "1/8.", "1/4", "1/4.", "1/2" }));
}

TEST (SamplerWords, TargetsAreNamedFromTheKit)
{
    Kit kit;
    kit.buses[2].name = "Keys";
    // Kind 1 calls its first knob "Cutoff", so the amount of this slot is named by that word; an
    // empty slot keeps "amount".
    kit.buses[0].chain[0].kind = 1;
    kit.banks.emplace_back();
    kit.banks[1].pads[2].instrument = Instrument{ engineKick, {} };

    using K = ModTargetKind;
    // Pads count 16 to a bank: 17 is bank 1, pad 1, so B2, and 1000 is bank 62, pad 8, held at Z9.
    // Effects count three to a bus: 4 is the second slot of the second bus. Instrument knobs count
    // 8 to a pad and 128 to a bank, so 128 + 2 * 8 + 1 is the second knob of B3. Negative indexes
    // give the first target, and kinds outside the enum give empty text.
    const std::vector<std::tuple<K, int, const char*>> rows = {
        { K::none, 5, "No target" },
        { K::padPitch, 0, "A1 pitch" },
        { K::padCutoff, 17, "B2 cutoff" },
        { K::padLevel, -4, "A1 level" },
        { K::padPitch, 415, "Z16 pitch" },
        { K::padPitch, 1000, "Z9 pitch" }, // the letter stops at Z
        { K::busLow, 0, "Drums low" },
        { K::busLevel, 7, "Vox level" },
        { K::busLevel, -2, "Drums level" },
        { K::busPan, 2, "Keys pan" },
        { K::effectAmount, 0, "Drums FX 1 cutoff" },
        { K::effectAmount, 4, "Bass FX 2 amount" },
        { K::effectAmount, 100, "Vox FX 2 amount" },
        { K::instParam, 0, "A1 knob 1" },                  // no instrument on the pad
        { K::instParam, 128 + 2 * 8 + 1, "B3 punch" },     // the kick's second knob
        { K::instParam, 128 + 2 * 8 + 7, "B3 knob 8" },    // past the kick's knobs
        { K::instParam, 5 * 128 + 4, "F1 knob 5" },        // a bank the kit doesn't have
        { K::instParam, 400 * 128, "Z1 knob 1" },
        { K::rackLevel, 1, "Echo level" },
        { K::rackLevel, 9, "Crush level" },
        { K::rackLevel, -9, "Filter level" },
        { (K) 14, 0, "" },
        { (K) -1, 0, "" },
    };
    for (const auto& [kind, index, text] : rows)
        EXPECT_EQ (kit.targetName (kind, index), text) << (int) kind << " " << index;

    // A pad holding an instrument with an engine out of range names the plain knob.
    kit.banks[0].pads[0].instrument = Instrument{ 99, {} };
    EXPECT_EQ (kit.targetName (K::instParam, 0), "A1 knob 1");
    kit.banks[0].pads[0].instrument = Instrument{ engineBass, {} };
    EXPECT_EQ (kit.targetName (K::instParam, 1), "A1 cutoff");
}

TEST (SamplerWords, ApplyingASceneCopiesOnlyTheMix)
{
    Kit kit;
    // The tempo, the bank, the pad's name and the saved flag lie outside the mix; they are set so
    // that their survival can be checked below.
    kit.bpm = 97;
    kit.banks.emplace_back();
    kit.banks[1].pads[0].name = "Kick";
    kit.scenes[5].saved = true;

    Scene scene; // never saved: applying doesn't look
    resetBuses (scene.buses);
    scene.buses[2].name = "Keys";
    scene.buses[1].level = 0.3;
    // The first value is the kind and the last one the on switch, both looked at after applying.
    scene.buses[0].chain[1] = { 9, 0.2, 0.8, 0.5, false };
    scene.master.glue = true;
    scene.master.effects.slots[2].on = true;
    scene.mods[3].target = { ModTargetKind::busPan, 1 };
    kit.applyScene (scene);

    EXPECT_EQ (kit.buses[2].name, "Keys");
    EXPECT_EQ (kit.buses[1].level, 0.3);
    EXPECT_EQ (kit.buses[0].chain[1].kind, 9);
    EXPECT_FALSE (kit.buses[0].chain[1].on);
    EXPECT_TRUE (kit.master.glue);
    EXPECT_TRUE (kit.master.effects.slots[2].on);
    EXPECT_EQ (kit.mods[3].target.kind, ModTargetKind::busPan);
    EXPECT_EQ (kit.bpm, 97);
    ASSERT_EQ (kit.banks.size(), 2u);
    EXPECT_EQ (kit.banks[1].pads[0].name, "Kick");
    // Applying neither stores the scene in a slot of the kit nor clears a slot already saved.
    EXPECT_TRUE (kit.scenes[5].saved);
    EXPECT_FALSE (kit.scenes[0].saved);
    EXPECT_EQ (kit.targetName (ModTargetKind::busMid, 2), "Keys mid");

    // After resetting, every slot is an empty one that is on, and no bus ducks.
    resetBuses (kit.buses);
    for (const auto& bus : kit.buses)
    {
        EXPECT_EQ (bus.duck.fromKind, 0);
        for (const auto& e : bus.chain)
        {
            EXPECT_EQ (e.kind, 0);
            EXPECT_TRUE (e.on);
        }
    }
}
