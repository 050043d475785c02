#pragma once

#include <juce_core/juce_core.h>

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

// The stem's file-name text; a value outside the table names "other".
inline juce::String stemName (StemKind kind)
{
    static const char* const names[] = { "vocals", "drums", "bass", "other", "guitar", "piano" };
    const auto index = static_cast<int> (kind);
    return (index >= 0 && index < 6) ? names[index] : "other";
}
} // namespace tunelark
