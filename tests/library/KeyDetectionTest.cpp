#include "library/KeyDetection.h"
#include "library/AnalysisFixtures.h"

#include <gtest/gtest.h>

using namespace tunelark;
using namespace analysisfixtures;

namespace
{
// Notes one after another, each for `noteSeconds`, as MIDI note numbers.
std::vector<float> melody (const std::vector<int>& notes, double noteSeconds)
{
    std::vector<float> samples;
    for (const auto note : notes)
    {
        const auto tone = tones ({ noteFrequency (note) }, noteSeconds, 0.3f);
        samples.insert (samples.end(), tone.begin(), tone.end());
    }
    return samples;
}

// Chords played in turn, each a list of MIDI notes.
std::vector<float> chords (const std::vector<std::vector<int>>& progression, double chordSeconds)
{
    std::vector<float> samples;
    for (const auto& chord : progression)
    {
        std::vector<double> frequencies;
        for (const auto note : chord)
            frequencies.push_back (noteFrequency (note));
        const auto tone = tones (frequencies, chordSeconds, 0.15f);
        samples.insert (samples.end(), tone.begin(), tone.end());
    }
    return samples;
}

juce::String keyOf (const std::vector<float>& samples)
{
    const auto key = detectKey (samples, rate);
    return key ? camelotCode (*key) : juce::String ("none");
}
} // namespace

TEST (KeyDetection, ScalesAndChordsGiveTheirKeys)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        const char* camelot;
    };
    const Case cases[] = {
        // C major scale with the tonic held longest, and I-IV-V-I.
        { "C major scale", melody ({ 60, 62, 64, 65, 67, 69, 71, 72, 60, 64, 67, 60 }, 0.5), "8B" },
        { "C major chords", chords ({ { 48, 60, 64, 67 }, { 53, 65, 69, 72 }, { 55, 67, 71, 74 }, { 48, 60, 64, 67 } }, 1.0), "8B" },
        // A natural minor scale and i-iv-v-i.
        { "A minor scale", melody ({ 57, 59, 60, 62, 64, 65, 67, 69, 57, 60, 64, 57 }, 0.5), "8A" },
        { "A minor chords", chords ({ { 45, 57, 60, 64 }, { 50, 62, 65, 69 }, { 52, 64, 67, 71 }, { 45, 57, 60, 64 } }, 1.0), "8A" },
        { "G major chords", chords ({ { 43, 55, 59, 62 }, { 48, 60, 64, 67 }, { 50, 62, 66, 69 }, { 43, 55, 59, 62 } }, 1.0), "9B" },
        { "E minor chords", chords ({ { 40, 52, 55, 59 }, { 45, 57, 60, 64 }, { 47, 59, 62, 66 }, { 40, 52, 55, 59 } }, 1.0), "9A" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (keyOf (c.samples), c.camelot) << c.name;
}

TEST (KeyDetection, SilenceHasNoKey)
{
    EXPECT_EQ (keyOf (std::vector<float> ((size_t) rate * 3, 0.0f)), "none");
    EXPECT_EQ (keyOf ({}), "none");

    // A track of 5000 samples is heard through its one zero-padded frame.
    EXPECT_NE (keyOf (tones ({ noteFrequency (69) }, 5000 / rate)), "none");
}

TEST (KeyDetection, TiesGoToTheEarlierKey)
{
    // A flat profile correlates alike with every key: C major is first.
    std::array<double, 12> flat;
    flat.fill (1.0);
    const auto key = keyFromChroma (flat);
    ASSERT_TRUE (key.has_value());
    EXPECT_EQ (*key, (MusicalKey{ 0, false }));
    EXPECT_FALSE (keyFromChroma ({}).has_value());
}

TEST (KeyDetection, CamelotCodes)
{
    struct Case
    {
        int pitchClass;
        bool minor;
        const char* code;
    };
    for (const auto c :
         { Case{ 0, false, "8B" }, Case{ 9, true, "8A" }, Case{ 7, false, "9B" }, Case{ 4, true, "9A" }, Case{ 5, false, "7B" },
           Case{ 2, true, "7A" }, Case{ 11, false, "1B" }, Case{ 6, true, "11A" }, Case{ 8, true, "1A" }, Case{ 4, false, "12B" } })
    {
        const MusicalKey key{ c.pitchClass, c.minor };
        EXPECT_EQ (camelotCode (key), c.code);
        EXPECT_EQ (keyFromCamelot (c.code), key) << c.code; // the inverse of the code
    }
}
