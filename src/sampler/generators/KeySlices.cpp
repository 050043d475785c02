/*
 * Reduces a Camelot key text to its tonic, and cuts a stretch of a track into slices that start on
 * the beat grid.
 */
#include "sampler/generators/KeySlices.h"

#include "library/MusicalKey.h"

#include <cmath>

namespace tunelark::sampler
{
std::optional<int> parseKey (const juce::String& text)
{
    // The mode letter only helps to find the tonic: 8A (A minor) gives 9, 8B (C major) gives 0.
    if (const auto key = keyFromCamelot (text.trim().toUpperCase().toStdString()))
        return key->pitchClass;
    return std::nullopt;
}

std::vector<Slice> chopStarts (const BeatGrid& grid, double start, int count, double beats, double end)
{
    std::vector<Slice> slices;
    if (count < 1 || !(beats > 0) || !(grid.bpm > 0))
        return slices;

    // A start a hair past a beat counts as on it.
    auto f = std::ceil (grid.beatAt (start) - 0.000001);
    // From beat 2.3 with 4 beats a slice, this gives beats 3 to 7, then 7 to 11; the last may be
    // cut short.
    for (int i = 0; i < count; ++i)
    {
        const auto g = f + beats;
        const auto from = grid.timeAt (f);
        if (from < 0 || from >= end)
            break;
        slices.emplace_back (from, std::min (grid.timeAt (g), end));
        f = g;
    }
    return slices;
}
} // namespace tunelark::sampler
