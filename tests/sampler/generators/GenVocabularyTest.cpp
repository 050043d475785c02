/*
 * Pins the random number generator and the small lookup functions behind the pattern generators:
 * names, scale notes, pitch folding and chord progressions. Expected values are written out as
 * tables, with many cases at an edge, such as a negative degree or a number just outside a list.
 * The random checks depend on the order of calls, because each draw moves the state on.
 */
#include "sampler/generators/GenVocabulary.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;

// Reference values from a few lines of python3 (integers masked to 64 bits):
//   def next(s): s=(s+0x9E3779B97F4A7C15)&M; z=s; z=((z^(z>>30))*0xBF58476D1CE4E5B9)&M
//                z=((z^(z>>27))*0x94D049BB133111EB)&M; return s, z^(z>>31)
//   uniform = (next>>11)*2.0**-53;  below(n) = next % n
TEST (GenRandom, MatchesSplitMix64)
{
    GenRandom zero{ 0 };
    EXPECT_EQ (zero.next(), 0xe220a8397b1dcdafull);
    EXPECT_EQ (zero.next(), 0x6e789e6aa1b965f4ull);
    EXPECT_EQ (zero.next(), 0x06c45d188009454full);

    GenRandom one{ 1 };
    EXPECT_DOUBLE_EQ (one.uniform(), 0.5665615751722809);
    EXPECT_DOUBLE_EQ (one.uniform(), 0.7457817572627011);
    EXPECT_DOUBLE_EQ (one.uniform(), 0.9710027535867962);

    // The generator's own seeding: a full 32-bit seed shifted as 64 bits, then the mode.
    GenRandom seeded{ ((std::uint64_t) 0xFFFFFFFFu << 8) ^ 3u };
    // These draws and the three that follow come from one stream, so dropping one here would shift
    // the later values too.
    for (auto expected : { 3u, 6u, 0u, 6u, 7u })
        EXPECT_EQ (seeded.below (9), expected);
    for (auto expected : { 127504u, 832327u, 155419u })
        EXPECT_EQ (seeded.below (1000003), expected);
}

TEST (GenVocabulary, ModeNamesAndKeys)
{
    const char* names[] = { "Drums", "Pulses", "Melody", "Chords", "Variations", "Vocal chops", "Rebound", "Texture" };
    const char* keys[] = { "drums", "pulses", "melody", "chords", "variations", "vox", "rebound", "texture" };
    for (int m = 0; m < 8; ++m)
    {
        EXPECT_EQ (generatorModeName (m), names[m]);
        EXPECT_EQ (generatorModeKey (m), keys[m]);
    }
    // The first values outside either end of the list give an empty string.
    for (int m : { -1, 8 })
    {
        EXPECT_TRUE (generatorModeName (m).isEmpty());
        EXPECT_TRUE (generatorModeKey (m).isEmpty());
    }
    EXPECT_EQ (scalePageName (4), "Minor pent.");
    EXPECT_EQ (scaleMessageName (4), "Minor pentatonic");
    EXPECT_TRUE (scaleMessageName (7).isEmpty());
    EXPECT_EQ (drumStyleName (4), "Drum and bass");
    EXPECT_TRUE (drumStyleName (8).isEmpty());
    EXPECT_EQ (chordStylePageName (5), "Arp up/down");
    EXPECT_EQ (chordStyleMessageName (5), "Arp up and down");
}

TEST (GenVocabulary, ScaleNotes)
{
    struct Case
    {
        int scale, degree, semitones;
    };
    const Case cases[] = {
        { 0, 0, 0 }, { 0, -1, -2 }, { 0, 7, 12 }, { 0, 9, 15 },    { 0, -7, -12 }, { 0, -8, -14 },
        { 1, 2, 4 }, { 3, 1, 1 },   { 4, 5, 12 }, { 4, -1, -2 },   { 5, 3, 7 },    { 6, -1, -2 },
        { 6, 3, 6 }, { 6, 6, 12 },  { 7, 3, 36 }, { -1, -2, -24 }, { 99, 1, 12 },
    };
    // The degree wraps through the scale and each wrap moves an octave, downwards too. Scale 0 has
    // seven notes, so degree 9 is one octave plus note 2: 12 + 3 = 15, and degree -8 is two
    // octaves down plus note 6: -24 + 10 = -14. An unknown scale has the root alone, so its
    // degrees move by whole octaves: 3 gives 36.
    for (const auto& c : cases)
        EXPECT_EQ (scaleNote (c.scale, c.degree), c.semitones) << "scale " << c.scale << " degree " << c.degree;

    EXPECT_EQ (scaleIntervals (6), (std::vector<int>{ 0, 3, 5, 6, 7, 10 }));
    EXPECT_EQ (scaleIntervals (-1), (std::vector<int>{ 0 }));
}

TEST (GenVocabulary, FoldPitch)
{
    // The pitch moves by octaves only until it lies within -12 to 12, both ends included, so 24
    // stops at 12 while 25 goes on to 1.
    const std::pair<int, int> cases[] = { { 0, 0 },  { 12, 12 },  { -12, -12 }, { 13, 1 },   { 24, 12 },
                                          { 25, 1 }, { -13, -1 }, { -24, -12 }, { -25, -1 }, { 20, 8 } };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (foldPitch (in), out) << in;
}

TEST (GenVocabulary, ProgressionTables)
{
    struct Case
    {
        int scale;
        const char* first;
        const char* third;
        int thirdDegrees[4];
    };
    // Degrees count from zero, so "ii V I I" is 1, 4, 0, 0. Scales 1 and 5 take the major table;
    // the others here, the unknown -3 included, take the minor one.
    const Case cases[] = {
        { 0, "i VI III VII", "i VI iv v", { 0, 5, 3, 4 } }, { 1, "I V vi IV", "ii V I I", { 1, 4, 0, 0 } },
        { 4, "i VI III VII", "i VI iv v", { 0, 5, 3, 4 } }, { 5, "I V vi IV", "ii V I I", { 1, 4, 0, 0 } },
        { 6, "i VI III VII", "i VI iv v", { 0, 5, 3, 4 } }, { -3, "i VI III VII", "i VI iv v", { 0, 5, 3, 4 } },
    };
    for (const auto& c : cases)
    {
        const auto& table = progressions (c.scale);
        ASSERT_EQ (table.size(), 4u);
        EXPECT_STREQ (table[0].name, c.first);
        EXPECT_STREQ (table[2].name, c.third);
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ (table[2].degrees[b], c.thirdDegrees[b]);
    }
    // Compares addresses: both scales must share one table, not two equal ones.
    EXPECT_EQ (&progressions (0), &progressions (6));
    EXPECT_STREQ (progressions (0)[3].name, "i VII VI VII");
    EXPECT_STREQ (progressions (1)[3].name, "I IV I V");
}
