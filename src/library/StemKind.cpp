/*
 * Turns stem kinds into names and back through one table indexed by the enum's values, so table
 * and enum must keep the same order.
 */
#include "library/StemKind.h"

namespace tunelark
{
namespace
{
    const char* const stemNames[] = { "vocals", "drums", "bass", "other", "guitar", "piano" };
}

juce::String stemName (StemKind kind)
{
    const auto index = static_cast<int> (kind);
    return (index >= 0 && index < 6) ? stemNames[index] : "other";
}

std::optional<StemKind> stemKindFromName (const std::string& name)
{
    for (int i = 0; i < 6; ++i)
        if (name == stemNames[i])
            return static_cast<StemKind> (i);
    return std::nullopt;
}

std::vector<StemKind> stemKindsFor (int stemCount)
{
    // Zero and negative counts land here too, so the result is never empty.
    if (stemCount < 6)
        return { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    return { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::guitar, StemKind::piano, StemKind::other };
}
} // namespace tunelark
