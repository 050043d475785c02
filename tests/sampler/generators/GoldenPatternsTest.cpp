// Each mode's exact output for fixed seeds on the fixture bank, kept as text
// in golden/. Any change to what is drawn, or in which order, shows up here.
// After a deliberate change, TUNELARK_WRITE_GOLDEN=1 rewrites the files.

#include "GenFixtures.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;
using namespace genfixtures;

namespace
{
// The output of all runs goes into the one file in this order, so moving a run changes the file.
struct GoldenCase
{
    const char* file;
    std::vector<GenerateOptions> runs;
};

// Settings shared by the cases, matched to the fixture bank: pad 6 is its Keys pad, and the mask
// locks its shaker.
GenerateOptions base (int mode, std::uint32_t seed)
{
    GenerateOptions o;
    o.mode = mode;
    o.seed = seed;
    o.pad = 6;
    o.lockedPads = 1 << lockedPad;
    o.density = 0.6;
    o.complexity = 0.8;
    return o;
}

std::vector<GoldenCase> goldenCases()
{
    auto drums = base (modeDrums, 4242);
    drums.style = 2;
    auto house = base (modeDrums, 77);
    house.style = 1;
    house.complexity = 0.55;
    auto pulses = base (modePulses, 31337);
    pulses.pulsePads = 4;
    pulses.density = 0.5;
    auto melody = base (modeMelody, 2024);
    melody.scale = 4;
    melody.octaves = 2;
    auto bass = base (modeMelody, 2025);
    // Pad 7 is the fixture's instrument pad, the only one on bus 1.
    bass.pad = 7;
    bass.bassline = true;
    bass.scale = 0;
    auto stabs = base (modeChords, 99);
    stabs.voices = 4;
    auto arp = base (modeChords, 100);
    arp.chordStyle = 5;
    arp.voices = 4;
    arp.scale = 1;
    arp.progression = 2;
    auto variations = base (modeVariations, 555);
    variations.variations = 3;
    variations.amount = 0.7;
    auto chops = base (modeVocalChops, 808);
    chops.chops = 4;
    return {
        { "drums.txt", { drums, house } }, { "pulses.txt", { pulses } },         { "melody.txt", { melody, bass } },
        { "chords.txt", { stabs, arp } },  { "variations.txt", { variations } }, { "vox.txt", { chops } },
    };
}

juce::File goldenFile (const char* name)
{
    return juce::File (TUNELARK_SOURCE_DIR).getChildFile ("tests/sampler/generators/golden").getChildFile (name);
}
} // namespace

TEST (GoldenPatterns, EveryModeDrawsExactlyAsBefore)
{
    // Any non-empty value turns writing on, even 0.
    const bool write = juce::SystemStats::getEnvironmentVariable ("TUNELARK_WRITE_GOLDEN", {}).isNotEmpty();
    for (const auto& c : goldenCases())
    {
        juce::String text;
        // Each run is repeated for one bar, a bar and a half, and four bars, so drums.txt holds
        // six results.
        for (const auto& options : c.runs)
            for (int length : { 16, 24, 64 })
            {
                const auto bank = fixtureBank (length);
                text << resultText (bank, options, run (bank, options)) << "\n";
            }

        const auto file = goldenFile (c.file);
        if (write)
        {
            // A writing run compares nothing; it fails only when a file can't be written.
            ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
            continue;
        }
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        const auto want = juce::StringArray::fromLines (file.loadFileAsString());
        const auto got = juce::StringArray::fromLines (text);
        // Goes on to the end of the longer text. Reading past the end of a StringArray gives an
        // empty string, so a missing or extra line shows up as a mismatch unless it is blank.
        for (int i = 0; i < juce::jmax (want.size(), got.size()); ++i)
            if (want[i] != got[i])
            {
                // Only the first difference is shown, since one changed draw can shift everything
                // after it. The failure doesn't end the test, so the remaining files are still
                // compared.
                ADD_FAILURE() << c.file << " line " << i + 1 << "\n  want: " << want[i] << "\n  got:  " << got[i];
                break;
            }
    }
}
