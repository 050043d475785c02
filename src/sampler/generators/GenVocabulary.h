#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tunelark::sampler
{
// The generator modes, in the order the generate page shows them.
enum GeneratorMode : int
{
    modeDrums = 0,
    modePulses,
    modeMelody,
    modeChords,
    modeVariations,
    modeVocalChops,
    modeRebound,
    modeTexture
};

// "Drums", "Pulses", ... ; empty outside 0..7.
juce::String generatorModeName (int mode);
// What the page stores in pads.genMode and the usage reports carry; empty outside 0..7.
juce::String generatorModeKey (int mode);

// Semitones above the root, ascending; a single 0 outside 0..6.
std::vector<int> scaleIntervals (int scale);
// The name the page shows ("Minor pent.") and the one the messages use ("Minor pentatonic").
juce::String scalePageName (int scale);
juce::String scaleMessageName (int scale);

// Semitones above the root of a scale degree; degrees past the scale run on
// into the octaves above, negative ones into those below.
int scaleNote (int scale, int degree);

// Moves a pitch by whole octaves into -12..12, the range of a step lock's pitch.
int foldPitch (int semitones);

// A four-bar chord progression: one scale degree (0 = the root chord) per bar.
struct Progression
{
    const char* name;
    int degrees[4];
};

// The major table for Major and Major pent., the minor table for every other scale.
const std::vector<Progression>& progressions (int scale);

// "Boom bap", "House", ... ; empty outside 0..7.
juce::String drumStyleName (int style);

// "Stabs", ... "Arp up/down" on the page; "Arp up and down" in messages. Empty outside 0..5.
juce::String chordStylePageName (int style);
juce::String chordStyleMessageName (int style);

// The generators' random source (SplitMix64). Every call takes exactly one
// step of the stream, so a pattern reproduces only when the same calls come
// in the same order.
struct GenRandom
{
    std::uint64_t state = 0;

    std::uint64_t next()
    {
        state += 0x9E3779B97F4A7C15ull;
        auto z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // [0, 1) with 53 bits.
    double uniform() { return (double) (next() >> 11) * 0x1.0p-53; }

    // 0..n-1; n = 0 still takes its step and gives 0.
    std::uint64_t below (std::uint64_t n)
    {
        const auto v = next();
        return n == 0 ? 0 : v % n;
    }
};
} // namespace tunelark::sampler
