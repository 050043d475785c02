#pragma once

#include "library/AnalysisSignal.h"
#include "library/MusicalKey.h"

#include <array>
#include <optional>
#include <vector>

namespace tunelark
{
// The key of a track: its pitch-class profile (8192-point spectra 4096 apart,
// bins from 55 to 2000 Hz) correlated with the 24 Krumhansl-Kessler key
// profiles. Nothing when no energy falls in that range (silence, or only very
// low or very high sounds) or when stopped.
std::optional<MusicalKey> detectKey (const std::vector<float>& samples, double sampleRate, const StopCheck& shouldStop = {});

// The same key found from a signal handed over a block at a time: frame for
// frame the profile detectKey adds up over the whole signal.
class KeyProfile
{
public:
    explicit KeyProfile (double sampleRate);
    void add (const float* samples, size_t count);
    std::optional<MusicalKey> finish();

private:
    static constexpr int frameSize = 8192, hop = 4096;
    double rate;
    int used = 1;
    std::array<int, frameSize / 2> pitchClassOf;
    MagnitudeSpectrum spectrum{ frameSize };
    std::vector<float> pending, magnitudes; // the samples from the next frame's start on
    size_t offset = 0;                      // where that frame starts in `pending`
    bool anyFrame = false;
    std::array<double, 12> chroma{};
    void addFrame (const std::vector<float>& signal, size_t start);
};

// The best of the 24 keys for a pitch-class profile (index 0 = C), visited
// C major, C minor, C# major, ... B minor; a later key wins only with a
// strictly higher correlation. Nothing when no class is above 0.
std::optional<MusicalKey> keyFromChroma (const std::array<double, 12>& chroma);

// The Camelot code of a key: "8B" for C major, "8A" for A minor.
juce::String camelotCode (const MusicalKey& key);
} // namespace tunelark
