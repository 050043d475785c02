// Every preset and every drum-kit pad printed at note 48 to a WAV file, then
// heard by outside tools: aubio for the melodic pitch, sox for the DC offset.

#include "sampler/instruments/DrumStyles.h"
#include "sampler/instruments/InstrumentVoice.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tunelark::sampler;

namespace
{
struct Printed
{
    juce::String name;
    InstrumentEngine engine;
    juce::File file;
};

// Held one second, then released and rendered out (at most 8 s in all).
juce::AudioBuffer<float> print (InstrumentEngine engine, const std::array<float, 8>& values)
{
    // Full velocity and a fixed seed make a print repeatable, the noisy engines included.
    auto v = InstrumentVoice::start (engine, values, 48000.0, 48.0, 1.0f, 12345);
    std::vector<float> out;
    std::vector<float> block (512);
    // Both limits are looked at once a block. The release falls on the first block edge at or past
    // 48000 samples, which is 94 blocks or 48128 samples; the cap of 384000 is exactly 750 blocks,
    // so a voice that doesn't finish still stops there.
    while (! v.finished && out.size() < 8 * 48000)
    {
        if (! v.released && out.size() >= 48000)
            v.release();
        // Cleared so that nothing of the previous block can be printed twice when the voice ends
        // partway through this one.
        std::fill (block.begin(), block.end(), 0.0f);
        v.render (block.data(), 512);
        out.insert (out.end(), block.begin(), block.end());
    }
    juce::AudioBuffer<float> audio (1, (int) out.size());
    std::copy (out.begin(), out.end(), audio.getWritePointer (0));
    return audio;
}

// Gives the middle of the pitches aubiopitch reports, in Hz, or 0 when the program fails or hears
// nothing. The caller takes log2 of the result, so 0 becomes minus infinity and fails its check.
double medianPitch (const juce::File& file)
{
    juce::String output;
    if (! testsupport::runProgram ({ "aubiopitch", "-i", file.getFullPathName() }, &output))
        return 0.0;
    std::vector<double> pitches;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto parts = juce::StringArray::fromTokens (line, " \t", "");
        if (parts.size() < 2)
            continue;
        // A line holds a time in seconds and a frequency. The window from 0.1 to 0.9 s leaves out
        // the attack and ends before the release at about 1 s; a frequency of 0 means no pitch was
        // found.
        const double t = parts[0].getDoubleValue(), f = parts[1].getDoubleValue();
        if (t > 0.1 && t < 0.9 && f > 0.0)
            pitches.push_back (f);
    }
    if (pitches.empty())
        return 0.0;
    // The median lets a few octave slips go by without moving the result. Only the middle element
    // has to be in its sorted place; with an even count it is the upper of the two middle ones.
    std::nth_element (pitches.begin(), pitches.begin() + (long) pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}

// Reads the figure from sox's stats report as a size without sign. When the line isn't there the
// answer is 1.0, a hundred times the limit the caller allows, so a failed run can't look like a
// low offset.
double dcOffset (const juce::File& file)
{
    juce::String output;
    testsupport::runProgram ({ "sox", file.getFullPathName(), "-n", "stats" }, &output);
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("DC offset"))
            return std::abs (line.fromFirstOccurrenceOf ("DC offset", false, false).trim().getDoubleValue());
    return 1.0;
}
} // namespace

TEST (InstrumentPrints, MelodicPresetsSoundAtC3AndDrumsCarryNoOffset)
{
    testsupport::TempFolder temp;
    std::vector<Printed> printed;
    // The assertions inside leave just this lambda, not the test: a print that fails one is
    // reported and isn't added to the list.
    auto add = [&] (const juce::String& name, InstrumentEngine engine, const std::array<float, 8>& values) {
        const auto audio = print (engine, values);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (0, i))) << name << " at " << i;
        // Numbered by position, so prints with the same name can't overwrite each other and no
        // preset name has to be a valid file name.
        const auto file = temp.file (juce::String ((int) printed.size()) + ".wav");
        ASSERT_TRUE (testsupport::writeWav (file, audio, 48000.0, 32)) << name;
        printed.push_back ({ name, engine, file });
    };
    for (int e = 0; e < engineCount; ++e)
        for (const auto& preset : instrumentPresets (e))
            add (juce::String (engineNames[(size_t) e]) + " " + preset.name, e, preset.values);
    for (const auto& style : drumStyles())
        for (const auto& pad : style.pads)
            add (style.name + " " + pad.name, pad.engine, pad.values);
    // 34 + 96 + 1 is 131 prints. The count also catches a print dropped by an assertion in the
    // lambda.
    ASSERT_EQ (printed.size(), 34u + 8u * 12u + 1u);

    for (const auto& p : printed)
    {
        const auto back = testsupport::readWhole (p.file);
        for (int i = 0; i < back.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (back.getSample (0, i))) << p.name;

        // E piano's modulator runs at 1.5 times the carrier, so its sidebands
        // repeat at half the note's frequency and no pitch tracker hears C3.
        if (p.engine <= engineWave && p.name != "FM E piano")
        {
            const double f = medianPitch (p.file);
            // 24 steps to the octave make one step half a semitone, so the tolerance of 1 accepts
            // about 127.1 to 134.6 Hz around C3.
            EXPECT_NEAR (std::log2 (f / 130.8127826502993) * 24.0, 0.0, 1.0) << p.name << ": " << f << " Hz";
        }
        if (p.engine == engineSnare || p.engine == engineClap || p.engine == engineHats || p.engine == enginePerc)
        {
            EXPECT_LT (dcOffset (p.file), 0.01) << p.name;
        }
    }
}
