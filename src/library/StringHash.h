#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tunelark
{
// A hash of a string's text, for unordered maps and sets keyed by ids and paths.
struct StringHash
{
    size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
};
} // namespace tunelark
