// The arpeggiator's note sequences in every mode and octave count.

#include "sampler/instruments/Arpeggiator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tunelark::sampler;

namespace
{
// Compares the arpeggiator's output with sequences written out by hand, then checks its limits,
// its random mode and its mode names. run() asks noteAt for steps 0, 1, 2 and so on and joins what
// each call writes, taking only the returned count from out, so a chord step adds several notes
// and a step of another mode one. The place in the pattern comes from the step number passed in.
std::vector<int> run (std::vector<int> held, int mode, int octaves, int steps, std::uint32_t seed = 1)
{
    std::vector<int> notes;
    for (int s = 0; s < steps; ++s)
    {
        std::int32_t out[16];
        const int n = arp::noteAt (held.data(), (int) held.size(), mode, octaves, s, seed, out);
        notes.insert (notes.end(), out, out + n);
    }
    return notes;
}
} // namespace

TEST (Arpeggiator, SequencesOfEveryMode)
{
    struct Case { std::vector<int> held; int mode; int octaves; std::vector<int> expected; };
    // Pressed out of pitch order on purpose, so that the sorting modes and the order-played mode
    // give different results.
    const std::vector<int> pressed { 67, 60, 64 };
    const std::vector<int> four { 60, 64, 67, 71 };
    // Most rows run past one cycle to show where it wraps: up-down does not repeat its end notes,
    // the version with ends does. Octaves follow one another as whole copies, so 60 and 75 over
    // two give 60, 75, 72, 87, not a sorted list. Octave counts are held to 1 to 3: 0 and -2 play
    // as 1, and 5 wraps after nine notes, the last 67 + 24 = 91.
    const Case cases[] = {
        { pressed, arp::modeUp, 1, { 60, 64, 67, 60 } },
        { pressed, arp::modeDown, 1, { 67, 64, 60, 67 } },
        { pressed, arp::modeOrderPlayed, 1, { 67, 60, 64, 67 } },
        { pressed, arp::modeUpDown, 1, { 60, 64, 67, 64, 60, 64 } },
        { pressed, arp::modeUpDownEnds, 1, { 60, 64, 67, 67, 64, 60, 60 } },
        { four, arp::modeConverge, 1, { 60, 71, 64, 67 } },
        { four, arp::modeDiverge, 1, { 67, 64, 71, 60 } },
        { four, arp::modePinky, 1, { 60, 71, 64, 71, 67, 71 } },
        { four, arp::modeThumb, 1, { 60, 64, 60, 67, 60, 71 } },
        { { 60, 64, 67 }, arp::modeUp, 2, { 60, 64, 67, 72, 76, 79, 60 } },
        { { 60, 64, 67 }, arp::modeChord, 2, { 60, 64, 67, 72, 76, 79, 60, 64, 67 } },
        { { 60 }, arp::modeUp, 3, { 60, 72, 84, 60 } },
        { { 60 }, arp::modeUpDown, 3, { 60, 72, 84, 72, 60 } },
        { { 60, 75 }, arp::modeUp, 2, { 60, 75, 72, 87 } },
        { { 67, 60 }, arp::modeOrderPlayed, 3, { 67, 60, 79, 72, 91, 84, 67 } },
        { { 60, 64 }, arp::modeDown, 3, { 88, 84, 76, 72, 64, 60 } },
        { pressed, arp::modeUp, 0, { 60, 64, 67, 60 } },
        { pressed, arp::modeUp, -2, { 60, 64, 67, 60 } },
        { pressed, arp::modeUp, 5, { 60, 64, 67, 72, 76, 79, 84, 88, 91, 60 } },
        { pressed, arp::modeChord, 5, { 60, 64, 67, 72, 76, 79, 84, 88, 91, 60, 64, 67 } },
    };
    // A chord step plays all held notes in one octave, so the step count is the expected length
    // over the held count: 12 notes from 3 held make 4 steps. A chord row's list must therefore be
    // a whole multiple of its held notes.
    for (const auto& c : cases)
        EXPECT_EQ (run (c.held, c.mode, c.octaves, c.mode == arp::modeChord ? (int) c.expected.size() / (int) c.held.size() : (int) c.expected.size()), c.expected)
            << arp::modeName (c.mode) << " octaves " << c.octaves;
}

TEST (Arpeggiator, OneNoteAndEmptyAndUnknownModes)
{
    // With one note over one octave, each mode has only that note to give, whatever its order.
    for (int mode = 0; mode < arp::modeCount; ++mode)
        EXPECT_EQ (run ({ 62 }, mode, 1, 5), std::vector<int> (5, 62)) << arp::modeName (mode);
    std::int32_t out[16];
    const std::int32_t held[] = { 60 };
    // No held notes, or a mode number just outside 0 to 10, returns a count of 0.
    EXPECT_EQ (arp::noteAt (held, 0, arp::modeUp, 1, 0, 1, out), 0);
    EXPECT_EQ (arp::noteAt (held, 1, 11, 1, 0, 1, out), 0);
    EXPECT_EQ (arp::noteAt (held, 1, -1, 1, 0, 1, out), 0);
}

TEST (Arpeggiator, OnlyTheFirstSixteenPressedNotesCount)
{
    std::vector<int> held;
    // The notes run from 80 down to 63. The first sixteen end at 65, so 64 and 63 must be dropped
    // before sorting, or the lowest note would come out as 63.
    for (int k = 0; k < 18; ++k)
        held.push_back (80 - k); // the last two pressed are the lowest
    const auto up = run (held, arp::modeUp, 1, 16);
    EXPECT_EQ (up.front(), 65);
    EXPECT_EQ (up.back(), 80);
    std::int32_t out[16];
    // The buffer has room for sixteen notes, so a chord of all eighteen would write past its end.
    EXPECT_EQ (arp::noteAt (held.data(), 18, arp::modeChord, 1, 0, 1, out), 16);
    EXPECT_EQ (out[0], 65);
}

TEST (Arpeggiator, RandomIsTheHashOfStepAndSeed)
{
    // Reference values of the 64-bit MurmurHash3 finaliser, from Python.
    struct Case { std::uint64_t in, out; };
    const Case cases[] = {
        { 0, 0 },
        { 1, 0xb456bcfc34c2cb2cull },
        { 0x100000000ull, 0xba3a9e160a5f1419ull },
        { 0xdeadbeefull, 0xd24bd59f862a1dacull },
    };
    for (const auto& c : cases)
        EXPECT_EQ (arp::mix64 (c.in), c.out) << c.in;

    const std::vector<int> held { 60, 62, 64, 65, 67, 69, 71 };
    for (int s = 0; s < 20; ++s)
    {
        std::int32_t a[16], b[16];
        // The same step and seed must give the same note again, with nothing carried over between
        // calls.
        arp::noteAt (held.data(), 7, arp::modeRandom, 2, s, 99, a);
        arp::noteAt (held.data(), 7, arp::modeRandom, 2, s, 99, b);
        EXPECT_EQ (a[0], b[0]);
        // The seed fills the upper 32 bits and the step the lower, so the two cannot overlap.
        // Seven notes over two octaves give 14 choices: index 9 is held[2] an octave up, 64 + 12 =
        // 76.
        const std::uint64_t h = arp::mix64 ((std::uint64_t) s ^ (99ull << 32));
        const int index = (int) (h % 14);
        EXPECT_EQ (a[0], held[(size_t) index % 7] + 12 * (index / 7));
    }
    // Whole runs are compared, since two seeds may well agree on a single step.
    EXPECT_NE (run (held, arp::modeRandom, 2, 16, 1), run (held, arp::modeRandom, 2, 16, 2));
}

TEST (Arpeggiator, ModeNamesAndSavedKeys)
{
    // Plain numbers stand here instead of the mode constants, so a renumbering shows up. The keys
    // are not simply the names in lower case: "Order played" is saved as "played".
    EXPECT_EQ (arp::modeName (0), "Up");
    EXPECT_EQ (arp::modeName (10), "Up-down with ends");
    EXPECT_EQ (arp::modeName (4), "Order played");
    EXPECT_EQ (arp::modeName (11), "");
    EXPECT_EQ (arp::modeKey (2), "updown");
    EXPECT_EQ (arp::modeKey (4), "played");
    EXPECT_EQ (arp::modeKey (10), "updown_ends");
}
