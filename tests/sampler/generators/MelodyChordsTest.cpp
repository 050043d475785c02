#include "GenFixtures.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;
using namespace genfixtures;

namespace
{
constexpr int seeds = 2000;

GenerateOptions melodyOptions (int scale, int octaves, bool bassline, std::uint32_t seed)
{
    GenerateOptions o;
    o.mode = modeMelody;
    o.pad = 6;
    o.scale = scale;
    o.octaves = octaves;
    o.bassline = bassline;
    o.seed = seed;
    o.density = 0.8;
    return o;
}

std::vector<int> writtenSteps (const Bank& bank, int pad)
{
    std::vector<int> steps;
    for (int s = 0; s < bank.length; ++s)
        if (bank.steps[(size_t) pad][(size_t) s] != 0)
            steps.push_back (s);
    return steps;
}
} // namespace

TEST (Melody, StaysInItsRange)
{
    const auto bank = fixtureBank (64);
    for (std::uint32_t seed = 1; seed <= seeds; ++seed)
    {
        const int scale = (int) seed % 7;
        const auto n = (int) scaleIntervals (scale).size();
        struct Range
        {
            int octaves;
            bool bass;
            int low, high;
        };
        // A one-octave bass line ends on the root: its beats may not climb to
        // the fifth or third above it.
        for (const auto& r : { Range{ 1, false, 0, n }, Range{ 2, false, -n, n }, Range{ 1, true, -n, 0 }, Range{ 2, true, -n, n } })
        {
            const auto result = run (bank, melodyOptions (scale, r.octaves, r.bass, seed));
            for (auto s : writtenSteps (result.bank, 6))
            {
                const auto pitch = result.bank.locks[6][(size_t) s].pitch;
                ASSERT_GE (pitch, scaleNote (scale, r.low)) << "seed " << seed << " step " << s;
                ASSERT_LE (pitch, scaleNote (scale, r.high)) << "seed " << seed << " step " << s;
            }
        }

        // The range changes notes, never the draws: the same steps play at the same velocities.
        const auto one = run (bank, melodyOptions (scale, 1, true, seed));
        const auto two = run (bank, melodyOptions (scale, 2, true, seed));
        ASSERT_EQ (one.bank.steps, two.bank.steps);
    }
}

TEST (Melody, BarsStartOnANoteAndEverySecondBarComesHome)
{
    const auto bank = fixtureBank (64);
    for (std::uint32_t seed = 1; seed <= 300; ++seed)
        for (bool bass : { false, true })
        {
            const int scale = 4; // Minor pent.: the bass line's answer is degree -1, two semitones down
            const auto result = run (bank, melodyOptions (scale, 2, bass, seed));
            const auto steps = writtenSteps (result.bank, 6);
            for (int bar = 0; bar < 4; ++bar)
            {
                EXPECT_NE (result.bank.steps[6][(size_t) (16 * bar)], 0);
                std::vector<int> inBar;
                for (auto s : steps)
                    if (s / 16 == bar)
                        inBar.push_back (s);
                // Every bar plays the same phrase.
                ASSERT_EQ (inBar.size(), steps.size() / 4);
                if (bar % 2 == 1)
                {
                    EXPECT_EQ (result.bank.locks[6][(size_t) inBar.back()].pitch, 0);
                    if (inBar.size() >= 2)
                    {
                        EXPECT_EQ (result.bank.locks[6][(size_t) inBar[inBar.size() - 2]].pitch, bass ? -2 : 3);
                    }
                }
            }
        }
}

TEST (Melody, ShortBankAndMessage)
{
    // 24 steps: the whole phrase in bar 0, and its first half again in bar 1.
    const auto result = run (fixtureBank (24), melodyOptions (4, 1, false, 5));
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ (result.bank.steps[6][(size_t) s], result.bank.steps[6][(size_t) (16 + s)]);
    for (int s = 24; s < 64; ++s)
        EXPECT_EQ (result.bank.steps[6][(size_t) s], 0);
    EXPECT_EQ (result.message, "Melody in 8A minor pentatonic");
    EXPECT_TRUE (result.changedPads.empty());

    auto o = melodyOptions (1, 1, true, 5);
    o.key = "3B";
    EXPECT_EQ (run (fixtureBank (16), o).message, "Bassline in 3B major");
}

namespace
{
GenerateOptions chordOptions (int scale, int progression, int style, int voices, std::uint32_t seed = 3)
{
    GenerateOptions o;
    o.mode = modeChords;
    o.pad = 0;
    o.scale = scale;
    o.progression = progression;
    o.chordStyle = style;
    o.voices = voices;
    o.seed = seed;
    return o;
}

// Keys on pad 0, two empty pads (2 and 4), every other pad sounding.
Bank keysBank()
{
    Bank bank;
    bank.length = 64;
    for (int p = 0; p < 16; ++p)
        if (p != 2 && p != 4)
            bank.pads[(size_t) p] = soundPad (p == 0 ? "Keys" : "Other", 2);
    return bank;
}
} // namespace

TEST (Chords, StackedThirdsOfTheProgression)
{
    // Minor pent. chords come from the Minor scale: i VI III VII, folded
    // into an octave each way (the VII's top note, 20, sounds as 8).
    auto bank = keysBank();
    for (int p = 5; p < 16; ++p)
        bank.pads[(size_t) p] = Pad{};
    const auto result = run (bank, chordOptions (4, 0, 2, 4));
    EXPECT_EQ (result.message, "Chords i VI III VII, held");
    const int voices[] = { 0, 2, 4, 5 };
    const int bars[4][4] = { { 0, 3, 7, 10 }, { 8, 12, 3, 7 }, { 3, 7, 10, 2 }, { 10, 2, 5, 8 } };
    for (int bar = 0; bar < 4; ++bar)
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_NE (result.bank.steps[(size_t) voices[k]][(size_t) (16 * bar)], 0);
            EXPECT_EQ (result.bank.locks[(size_t) voices[k]][(size_t) (16 * bar)].pitch, bars[bar][k]) << bar << " " << k;
        }

    const auto three = run (bank, chordOptions (4, 0, 0, 3));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (three.bank.locks[(size_t) voices[k]][0].pitch, bars[0][k]);
}

TEST (Chords, VoicePadsAreMadeOnceAndReused)
{
    const auto bank = keysBank();
    const auto first = run (bank, chordOptions (0, 1, 0, 4));
    EXPECT_EQ (first.message, "Chords i iv v i, stabs (only 3 voices: no spare pads; try Render chords)");
    EXPECT_EQ (first.changedPads, (std::vector<int>{ 2, 4 }));
    EXPECT_EQ (first.bank.pads[2].name, "Keys v2");
    EXPECT_EQ (first.bank.pads[4].name, "Keys v3");
    EXPECT_EQ (first.bank.pads[4].sample, bank.pads[0].sample);
    EXPECT_EQ (first.bank.pads[4].bus, bank.pads[0].bus);
    // Stabs: the bar's first step loudest, then steps 6 and 10.
    for (int bar = 0; bar < 4; ++bar)
        for (int s = 0; s < 16; ++s)
        {
            const auto v = first.bank.steps[4][(size_t) (16 * bar + s)];
            if (s == 0)
                EXPECT_TRUE (v >= 105 && v <= 111) << (int) v;
            else if (s == 6 || s == 10)
                EXPECT_TRUE (v >= 91 && v <= 97) << (int) v;
            else
                EXPECT_EQ (v, 0);
        }

    // Run again on the result: the same two pads come back, nothing new is taken.
    const auto again = run (first.bank, chordOptions (0, 1, 1, 4));
    EXPECT_TRUE (again.changedPads.empty());
    EXPECT_EQ (again.bank.pads[2].name, "Keys v2");
    EXPECT_NE (again.bank.steps[4][2], 0);
    EXPECT_EQ (again.message, "Chords i iv v i, offbeat (only 3 voices: no spare pads; try Render chords)");

    // A pad with another sound never becomes a voice, and a locked empty pad is left alone.
    auto locked = chordOptions (0, 1, 0, 4);
    locked.lockedPads = (1 << 2) | (1 << 4);
    const auto alone = run (bank, locked);
    EXPECT_TRUE (alone.changedPads.empty());
    EXPECT_EQ (alone.message, "Chords i iv v i, stabs (only 1 voices: no spare pads; try Render chords)");
    EXPECT_NE (alone.hits, 0);
}

TEST (Chords, Arpeggios)
{
    auto bank = keysBank();
    struct Case
    {
        int style, voices;
        double density;
        std::vector<int> first; // pitches from the bar's first step
    };
    // "i VI III VII" in Minor; the first chord is 0 3 7 (10).
    const Case cases[] = {
        { 3, 3, 0.8, { 0, 3, 7, 0, 3, 7 } }, { 4, 3, 0.8, { 7, 3, 0, 7, 3, 0 } },  { 5, 3, 0.8, { 0, 3, 7, 3, 0, 3 } },
        { 5, 2, 0.8, { 0, 3, 0, 3, 0, 3 } }, { 5, 4, 0.3, { 0, 3, 7, 10, 7, 3 } },
    };
    for (const auto& c : cases)
    {
        auto o = chordOptions (0, 0, c.style, c.voices);
        o.density = c.density;
        const auto result = run (bank, o);
        EXPECT_TRUE (result.changedPads.empty());
        const int stride = c.density > 0.6 ? 1 : 2;
        for (size_t j = 0; j < c.first.size(); ++j)
        {
            const auto s = (size_t) j * (size_t) stride;
            const auto v = result.bank.steps[0][s];
            const int base = s % 4 == 0 ? 101 : 85;
            EXPECT_TRUE (v >= base && v <= base + 6) << (int) v;
            EXPECT_EQ (result.bank.locks[0][s].pitch, c.first[j]) << c.style << " " << j;
        }
        if (stride == 2)
        {
            EXPECT_EQ (result.bank.steps[0][1], 0);
        }
    }
    auto random = chordOptions (1, -1, 3, 3);
    const auto picked = run (bank, random).message;
    bool named = false;
    for (const auto& p : progressions (1))
        named = named || picked == "Chords " + juce::String (p.name) + ", arp up";
    EXPECT_TRUE (named) << picked;
}

TEST (Chords, SecondRunReusesItsVoicesOverManySeeds)
{
    // The same on every seed: voice pads don't depend on the draws.
    for (std::uint32_t seed = 1; seed <= seeds; seed += 7)
    {
        const auto first = run (keysBank(), chordOptions (4, -1, 0, 4, seed));
        const auto again = run (first.bank, chordOptions (4, -1, 0, 4, seed + 1));
        ASSERT_TRUE (again.changedPads.empty());
        ASSERT_EQ (again.bank.pads[2].name, "Keys v2");
        ASSERT_EQ (again.bank.pads[4].name, "Keys v3");
        ASSERT_EQ (again.bank.locks[0][0].pitch, 0);
    }
}
