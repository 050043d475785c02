/*
 * Runs the pattern tools on small hand-built banks and compares the steps, nudges and locks that
 * come out with written-down results. The helpers turn a short list of on steps into a bank and a
 * pad of a bank back into such a list, so a case reads as before and after. A tool changes the
 * bank it is given in place and returns an empty string, or a sentence when it refuses. Its last
 * argument is a mask of pads, which the moving tools, humanise and transpose keep to, while
 * doubling and halving act on the whole bank. The last test covers the search for a free pad.
 */
#include "sampler/studio/PatternTools.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;

namespace
{
// One on step in flat form. The nudge defaults to 0, so cases that don't care about it leave it
// out.
struct On
{
    int pad, step, velocity, nudge = 0;
};

// The length isn't checked against the steps, so a step past it can be placed on purpose; pad and
// step must still fit the bank's arrays.
Bank bankWith (std::initializer_list<On> steps, int length = 16)
{
    Bank bank;
    bank.length = length;
    for (const auto& s : steps)
    {
        bank.steps[(size_t) s.pad][(size_t) s.step] = (std::uint8_t) s.velocity;
        bank.locks[(size_t) s.pad][(size_t) s.step].nudge = s.nudge;
    }
    return bank;
}

// Every on step of a pad as (step, velocity, nudge).
std::vector<On> onSteps (const Bank& bank, int pad)
{
    // Looks through the full width of the pad, not just up to the bank's length, so a step left
    // behind past the end shows up. The list is in step order, and expected lists must be too.
    std::vector<On> found;
    for (int s = 0; s < Bank::maxSteps; ++s)
        if (bank.steps[(size_t) pad][(size_t) s] != 0)
            found.push_back ({ pad, s, bank.steps[(size_t) pad][(size_t) s], bank.locks[(size_t) pad][(size_t) s].nudge });
    return found;
}

bool operator== (const On& a, const On& b)
{
    return a.pad == b.pad && a.step == b.step && a.velocity == b.velocity && a.nudge == b.nudge;
}

// Lets a failed comparison print the step's values instead of its raw bytes.
std::ostream& operator<< (std::ostream& out, const On& s)
{
    return out << "{pad " << s.pad << " step " << s.step << " vel " << s.velocity << " nudge " << s.nudge << "}";
}

// Bit n of a mask stands for pad n, so 1 is pad 0 and 0x0009 is pads 0 and 3.
constexpr std::uint16_t pad0 = 1;
} // namespace

TEST (PatternTools, MovingToolsLandStepsAndNudgesAsTheGridSays)
{
    struct Case
    {
        const char* what;
        int tool, argument, length;
        std::vector<On> before, after;
    };
    // The expected values fit 24 nudge units to a step, with ties going to the later grid line.
    // Step 15 nudged by 1 is at 361; the eighth lines around it are 336 and 384, so it goes to
    // 384, which is step 16 and wraps to 0. Step 2 nudged by 11 is at 59 and goes to 60, halfway
    // to step 3; it is kept as step 3 with -12 held to -11. On the triplet grid of 16 units, step
    // 1 at 24 goes to 32, hence nudge 8.
    const std::vector<Case> cases{
        { "sixteenth grid keeps the step, zeroes the nudge", toolQuantise, 2, 16, { { 0, 3, 90, 11 } }, { { 0, 3, 90, 0 } } },
        { "quarter grid: 0,1 to 0 and 2,3 to 4; the louder wins, the lower of equals",
          toolQuantise,
          0,
          16,
          { { 0, 0, 50 }, { 0, 1, 80 }, { 0, 2, 60 }, { 0, 3, 60 } },
          { { 0, 0, 80 }, { 0, 4, 60 } } },
        { "15 with nudge 1 on the eighth grid wraps to 0", toolQuantise, 1, 16, { { 0, 15, 100, 1 } }, { { 0, 0, 100, 0 } } },
        { "a thirty-second halfway point lands late with nudge -11", toolQuantise, 3, 16, { { 0, 2, 100, 11 } }, { { 0, 3, 100, -11 } } },
        { "a sixteenth triplet leaves 8", toolQuantise, 5, 16, { { 0, 1, 100, 0 } }, { { 0, 1, 100, 8 } } },
        { "a sixteenth triplet leaves -8", toolQuantise, 5, 16, { { 0, 1, 100, -4 } }, { { 0, 1, 100, -8 } } },
        { "a negative grid index is the quarter", toolQuantise, -3, 16, { { 0, 3, 100 } }, { { 0, 4, 100 } } },
        { "shift 1 moves 15 to 0", toolShift, 1, 16, { { 0, 15, 100, 3 } }, { { 0, 0, 100, 3 } } },
        { "shift -17 is -16: nothing moves in 16 steps", toolShift, -17, 16, { { 0, 5, 100 } }, { { 0, 5, 100 } } },
        { "shift rotates within 32", toolShift, -2, 32, { { 0, 0, 100 } }, { { 0, 30, 100 } } },
        { "reverse mirrors the ends", toolReverse, 0, 16, { { 0, 0, 100 }, { 0, 15, 90 } }, { { 0, 0, 90 }, { 0, 15, 100 } } },
        { "reverse mirrors a nudge", toolReverse, 0, 16, { { 0, 4, 100, 6 } }, { { 0, 11, 100, -6 } } },
    };
    for (const auto& c : cases)
    {
        Bank bank;
        bank.length = c.length;
        for (const auto& s : c.before)
        {
            bank.steps[0][(size_t) s.step] = (std::uint8_t) s.velocity;
            bank.locks[0][(size_t) s.step].nudge = s.nudge;
        }
        EXPECT_TRUE (runPatternTool (bank, 0, c.tool, c.argument, pad0).isEmpty()) << c.what;
        // Comparing the whole pad also proves that the old place of a moved step was cleared.
        EXPECT_EQ (onSteps (bank, 0), c.after) << c.what;
    }
}

TEST (PatternTools, MovingToolsClearLocksOfOffStepsAndPastTheLengthOnlyForPadsOfTheMask)
{
    auto bank = bankWith ({ { 0, 2, 100 }, { 1, 2, 100 } });
    bank.locks[0][5].pitch = 7;     // an off step's lock
    bank.knobLocks[0][20][3] = 100; // past the length
    bank.locks[0][2].pitch = 4;     // moves with its step
    bank.knobLocks[0][2][1] = 33;
    bank.locks[1][5].pitch = 7; // another pad, not in the mask

    runPatternTool (bank, 0, toolShift, 3, pad0);

    EXPECT_EQ (bank.locks[0][5].pitch, 4); // step 2 landed on 5 with its lock
    EXPECT_EQ (bank.knobLocks[0][5][1], 33);
    // The place the step left goes back to the default lock, or a step set there later would pick
    // up the old pitch.
    EXPECT_TRUE (bank.locks[0][2].isDefault());
    EXPECT_EQ (bank.knobLocks[0][20][3], Bank::knobUnlocked);
    EXPECT_EQ (bank.locks[1][5].pitch, 7);
    EXPECT_EQ (bank.steps[1][2], 100);

    // With the full mask both pads move: pad 1 from 2 to 5, and pad 0, already on 5, to 8.
    runPatternTool (bank, 0, toolShift, 3, 0xFFFF);
    EXPECT_EQ (bank.steps[1][5], 100);
    EXPECT_EQ (bank.steps[0][8], 100);
}

TEST (PatternTools, DoubleAndHalveChangeTheLengthOfEveryPadOrAreRefused)
{
    auto bank = bankWith ({ { 0, 1, 100 }, { 9, 15, 70 } });
    bank.locks[0][1].pitch = 3;
    bank.locks[9][4].pitch = 5; // an off step: its copy gets the default lock
    EXPECT_TRUE (runPatternTool (bank, 0, toolDouble, 0, pad0).isEmpty());
    EXPECT_EQ (bank.length, 32);
    EXPECT_EQ (bank.steps[0][17], 100);
    EXPECT_EQ (bank.locks[0][17].pitch, 3);
    // Pad 9 is outside the mask and is copied all the same, since the length belongs to the bank:
    // 15 + 16 = 31.
    EXPECT_EQ (bank.steps[9][31], 70);
    EXPECT_TRUE (bank.locks[9][20].isDefault());

    EXPECT_TRUE (runPatternTool (bank, 0, toolDouble, 0, pad0).isEmpty());
    EXPECT_EQ (bank.length, 64);
    EXPECT_EQ (bank.steps[9][63], 70);

    // Kept to show that a refusal leaves the steps as they were, not just the length.
    const auto before = bank.steps;
    EXPECT_EQ (runPatternTool (bank, 0, toolDouble, 0, pad0), "Only 16 and 32 step patterns double (64 steps at most).");
    bank.length = 48;
    EXPECT_EQ (runPatternTool (bank, 0, toolDouble, 0, pad0), "Only 16 and 32 step patterns double (64 steps at most).");
    EXPECT_EQ (runPatternTool (bank, 0, toolHalve, 0, pad0), "Only 32 and 64 step patterns halve.");
    EXPECT_EQ (bank.steps, before);
    EXPECT_EQ (bank.length, 48);

    // Set by hand to go back to the 64 steps written above. The second half still holds its copies
    // on 47 and 63, so halving has something to clear.
    bank.length = 64;
    EXPECT_TRUE (runPatternTool (bank, 0, toolHalve, 0, pad0).isEmpty());
    EXPECT_EQ (bank.length, 32);
    EXPECT_EQ (bank.steps[9][31], 70);
    EXPECT_EQ (bank.steps[9][47], 0);
    EXPECT_EQ (bank.steps[9][63], 0);
    EXPECT_TRUE (runPatternTool (bank, 0, toolHalve, 0, pad0).isEmpty());
    EXPECT_EQ (bank.length, 16);
    EXPECT_EQ (runPatternTool (bank, 0, toolHalve, 0, pad0), "Only 32 and 64 step patterns halve.");
}

TEST (PatternTools, HumaniseGivesItsPinnedOffsetsPerBankAndAmount)
{
    // (velocity, nudge) of steps 0, 4 and 9 at velocity 100 and nudge 0 on pads 0 and 3.
    struct Case
    {
        int bank, amount, step;
        On pad0, pad3;
    };
    // The offsets are fixed results, not random ones: the same bank, amount, pad and step must
    // give the same numbers. In the rows for amount 30, both pads share the nudge of a step while
    // their velocities differ.
    const std::vector<Case> cases{
        { 0, 30, 0, { 0, 0, 70, -9 }, { 3, 0, 110, -9 } },
        { 0, 30, 4, { 0, 4, 115, 5 }, { 3, 4, 79, 5 } },
        { 0, 30, 9, { 0, 9, 98, 10 }, { 3, 9, 79, 10 } },
        { 1, 30, 0, { 0, 0, 92, 3 }, { 3, 0, 118, 3 } },
        { 1, 30, 4, { 0, 4, 92, 0 }, { 3, 4, 119, 0 } },
        { 1, 30, 9, { 0, 9, 74, -1 }, { 3, 9, 70, -1 } },
        { 0, 2, 0, { 0, 0, 100, 0 }, {} },
        { 0, 2, 4, { 0, 4, 102, 0 }, {} },
    };
    for (const auto& c : cases)
    {
        auto bank = bankWith ({ { 0, c.step, 100 }, { 3, c.step, 100 } });
        // The rows with amount 2 leave pad 3 out of the mask, so it serves as the untouched
        // control.
        runPatternTool (bank, c.bank, toolHumanise, c.amount, c.amount == 2 ? pad0 : 0x0009);
        EXPECT_EQ (onSteps (bank, 0).at (0), c.pad0) << "bank " << c.bank << " amount " << c.amount;
        if (c.amount != 2)
            EXPECT_EQ (onSteps (bank, 3).at (0), c.pad3) << "bank " << c.bank;
        else
            EXPECT_EQ (onSteps (bank, 3).at (0), (On{ 3, c.step, 100, 0 })); // outside the mask
    }

    // Velocities stay 1..127 at the largest amount; amounts outside 1..30 are held to it.
    auto loud = bankWith ({ { 0, 0, 127 }, { 0, 1, 1 }, { 0, 2, 127 }, { 0, 3, 1 } });
    // Repeated runs build on each other, which pushes steps that start at the two ends of the
    // range against the limits.
    for (int i = 0; i < 20; ++i)
        runPatternTool (loud, 0, toolHumanise, 30, pad0);
    for (const auto& s : onSteps (loud, 0))
    {
        EXPECT_GE (s.velocity, 1);
        EXPECT_LE (s.velocity, 127);
        EXPECT_LE (std::abs (s.nudge), 11);
    }
    auto none = bankWith ({ { 0, 0, 100 } });
    // An amount of 0 is held to 1, so the velocity may still move by one.
    runPatternTool (none, 0, toolHumanise, 0, pad0);
    EXPECT_LE (std::abs (onSteps (none, 0).at (0).velocity - 100), 1);
    EXPECT_EQ (onSteps (none, 0).at (0).nudge, 0);
}

TEST (PatternTools, TransposeMovesOnStepsWithinAnOctave)
{
    auto bank = bankWith ({ { 0, 0, 100 }, { 0, 1, 100 } });
    bank.locks[0][0].pitch = 5;
    bank.locks[0][1].pitch = -3;
    bank.locks[0][2].pitch = 5; // off: stays
    runPatternTool (bank, 0, toolTranspose, 12, pad0);
    // 5 + 12 = 17 is held to 12, while -3 + 12 = 9 fits.
    EXPECT_EQ (bank.locks[0][0].pitch, 12);
    EXPECT_EQ (bank.locks[0][1].pitch, 9);
    EXPECT_EQ (bank.locks[0][2].pitch, 5);
    runPatternTool (bank, 0, toolTranspose, -30, pad0);
    // 12 - 30 = -18 is held to -12. The sum is what is limited: an argument cut to -12 first would
    // have given 0.
    EXPECT_EQ (bank.locks[0][0].pitch, -12);
    EXPECT_EQ (patternToolName (5), "humanise");
    EXPECT_EQ (patternToolName (7), "");
}

TEST (PatternTools, FindEmptyPadLooksAfterThePadAndAtItLast)
{
    std::vector<Bank> banks (1);
    auto& pads = banks[0].pads;
    for (auto& p : pads)
        p.sample = "x.wav";
    pads[3].sample = {};
    pads[4].sample = {};
    EXPECT_EQ (findEmptyPad (banks, 0, 2), 3);
    pads[3].sample = "x.wav";
    pads[4].sample = "x.wav";
    pads[2].sample = {};
    // Pad 2 is the one free pad, so the search goes right round and comes to its starting pad
    // last.
    EXPECT_EQ (findEmptyPad (banks, 0, 2), 2);
    pads[2].instrument = Instrument{};
    // An instrument fills a pad even when it has no sample.
    EXPECT_EQ (findEmptyPad (banks, 0, 2), -1);
    pads[0].sample = {};
    EXPECT_EQ (findEmptyPad (banks, 0, 15), 0);
    // There is no bank 1 here, which gives -1 like a full bank.
    EXPECT_EQ (findEmptyPad (banks, 1, 0), -1);
}
