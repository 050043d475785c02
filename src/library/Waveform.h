#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace tunelark
{
// A track's overview: low, middle and high band levels at a fixed rate over
// the whole file. Point k covers the time k / pointsPerSecond.
struct Waveform
{
    double pointsPerSecond = 50;
    std::vector<float> low, mid, high; // of equal length

    size_t size() const { return low.size(); }
    bool empty() const { return low.empty(); }

    // Which waveform this is, for caches of what is worked out from it: every
    // waveform made, copied or assigned gets a number of its own, so an old
    // result never stands for new points that happen to sit at the same address.
    struct Identity
    {
        juce::uint64 value = next();

        Identity() = default;
        Identity (const Identity&) : value (next()) {}
        Identity& operator= (const Identity&)
        {
            value = next();
            return *this;
        }

        static juce::uint64 next()
        {
            static std::atomic<juce::uint64> counter{ 0 };
            return ++counter;
        }
    };
    Identity identity;
};

// The waveform cache file, all little-endian and nothing else:
//   0        double   pointsPerSecond
//   8        int32    n, points per band
//   12       n float  low
//   12 + 4n  n float  mid
//   12 + 8n  n float  high
//
// Reading never fails: a missing or damaged file gives the default waveform
// (50 points a second, no points), a bad count gives the stored rate with no
// points, and bytes after the last band are ignored. A rate that isn't a
// positive number marks a damaged file too.
Waveform readWaveformFile (const juce::File& file);

// The same, from bytes already in memory.
Waveform parseWaveform (const void* data, size_t size);

// The file's bytes for a waveform (its three bands cut to the shortest).
juce::MemoryBlock waveformBytes (const Waveform& waveform);

// Writes the file whole through a temporary file moved over it, creating its
// folder. True when the file now holds the waveform.
bool writeWaveformFile (const juce::File& file, const Waveform& waveform);
} // namespace tunelark
