/*
 * Runs the pattern generator in its various modes on prepared banks and compares what comes back:
 * the bank, the variation copies, the hit count, the message and the changed pads. Most tests set
 * up options through one helper, change a field or two and call run, while the index test calls
 * generate directly with a list of banks. The checks cover repeatability by seed, invalid input,
 * refusals, and the rows and velocities of the pulse mode. Random results are tested over many
 * seeds against ranges, not exact patterns.
 */
#include "sampler/generators/PatternGenerator.h"

#include "GenFixtures.h"

#include <gtest/gtest.h>

#include <set>

using namespace tunelark::sampler;
using namespace genfixtures;

namespace
{
// Sets one target pad and one locked pad for every mode, leaving the other fields at their
// defaults. Tests that need all pads free, or all of them locked, overwrite lockedPads afterwards.
GenerateOptions optionsFor (int mode, std::uint32_t seed = 7)
{
    GenerateOptions o;
    o.mode = mode;
    o.seed = seed;
    o.pad = 6;
    o.lockedPads = 1 << lockedPad;
    return o;
}

} // namespace

TEST (PatternGenerator, BankIndexOutOfRangeGivesTheEmptyResult)
{
    const std::vector<Bank> banks{ fixtureBank (16) };
    // The list holds one bank, so only index 0 is valid, and -1 and 1 are its nearest neighbours
    // on either side.
    for (int index : { -1, 1 })
    {
        const auto result = generate (banks, index, optionsFor (modeDrums));
        EXPECT_EQ (result.hits, 0);
        EXPECT_TRUE (result.message.isEmpty());
        EXPECT_TRUE (result.variations.empty());
        // A bad index gives a default Bank, not a copy of the one in the list. A refusal is
        // different: it hands back the input pattern.
        EXPECT_TRUE (samePattern (result.bank, Bank{}));
    }
}

TEST (PatternGenerator, ModesItDoesNotMakeGiveTheUnchangedCopy)
{
    const auto bank = fixtureBank (32);
    // The plain numbers 8 and -1 must behave like the two named modes: the pattern is copied, the
    // message stays empty, and hits still counts what the bank already held.
    for (int mode : { (int) modeRebound, (int) modeTexture, 8, -1 })
    {
        const auto result = run (bank, optionsFor (mode));
        EXPECT_TRUE (samePattern (result.bank, bank)) << mode;
        EXPECT_TRUE (result.bank.layer);
        EXPECT_TRUE (result.message.isEmpty());
        EXPECT_EQ (result.hits, countHits (bank));
    }
}

TEST (PatternGenerator, SameOptionsSamePatternAndAgainAnother)
{
    const auto bank = fixtureBank (64);
    // Stepping through the modes with ++ needs their values to stay consecutive from modeDrums to
    // modeVocalChops.
    for (int mode = modeDrums; mode <= modeVocalChops; ++mode)
    {
        auto o = optionsFor (mode, 1234);
        o.variations = 3;
        // With -1 the progression is picked by the generator, so chord runs must repeat that
        // choice as well.
        o.progression = -1;
        const auto a = run (bank, o), b = run (bank, o);
        EXPECT_EQ (resultText (bank, o, a), resultText (bank, o, b)) << mode;

        // The high bits of the seed count: they are widened before the shift.
        std::set<std::string> texts;
        // 1234 is below 2^24, so the last two seeds differ from the first in a single high bit
        // each, bit 24 and bit 31.
        for (auto seed : { 1234u, 1235u, 1234u + (1u << 24), 1234u + (1u << 31) })
        {
            o.seed = seed;
            const auto r = run (bank, o);
            auto text = resultText (bank, o, r);
            // Leave out the header line, which names the seed.
            texts.insert (text.fromFirstOccurrenceOf ("\n", false, false).toStdString());
        }
        // A set drops equal texts, so a size of 4 means that no two seeds gave the same result.
        EXPECT_EQ (texts.size(), 4u) << mode;
    }
}

TEST (PatternGenerator, TwoRunsAgreeOnEverySeed)
{
    const auto bank = fixtureBank (64);
    for (std::uint32_t seed = 1; seed <= 2000; ++seed)
    {
        auto o = optionsFor ((int) (seed % 6), seed);
        o.variations = 2;
        o.chordStyle = (int) (seed % 6);
        o.bassline = seed % 2 == 0;
        const auto a = run (bank, o), b = run (bank, o);
        ASSERT_TRUE (samePattern (a.bank, b.bank)) << seed;
        // The sizes must match before the loop below uses one index for both lists. ASSERT ends
        // the test here, where EXPECT would go on and could read past the shorter one.
        ASSERT_EQ (a.variations.size(), b.variations.size());
        for (size_t v = 0; v < a.variations.size(); ++v)
            ASSERT_TRUE (samePattern (a.variations[v], b.variations[v])) << seed;
        ASSERT_EQ (a.hits, b.hits);
        ASSERT_EQ (a.message, b.message);
        ASSERT_EQ (a.changedPads, b.changedPads);
    }
}

TEST (PatternGenerator, CountHitsCountsPastTheLength)
{
    Bank bank = fixtureBank (16);
    // The fixture has 21 hits within its 16 steps. The stray hit at step 40 then makes 22,
    // although it lies past the length.
    EXPECT_EQ (countHits (bank), 2 + 2 + 8 + 1 + 4 + 4);
    bank.steps[lockedPad][40] = 99; // left by a longer bank on a locked row
    EXPECT_EQ (countHits (bank), 22);

    auto o = optionsFor (modePulses);
    const auto result = run (bank, o);
    EXPECT_EQ (result.bank.steps[lockedPad][40], 99);
    // The stray 99 survives on the locked row, so the reported hits must include it along with the
    // new pulses.
    EXPECT_EQ (result.hits, countHits (result.bank));
}

TEST (Pulses, TakesTwoToSixPadsAndClearsTheirWholeRows)
{
    auto bank = fixtureBank (16);
    bank.steps[0][50] = 77; // past the length: cleared with the row
    // Requests are clamped to 2..6: 0 and 1 become 2, 4 stays as it is, and 9 becomes 6.
    for (const auto& [asked, taken] : { std::pair{ 0, 2 }, { 1, 2 }, { 4, 4 }, { 9, 6 } })
    {
        auto o = optionsFor (modePulses);
        o.pulsePads = asked;
        const auto result = run (bank, o);
        EXPECT_EQ (result.message, "Pulses on " + juce::String (taken) + " pads");
        EXPECT_EQ (result.bank.steps[0][50], 0);
        // The first pads with a sound; the locked one keeps its row.
        for (int p = 0; p < 16; ++p)
            if (p >= taken && p != lockedPad)
            {
                EXPECT_EQ (result.bank.steps[(size_t) p], bank.steps[(size_t) p]) << p;
            }
        EXPECT_EQ (result.bank.steps[lockedPad], bank.steps[lockedPad]);
    }
}

TEST (Pulses, CyclesAndHitCounts)
{
    // The first pad always cycles over 16 steps with 6 or 7 hits at density
    // 0.5, accented where its cycle starts; a cycle of 5 holds 3 or 4 hits at
    // density 1 and 1 or 2 at density 0.
    const auto bank = sixteenPads (64);
    int fives = 0;
    for (double density : { 0.0, 0.5, 1.0 })
        for (std::uint32_t seed = 1; seed <= 300; ++seed)
        {
            auto o = optionsFor (modePulses, seed);
            o.density = density;
            // Clears the lock from optionsFor so that no pad is skipped and rows 0 to 5 are the
            // six taken.
            o.lockedPads = 0;
            o.pulsePads = 6;
            const auto result = run (bank, o);
            for (int p = 0; p < 6; ++p)
            {
                const auto& row = result.bank.steps[(size_t) p];
                int cycle = 0;
                // Lengths are tried from short to long, so the smallest period wins. A 16-step
                // cycle that repeats after 8 steps is therefore found as 8.
                for (int c : { 5, 6, 7, 8, 9, 10, 12, 16 })
                {
                    bool periodic = true;
                    for (int s = c; s < 64; ++s)
                        periodic = periodic && ((row[(size_t) s] != 0) == (row[(size_t) (s % c)] != 0));
                    if (periodic)
                    {
                        cycle = c;
                        break;
                    }
                }
                // Zero means that none of the lengths fits the row. Stopping here also keeps the
                // division by cycle below from dividing by zero.
                ASSERT_GT (cycle, 0);
                int hits = 0;
                for (int s = 0; s < cycle; ++s)
                    hits += row[(size_t) s] != 0;
                for (int s = 0; s < 64; ++s)
                    if (row[(size_t) s] != 0)
                    {
                        // The first pad's accent is where its 16-step cycle starts.
                        const int lowest = p == 0 && s % 16 == 0 ? 108 : 88;
                        // The first pad has two separate bands: 108 to 116 on steps 0, 16, 32 and
                        // 48, and 88 to 96 elsewhere. The other pads may use the whole span from
                        // 88 to 116, since their accents can fall on any step.
                        EXPECT_GE (row[(size_t) s], lowest);
                        EXPECT_LE (row[(size_t) s], p == 0 && s % 16 != 0 ? 96 : 116);
                    }
                if (p == 0 && density == 0.5)
                {
                    // An even count over 16 repeats every 8 steps too: count a whole bar.
                    int barHits = 0;
                    for (int s = 0; s < 16; ++s)
                        barHits += row[(size_t) s] != 0;
                    // Six hits spread evenly over 16 steps repeat every 8, while seven need all
                    // 16. Both lengths divide 16, so either may be found here.
                    EXPECT_EQ (16 % cycle, 0);
                    EXPECT_TRUE (barHits == 6 || barHits == 7) << barHits;
                }
                if (cycle == 5 && p > 0)
                {
                    ++fives;
                    if (density == 1.0)
                    {
                        EXPECT_TRUE (hits == 3 || hits == 4) << hits;
                    }
                    if (density == 0.0)
                    {
                        EXPECT_TRUE (hits == 1 || hits == 2) << hits;
                    }
                }
            }
        }
    // Guards against a run where cycles of 5 hardly turn up and the hit ranges above go almost
    // unchecked.
    EXPECT_GT (fives, 50);
}

// A mode that refuses must report no hits, or the studio would apply the
// unchanged bank (with an undo step and a usage report) instead of saying why.
TEST (PatternGenerator, ARefusalHasNoHitsEvenOverAnExistingPattern)
{
    const auto bank = fixtureBank (32);
    // One bit per pad, set for each pad with a sound. Used as the lock mask, it leaves the
    // generator no sounding pad to write to.
    std::uint16_t everySound = 0;
    for (int p = 0; p < 16; ++p)
        if (padHasSound (bank.pads[(size_t) p]))
            everySound |= (std::uint16_t) (1 << p);

    struct Case
    {
        int mode;
        int pad;
        std::uint16_t locked;
        const char* message;
    };
    // Melody and chords are refused through their target pad, which is silent (12 and 15) or
    // locked (1 << 6 for pad 6). The other three ignore the single pad and are refused by locking
    // everything that sounds.
    const Case cases[] = {
        { modeMelody, 12, 0, "Pick a pad with a sound (not locked) for the melody" },
        { modeMelody, 6, 1 << 6, "Pick a pad with a sound (not locked) for the melody" },
        { modeChords, 15, 0, "Pick a pad with a sound (not locked) for the chords" },
        { modePulses, 0, everySound, "Pulses on 0 pads" },
        { modeDrums, 0, everySound, "Boom bap, 32 steps, 0 sounds" },
        { modeVocalChops, 0, everySound, "Chop a vocal onto the pads first" },
    };
    for (const auto& c : cases)
    {
        auto o = optionsFor (c.mode);
        o.pad = c.pad;
        o.lockedPads = c.locked;
        const auto result = run (bank, o);
        EXPECT_EQ (result.message, c.message);
        EXPECT_EQ (result.hits, 0) << c.message;
        EXPECT_TRUE (result.variations.empty());
        EXPECT_TRUE (samePattern (result.bank, bank)) << c.message;
    }

    // Variations never refuse: plain copies of a bank without usable pads still count.
    auto o = optionsFor (modeVariations);
    o.lockedPads = everySound;
    const auto copies = run (bank, o);
    // The variation count is left at its default, and the hits come to twice those of the bank
    // even though every sounding pad is locked.
    EXPECT_EQ (copies.hits, 2 * countHits (bank));
}
