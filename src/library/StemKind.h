#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace tunelark
{
// One separated stem of a track. The values index the stem-name table and are
// stored in library files, so they never change.
enum class StemKind : int
{
    vocals = 0,
    drums = 1,
    bass = 2,
    other = 3,
    guitar = 4,
    piano = 5
};

// The stem's name in file names and JSON keys; a value outside the table names "other".
juce::String stemName (StemKind kind);

// The kind of one of the six names, matched exactly (case and blanks included).
std::optional<StemKind> stemKindFromName (const std::string& name);

// The stems a split into this many stems makes, in display order: the four
// base stems below 6, else vocals, drums, bass, guitar, piano, other.
std::vector<StemKind> stemKindsFor (int stemCount);

// One stem file of a track, handed to a deck together with the track's file.
struct StemFile
{
    StemKind kind = StemKind::other;
    juce::File file;
};
} // namespace tunelark
