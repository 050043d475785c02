#include "library/EnergySections.h"
#include "library/AnalysisFixtures.h"
#include "library/SectionDetection.h"
#include "library/WaveformAnalysis.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tunelark;
using namespace analysisfixtures;

namespace
{
// A waveform at 50 points a second whose phrases (8 bars of 2 s at 120 BPM)
// have these levels, in both the low and the middle band.
Waveform phrases (const std::vector<float>& levels)
{
    Waveform w;
    for (const auto level : levels)
        for (int p = 0; p < 800; ++p)
        {
            w.low.push_back (level);
            w.mid.push_back (level);
            w.high.push_back (0);
        }
    return w;
}

constexpr float quiet = 0.2f, middle = 0.65f, loud = 1.0f;
const BeatGrid grid120{ 120, 0, {} };

std::vector<std::pair<int, SectionKind>> barsAndKinds (const std::vector<DetectedSection>& sections)
{
    std::vector<std::pair<int, SectionKind>> out;
    for (const auto& s : sections)
        out.emplace_back (s.bar, s.kind);
    return out;
}

juce::StringArray namesOf (const std::vector<SectionLabel>& labels)
{
    juce::StringArray names;
    for (const auto& l : labels)
        names.add (l.label);
    return names;
}
} // namespace

TEST (Energy, FollowsTheLevelInDecibels)
{
    struct Case
    {
        float rmsLevel;
        double energy;
    };
    // A square wave's RMS is its amplitude: -30 dBFS or less is 0, -6 or more is 1.
    for (const auto c : { Case{ 1.0f, 1.0 }, Case{ 0.5012f, 1.0 }, Case{ 0.2512f, 0.75 }, Case{ 0.1259f, 0.5 }, Case{ 0.0631f, 0.25 },
                          Case{ 0.0316f, 0.0 }, Case{ 0.001f, 0.0 }, Case{ 0.0f, 0.0 } })
    {
        std::vector<float> square (44100);
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = (i / 50) % 2 == 0 ? c.rmsLevel : -c.rmsLevel;
        EXPECT_NEAR (measureEnergy (square), c.energy, 0.002) << c.rmsLevel;
    }
    // A full-scale sine (-3 dBFS RMS) is as loud as it gets; nothing is 0.
    EXPECT_EQ (measureEnergy (tones ({ 440 }, 1, 1.0f)), 1.0);
    EXPECT_EQ (measureEnergy ({}), 0.0);
}

TEST (Waveform, PointsBandsAndScale)
{
    // 882 samples make one point; one fewer makes none, at 1 point a second.
    EXPECT_EQ (computeWaveform (std::vector<float> (882, 0.5f), 44100).size(), 1u);
    const auto none = computeWaveform (std::vector<float> (881, 0.5f), 44100);
    EXPECT_EQ (none.size(), 0u);
    EXPECT_EQ (none.pointsPerSecond, 1.0);

    // Silence stays 0 everywhere.
    const auto silent = computeWaveform (std::vector<float> (44100, 0.0f), 44100);
    ASSERT_EQ (silent.size(), 50u);
    EXPECT_EQ (silent.pointsPerSecond, 50.0);
    for (const auto* band : { &silent.low, &silent.mid, &silent.high })
        EXPECT_TRUE (std::all_of (band->begin(), band->end(), [] (float v) { return v == 0; }));

    // A bass second, then a treble one: each lands in its own band, and the
    // loudest value of the track is 1.
    auto samples = tones ({ 60 }, 1, 0.8f);
    const auto treble = tones ({ 9000 }, 1, 0.4f);
    samples.insert (samples.end(), treble.begin(), treble.end());
    const auto w = computeWaveform (samples, 44100);
    ASSERT_EQ (w.size(), 100u);
    EXPECT_GT (w.low[25], 5 * w.high[25]);
    EXPECT_GT (w.high[75], 5 * w.low[75]);
    float top = 0;
    for (const auto* band : { &w.low, &w.mid, &w.high })
        for (auto v : *band)
        {
            EXPECT_GE (v, 0.0f);
            EXPECT_LE (v, 1.0f);
            top = std::max (top, v);
        }
    EXPECT_EQ (top, 1.0f);
}

TEST (Waveform, ThroughTheCacheFile)
{
    testsupport::TempFolder temp;
    const auto file = temp.folder().getChildFile ("Waveforms/track.bin");

    // Three minutes give 9000 points, read back as they were computed.
    const auto w = computeWaveform (tones ({ 220 }, 180, 0.5f), 44100);
    ASSERT_EQ (w.size(), 9000u);
    ASSERT_TRUE (writeWaveformFile (file, w));
    EXPECT_EQ (file.getSize(), 108012);
    EXPECT_EQ (readWaveformFile (file).mid, w.mid);

    // Too short for a point: a 12-byte file that reads back as 1 point a second and none.
    ASSERT_TRUE (writeWaveformFile (file, computeWaveform (std::vector<float> (881), 44100)));
    EXPECT_EQ (file.getSize(), 12);
    const auto back = readWaveformFile (file);
    EXPECT_EQ (back.pointsPerSecond, 1.0);
    EXPECT_TRUE (back.empty());
}

TEST (DetectSections, PhrasesBecomeSections)
{
    using K = SectionKind;
    struct Case
    {
        const char* name;
        std::vector<float> levels;
        std::vector<std::pair<int, SectionKind>> expected;
    };
    const Case cases[] = {
        { "intro, two drop phrases, break, drop, outro",
          { quiet, loud, loud, quiet, loud, middle, quiet },
          { { 0, K::intro }, { 8, K::drop }, { 24, K::breakdown }, { 32, K::drop }, { 40, K::outro } } },
        { "no intro: the first loud run is no drop", { loud, quiet, loud }, { { 0, K::other }, { 8, K::breakdown }, { 16, K::drop } } },
        { "a middle phrase between drops arms nothing",
          { quiet, loud, middle, loud, quiet },
          { { 0, K::intro }, { 8, K::drop }, { 16, K::other }, { 32, K::outro } } },
        { "silence", { 0, 0, 0 }, { { 0, K::other } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (barsAndKinds (detectSections (phrases (c.levels), grid120)), c.expected) << c.name;

    // Loud bars spread thin: no phrase is loud, one section.
    Waveform thin;
    for (int bar = 0; bar < 32; ++bar)
        for (int p = 0; p < 100; ++p)
        {
            thin.low.push_back (bar % 4 == 0 ? 1.0f : 0.1f);
            thin.mid.push_back (0);
            thin.high.push_back (0);
        }
    EXPECT_EQ (barsAndKinds (detectSections (thin, grid120)), (std::vector<std::pair<int, SectionKind>>{ { 0, K::other } }));

    // Nothing without points or tempo.
    EXPECT_TRUE (detectSections ({}, grid120).empty());
    EXPECT_TRUE (detectSections (phrases ({ loud }), { 0, 0, {} }).empty());
}

TEST (DetectSections, TheLastBarCountsWhenItsMiddleIsInside)
{
    // An intro and a drop, then part of a quiet bar: with its middle inside
    // the waveform it makes an outro, without it there is none.
    auto w = phrases ({ quiet, loud });
    for (int p = 0; p < 51; ++p)
    {
        w.low.push_back (quiet);
        w.mid.push_back (quiet);
        w.high.push_back (0);
    }
    EXPECT_EQ (detectSections (w, grid120).size(), 3u);
    for (auto* band : { &w.low, &w.mid, &w.high })
        band->pop_back();
    EXPECT_EQ (detectSections (w, grid120).size(), 2u);
}

TEST (DetectSections, BarsFollowTheGridsAnchors)
{
    // A grid that slows down after beat 64: sections start where the grid puts their bars.
    const BeatGrid bent{ 120, 0.5, { { 64, 32.5 }, { 128, 68.5 } } };
    const auto sections = detectSections (phrases ({ quiet, quiet, loud, loud, quiet, loud, quiet }), bent);
    ASSERT_GE (sections.size(), 3u);
    for (const auto& s : sections)
        EXPECT_DOUBLE_EQ (s.seconds, bent.timeAt (4.0 * s.bar));
    EXPECT_GT (sections.back().seconds, 0.5 + sections.back().bar * 2.0);
}

TEST (LabelSections, NamesAndTrimming)
{
    const auto full = labelSections (phrases ({ loud, quiet, loud, quiet, loud, quiet }), grid120, 8);
    EXPECT_EQ (namesOf (full), juce::StringArray ({ "Start", "Break", "Drop", "Break", "Drop 2", "Outro" }));
    EXPECT_EQ (full[0].seconds, 0.0);
    EXPECT_EQ (full[2].seconds, 32.0); // bar 16 at 2 s a bar

    EXPECT_EQ (namesOf (labelSections (phrases ({ loud, quiet, loud, quiet, loud, quiet }), grid120, 4)),
               juce::StringArray ({ "Start", "Break", "Drop", "Outro" }));
    EXPECT_EQ (namesOf (labelSections (phrases ({ quiet, loud, quiet }), grid120, 3)), juce::StringArray ({ "Start", "Drop", "Outro" }));
    EXPECT_EQ (namesOf (labelSections (phrases ({ quiet, loud, quiet }), grid120, 1)), juce::StringArray ({ "Start" }));

    // No loud phrase: the start alone; no tempo: nothing.
    EXPECT_EQ (namesOf (labelSections (phrases ({ 0, 0 }), { 124, 0.3, {} }, 4)), juce::StringArray ({ "Start" }));
    EXPECT_EQ (labelSections (phrases ({ 0, 0 }), { 124, 0.3, {} }, 4)[0].seconds, 0.3);
    EXPECT_TRUE (labelSections (phrases ({ loud }), { 0, 0, {} }, 4).empty());
}
