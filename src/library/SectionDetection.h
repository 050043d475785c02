#pragma once

#include "library/BeatGrid.h"
#include "library/WaveformAnalysis.h"

#include <vector>

namespace tunelark
{
// What a stretch of a track is, by its loudness against the loud part of the track.
enum class SectionKind : int
{
    intro = 0,     // before the first loud phrase
    breakdown = 1, // a quiet phrase between the first and the last loud one
    drop = 2,      // a loud run after the intro or a breakdown
    outro = 3,     // after the last loud phrase
    other = 4      // a middle phrase, or a loud run with no breakdown since the last drop
};

struct DetectedSection
{
    double seconds = 0; // where the section starts
    int bar = 0;        // its first bar (4 beats), a multiple of 8
    SectionKind kind = SectionKind::other;
};

// Splits a track into sections of whole 8-bar phrases from the energy of its
// overview (0.75 low + 0.25 mid, per bar of the grid) against the upper
// quartile of its bars. No sections without waveform points or tempo; a
// silent track, or one with no loud phrase, is one `other` section at the
// first beat.
std::vector<DetectedSection> detectSections (const Waveform& waveform, const BeatGrid& grid);
} // namespace tunelark
