/*
 * Checks two generator modes: variations, which returns altered copies beside an unchanged bank,
 * and vocal chops, which spreads hits over the sounding pads of the bank itself. Option builders
 * set the mode and its few parameters, and each test then runs many seeds and inspects steps,
 * locks and messages. Rules that hold for every seed are asserted step by step. Counters gathered
 * across the seeds show that the random changes really occur, and about how often.
 */
#include "GenFixtures.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;
using namespace genfixtures;

namespace
{
// The two longest tests share this number and derive their minimum counts from it, so those limits
// move along when it changes.
constexpr int seeds = 2000;

GenerateOptions variationOptions (int count, double amount, std::uint32_t seed)
{
    GenerateOptions o;
    o.mode = modeVariations;
    o.variations = count;
    o.amount = amount;
    o.seed = seed;
    o.lockedPads = 1 << lockedPad;
    return o;
}

// The fill is three rising hits on the last steps, which are 29, 30 and 31 in a bank of 32. The
// length must be at least 3, or n - 3 turns negative and the cast makes it a huge index.
bool hasFill (const Bank& bank, int pad)
{
    const int n = bank.length;
    return bank.steps[(size_t) pad][(size_t) (n - 3)] == 80 && bank.steps[(size_t) pad][(size_t) (n - 2)] == 96 &&
           bank.steps[(size_t) pad][(size_t) (n - 1)] == 112;
}
} // namespace

TEST (Variations, CopiesLeaveTheBankAndKeepTheGroove)
{
    const auto bank = fixtureBank (32);
    int addedKicks = 0;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed)
    {
        // Full amount allows the strongest changes, which makes it the hardest case for the steps
        // that must stay put.
        const auto result = run (bank, variationOptions (3, 1.0, seed));
        ASSERT_TRUE (samePattern (result.bank, bank));
        EXPECT_TRUE (result.bank.layer);
        ASSERT_EQ (result.variations.size(), 3u);
        for (const auto& copy : result.variations)
        {
            // The returned bank keeps its layer flag, but the copies must have it cleared.
            EXPECT_FALSE (copy.layer);
            for (int s = 0; s < 32; ++s)
            {
                // Added kicks land off the beat; the bar's first kick and the backbeat stay.
                if (copy.steps[0][(size_t) s] != 0 && bank.steps[0][(size_t) s] == 0)
                {
                    ++addedKicks;
                    ASSERT_EQ (s % 2, 1) << s;
                    EXPECT_GE (copy.steps[0][(size_t) s], 70);
                    EXPECT_LT (copy.steps[0][(size_t) s], 100);
                }
                if (s % 16 == 0)
                {
                    // Velocity is compared too, so a softer or louder first kick fails just like a
                    // missing one.
                    ASSERT_EQ (copy.steps[0][(size_t) s], bank.steps[0][(size_t) s]);
                }
                if (s % 8 == 4)
                {
                    // These are steps 4, 12, 20 and 28. The fill on the last copy covers 29 to 31,
                    // so it leaves even the final backbeat alone.
                    ASSERT_EQ (copy.steps[1][(size_t) s], bank.steps[1][(size_t) s]);
                }
                // The open hat is never moved and never gains hits; the locked row is untouched.
                if (copy.steps[4][(size_t) s] != 0)
                {
                    // The check works one way: an open hat hit missing from the copy passes, an
                    // extra one fails.
                    ASSERT_NE (bank.steps[4][(size_t) s], 0);
                }
            }
            EXPECT_EQ (copy.steps[lockedPad], bank.steps[lockedPad]);
            EXPECT_EQ (copy.locks[lockedPad], bank.locks[lockedPad]);
        }
    }
    // At 2000 seeds with three copies each, more than 500 added kicks are needed. Without this the
    // off-beat check could pass by never running.
    EXPECT_GT (addedKicks, seeds / 4);
}

TEST (Variations, FillGoesToTheLastCopyOnly)
{
    const auto bank = fixtureBank (32);
    // The count is clamped to 1..3 before the fill looks for the last copy:
    // asking for none or for five still ends the last copy in a fill.
    for (const auto& [asked, made] : { std::pair{ 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 5, 3 } })
        for (std::uint32_t seed = 1; seed <= 20; ++seed)
        {
            const auto result = run (bank, variationOptions (asked, 0.3, seed));
            ASSERT_EQ ((int) result.variations.size(), made);
            EXPECT_EQ (result.message, juce::String (made) + (made == 1 ? " variation" : " variations"));
            // The comparison with v == made - 1 works both ways: the last copy must have the fill
            // on both pads, and every earlier copy must lack it.
            for (int v = 0; v < made; ++v)
                for (int pad : { 1, 2 }) // snare and clap
                    EXPECT_EQ (hasFill (result.variations[(size_t) v], pad), v == made - 1) << asked << " " << v << " " << pad;
        }

    // With much to vary the fill's last step also rolls.
    const auto wild = run (bank, variationOptions (1, 0.8, 9));
    EXPECT_EQ (wild.variations[0].locks[1][31].ratchet, 2);
    // Seed and count are the same as above and only the amount differs, so the roll sets in
    // somewhere between 0.6 and 0.8.
    const auto mild = run (bank, variationOptions (1, 0.6, 9));
    EXPECT_EQ (mild.variations[0].locks[1][31].ratchet, 1);
}

TEST (Variations, NoAmountOnlyRewritesMelodies)
{
    const auto bank = fixtureBank (32);
    int rewritten = 0;
    for (std::uint32_t seed = 1; seed <= 200; ++seed)
    {
        const auto result = run (bank, variationOptions (2, 0.0, seed));
        // Two copies are requested and the first is read, because the last one ends in a fill that
        // would change its rows.
        const auto& copy = result.variations[0];
        for (int p : { 0, 3, 5 })
            ASSERT_EQ (copy.steps[(size_t) p], bank.steps[(size_t) p]) << p;
        ASSERT_EQ (copy.steps[6], bank.steps[6]);
        // Keys: turned upside down round its first note (0), or up a tone.
        const int pitches[] = { 0, 3, 7, -2 };
        const int steps[] = { 0, 3, 6, 10 };
        // Step 3 tells the cases apart: its pitch 3 becomes -3 when mirrored and 5 when raised.
        // Step 0 could not show mirroring, since its pitch 0 stays 0. The four notes end up as 0
        // -3 -7 2 or 2 5 9 0.
        const bool mirrored = copy.locks[6][3].pitch == -3;
        const bool raised = copy.locks[6][3].pitch == 5;
        rewritten += mirrored || raised;
        for (int i = 0; i < 4; ++i)
        {
            const int p = copy.locks[6][(size_t) steps[i]].pitch;
            EXPECT_EQ (p, mirrored ? -pitches[i] : raised ? pitches[i] + 2 : pitches[i]);
        }
    }
    // Rewrite chance 0.3 at no amount.
    EXPECT_GT (rewritten, 30);
    // A chance of 0.3 over 200 seeds gives about 60 rewrites, and the limits allow half as many
    // again or half as few.
    EXPECT_LT (rewritten, 90);
}

TEST (Variations, ShiftMovesHatsOneStepLate)
{
    // One hat hit with a lock; a shifted copy moves both, the last step wrapping to the first.
    Bank bank;
    bank.length = 16;
    bank.pads[0] = soundPad ("Hat");
    bank.steps[0][15] = 90;
    bank.locks[0][15].chance = 60;
    int shifted = 0;
    for (std::uint32_t seed = 1; seed <= 400; ++seed)
    {
        const auto result = run (bank, variationOptions (1, 1.0, seed));
        const auto& copy = result.variations[0];
        // Step 0 starts empty, so finding the velocity 90 there means the hit from step 15 wrapped
        // round. Its chance of 60 must have come with it.
        if (copy.steps[0][0] == 90)
        {
            ++shifted;
            EXPECT_EQ (copy.locks[0][0].chance, 60);
        }
    }
    EXPECT_GT (shifted, 40);

    // A bank of one step is never shifted.
    bank.length = 1;
    // The old hit and its lock are cleared because step 15 now lies past the length. The new hit
    // sits on the only step still in use.
    bank.steps[0][15] = 0;
    bank.locks[0][15] = StepLock{};
    bank.steps[0][0] = 90;
    for (std::uint32_t seed = 1; seed <= 200; ++seed)
    {
        const auto result = run (bank, variationOptions (1, 1.0, seed));
        const auto v = result.variations[0].steps[0];
        // Losing the hit is allowed, so 0 passes as well. The check on step 1 makes sure that
        // nothing spills past the single step.
        EXPECT_TRUE (v[0] == 90 || v[0] == 0);
        EXPECT_EQ (v[1], 0);
    }
}

namespace
{
GenerateOptions chopOptions (int chops, double complexity, std::uint32_t seed)
{
    GenerateOptions o;
    o.mode = modeVocalChops;
    o.chops = chops;
    o.complexity = complexity;
    o.seed = seed;
    return o;
}
} // namespace

TEST (VocalChops, OneChopOnEveryStepThatPlays)
{
    Bank bank;
    bank.length = 64;
    for (int p : { 3, 5, 8, 12 })
        bank.pads[(size_t) p] = soundPad ("Vox", 3);
    bank.steps[0][4] = 100; // an empty pad's stale step is not one of the chops
    int playing = 0;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed)
    {
        // Asks for 16 chops where only four pads have a sound, so the message must name 4.
        const auto result = run (bank, chopOptions (16, 0.0, seed));
        ASSERT_EQ (result.message, "Vocal chops over 4 pads");
        for (int s = 0; s < 64; ++s)
        {
            int count = 0;
            for (int p : { 3, 5, 8, 12 })
            {
                const auto v = result.bank.steps[(size_t) p][(size_t) s];
                if (v == 0)
                    continue;
                ++count;
                // Velocities run from 106 to 114 on every fourth step and from 86 to 94 on the
                // others.
                const int base = s % 4 == 0 ? 106 : 86;
                EXPECT_TRUE (v >= base && v <= base + 8) << (int) v;
                // At complexity 0 no step may be ratcheted, and 1 is the plain single hit.
                EXPECT_EQ (result.bank.locks[(size_t) p][(size_t) s].ratchet, 1);
            }
            // The hits of all four pads are added up per step, so two chops starting together
            // would give 2 and fail.
            ASSERT_LE (count, 1);
            playing += count;
        }
    }
    // More than a quarter of all steps must play: 32000 of the 128000 that 2000 seeds of 64 steps
    // give. Empty patterns would otherwise pass the checks above.
    EXPECT_GT (playing, seeds * 64 / 4);

    // Only the first chop pads are taken, at least two of them.
    const auto two = run (bank, chopOptions (0, 1.0, 4));
    EXPECT_EQ (two.message, "Vocal chops over 2 pads");
    // A request for 0 is raised to 2, which takes pads 3 and 5. Pads 8 and 12 come later and must
    // keep their rows.
    EXPECT_EQ (two.bank.steps[8], bank.steps[8]);
    EXPECT_EQ (two.bank.steps[12], bank.steps[12]);
}

TEST (VocalChops, ComplexityRatchets)
{
    Bank bank;
    bank.length = 64;
    bank.pads[0] = soundPad ("Vox", 3);
    bank.pads[1] = soundPad ("Vox", 3);
    int ratchets = 0, hits = 0;
    for (std::uint32_t seed = 1; seed <= 200; ++seed)
    {
        const auto result = run (bank, chopOptions (2, 1.0, seed));
        for (int p = 0; p < 2; ++p)
            for (int s = 0; s < 64; ++s)
            {
                const auto& lock = result.bank.locks[(size_t) p][(size_t) s];
                if (lock.ratchet != 1)
                {
                    ASSERT_EQ (lock.ratchet, 2);
                    // A ratchet belongs to a hit, so a lock with 2 on a silent step would be a
                    // leftover and would distort the share measured below.
                    ASSERT_NE (result.bank.steps[(size_t) p][(size_t) s], 0);
                    ++ratchets;
                }
                hits += result.bank.steps[(size_t) p][(size_t) s] != 0;
            }
    }
    // About one hit in five is ratcheted at full complexity, with 0.17 to 0.23 accepted over all
    // seeds. The cast comes before the division, since dividing the two ints would give 0.
    EXPECT_NEAR ((double) ratchets / hits, 0.2, 0.03);
}
