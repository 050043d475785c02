/*
 * Checks the drum generator by running it with fixed seeds and reading the steps and step locks
 * that come out. The helpers build a bank and its options, run() passes both to the generator, and
 * the tests look at the result row by row, one row to a pad. Some tests hold every result to a
 * strict rule, while others count hits over many seeds and compare the share with an expected
 * chance.
 */
#include "sampler/generators/DrumPatterns.h"

#include "GenFixtures.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;
using namespace genfixtures;

namespace
{
constexpr int seeds = 2000;

// Row p of a result belongs to the p-th name, counted from zero, so the order of the names fixes
// the row numbers used in the tests.
Bank kit (std::initializer_list<const char*> names, int length)
{
    Bank bank;
    bank.length = length;
    int p = 0;
    for (auto name : names)
        bank.pads[(size_t) p++] = soundPad (name);
    return bank;
}

GenerateOptions drumOptions (int style, double density, double complexity, std::uint32_t seed)
{
    GenerateOptions o;
    o.mode = modeDrums;
    o.style = style;
    o.density = density;
    o.complexity = complexity;
    o.seed = seed;
    return o;
}
} // namespace

TEST (DrumPatterns, DigitsHitWithTheirChance)
{
    // House at density 1: hats "5" on the even steps, perc "3" on steps 3, 7, 11 and 14.
    const auto bank = kit ({ "Kick", "Snare", "Hat", "Perc" }, 16);
    int hats = 0, percs = 0;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed)
    {
        const auto result = run (bank, drumOptions (1, 1.0, 0.0, seed));
        for (int s = 0; s < 16; ++s)
        {
            const bool hat = result.bank.steps[2][(size_t) s] != 0;
            const bool perc = result.bank.steps[3][(size_t) s] != 0;
            // Written so that a silent step passes anywhere; only a hat on an odd step fails.
            EXPECT_EQ (hat && s % 2 == 1, false);
            hats += hat;
            EXPECT_EQ (perc && s != 3 && s != 7 && s != 11 && s != 14, false);
            percs += perc;
        }
    }
    // Eight even steps in 2000 runs give 16000 chances, so 0.8 means about 12800 hats, give or
    // take 480.
    EXPECT_NEAR (hats / (8.0 * seeds), 0.8, 0.03);
    EXPECT_NEAR (percs / (4.0 * seeds), 0.48, 0.03);
}

TEST (DrumPatterns, SparseTrapHatsKeepTheQuarters)
{
    const auto bank = kit ({ "Kick", "Snare", "Hat", "Open Hat" }, 64);
    int openHits = 0;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed)
    {
        const auto result = run (bank, drumOptions (2, 0.2, 0.7, seed));
        for (int s = 0; s < 64; ++s)
            ASSERT_EQ (result.bank.steps[2][(size_t) s] != 0, s % 4 == 0) << "seed " << seed << " step " << s;
        for (int s = 0; s < 64; ++s)
            openHits += result.bank.steps[3][(size_t) s] != 0;
    }
    // The open hat's digit still plays now and then.
    EXPECT_GT (openHits, 0);
}

TEST (DrumPatterns, GhostSnaresRollsAndChanceLocks)
{
    const auto bank = kit ({ "Kick", "Snare", "Hat" }, 16);
    int ghosts = 0, rolls = 0, chances = 0;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed)
    {
        // Boom bap snares only play the backbeat, so any odd-step snare is a ghost.
        const auto boomBap = run (bank, drumOptions (0, 0.5, 1.0, seed));
        for (int s = 0; s < 16; ++s)
        {
            const auto v = boomBap.bank.steps[1][(size_t) s];
            const auto& lock = boomBap.bank.locks[1][(size_t) s];
            if (s % 2 == 1)
            {
                // The velocity and the chance lock must come together: a ghost without the 70 lock
                // fails, and so does the lock on a silent step.
                ASSERT_EQ (v != 0, lock.chance == 70);
                if (v != 0)
                {
                    ++ghosts;
                    EXPECT_GE (v, 30);
                    EXPECT_LE (v, 55);
                }
            }
            else
                EXPECT_EQ (v != 0, s == 4 || s == 12);
            // No fill in one bar, however complex.
            EXPECT_EQ (lock.ratchet, 1);
        }

        // The same kit and seed in style 2, read from the hat row. Rolls may sit only on steps 3,
        // 7, 11 and 15, chance locks on any odd step.
        const auto trap = run (bank, drumOptions (2, 0.5, 1.0, seed));
        for (int s = 0; s < 16; ++s)
        {
            const auto& lock = trap.bank.locks[2][(size_t) s];
            if (lock.ratchet != 1)
            {
                ++rolls;
                EXPECT_EQ (s % 4, 3);
                EXPECT_TRUE (lock.ratchet == 2 || lock.ratchet == 3);
            }
            if (lock.chance != 100)
            {
                ++chances;
                EXPECT_EQ (lock.chance, 80);
                EXPECT_EQ (s % 2, 1);
            }
        }
    }
    // The checks inside the branches say nothing when a feature never appears, so each kind must
    // turn up more than 500 times over the 2000 runs.
    EXPECT_GT (ghosts, seeds / 4);
    EXPECT_GT (rolls, seeds / 4);
    EXPECT_GT (chances, seeds / 4);
}

TEST (DrumPatterns, FillsEndLongBanks)
{
    const auto bank = kit ({ "Kick", "Snare", "Clap", "Hat" }, 32);
    for (std::uint32_t seed = 1; seed <= 200; ++seed)
    {
        // 0.5 is the lowest complexity that must give a fill, and 0.8 lies above the 0.75 from
        // which the snare's fill steps get a ratchet of 2.
        for (double complexity : { 0.5, 0.8 })
        {
            const auto result = run (bank, drumOptions (0, 0.5, complexity, seed));
            for (int row : { 1, 2 })
                for (int s = 28; s < 32; ++s)
                {
                    // The fill climbs by 14 a step towards the end of the bank: step 28 gives 126
                    // - 56 = 70, then 84, 98 and 112 at step 31. Each hit may stray by 4, so step
                    // 28 accepts 66 to 74.
                    const int centre = 126 - 14 * (32 - s);
                    const auto v = result.bank.steps[(size_t) row][(size_t) s];
                    EXPECT_GE (v, centre - 4);
                    EXPECT_LE (v, centre + 4);
                    // Only the snare rolls its fill, and only when complex enough.
                    EXPECT_EQ (result.bank.locks[(size_t) row][(size_t) s].ratchet, row == 1 && complexity >= 0.75 ? 2 : 1);
                }
        }
        // Below half complexity, or in a shorter bank, there is no fill.
        const auto plain = run (bank, drumOptions (0, 0.5, 0.49, seed));
        EXPECT_EQ (plain.bank.steps[2][30], 0);
    }
}

TEST (DrumPatterns, WithoutComplexityOnlyTheLinesPlay)
{
    const auto bank = kit ({ "Kick", "Snare", "Clap", "Hat", "Open Hat", "Perc" }, 64);
    for (int style = 0; style < 8; ++style)
        for (std::uint32_t seed = 1; seed <= 50; ++seed)
        {
            const auto result = run (bank, drumOptions (style, 0.7, 0.0, seed));
            const auto& lines = patternStyle (style).lines;
            for (int p = 0; p < 6; ++p)
                for (int s = 0; s < 64; ++s)
                {
                    if (result.bank.steps[(size_t) p][(size_t) s] != 0)
                    {
                        // A one-way check: a step whose digit is 0 has to stay silent, while other
                        // digits may or may not play. The pattern is one bar long, so step 35
                        // reads digit 3.
                        EXPECT_NE (lines[(size_t) p].pattern[s % 16], '0') << style << " " << p << " " << s;
                    }
                    EXPECT_TRUE (result.bank.locks[(size_t) p][(size_t) s].isDefault());
                }
        }
}

TEST (DrumPatterns, RowsAndMessage)
{
    // Two kicks each get the kick line with their own draws; the Lo-fi clap
    // line is silent but still counts as a sound; unclassified and locked pads keep their rows.
    auto bank = kit ({ "Kick", "Kick 2", "Clap", "Hat", "Open Hat", "Perc", "Keys" }, 32);
    // The names already cover kick, snare, hat, open hat and perc, so no missing role is left to
    // hand to Keys.
    bank.pads[6].bus = 2;
    bank.steps[6][5] = 50;
    bank.pads[7] = soundPad ("Snare");
    bank.steps[7][3] = 60;
    auto o = drumOptions (5, 1.0, 0.4, 3);
    o.lockedPads = 1 << 7;
    const auto result = run (bank, o);
    // The six are both kicks, clap, hat, open hat and perc; Keys and the locked snare are not
    // counted.
    EXPECT_EQ (result.message, "Lo-fi, 32 steps, 6 sounds");
    EXPECT_NE (result.bank.steps[0], result.bank.steps[1]);
    EXPECT_NE (result.bank.steps[0][0], 0);
    EXPECT_NE (result.bank.steps[1][0], 0);
    for (auto v : result.bank.steps[2])
        EXPECT_EQ (v, 0);
    EXPECT_EQ (result.bank.steps[6], bank.steps[6]);
    EXPECT_EQ (result.bank.steps[7], bank.steps[7]);

    auto one = kit ({ "Kick" }, 16);
    EXPECT_EQ (run (one, drumOptions (1, 0.5, 0.5, 1)).message, "House, 16 steps, 1 sound");
    // An unknown style plays the Boom bap lines and names no style.
    const auto unknown = run (one, drumOptions (12, 0.5, 0.0, 1));
    EXPECT_EQ (unknown.message, ", 16 steps, 1 sound");
    EXPECT_NE (unknown.bank.steps[0][0], 0);
    EXPECT_NE (unknown.bank.steps[0][7], 0);
    EXPECT_NE (unknown.bank.steps[0][10], 0);
}
