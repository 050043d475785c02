#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace tunelark
{
// A string's text as its UTF-8 bytes.
inline std::string_view bytesOf (const juce::String& s) noexcept
{
    const char* text = s.toRawUTF8();
    return { text, std::strlen (text) };
}

// Hash and equality of a string's text over its UTF-8 bytes, for unordered
// maps and sets keyed by ids and paths: the framework's own walk every
// character decoded, a cost every row painted pays in several lookups.
// The hash isn't declared noexcept on purpose: the standard library then
// keeps each key's hash beside it, so a map of tens of thousands of ids
// grows without hashing every key again, and lookups compare hashes before
// texts.
struct StringHash
{
    size_t operator() (const juce::String& s) const { return std::hash<std::string_view>{}(bytesOf (s)); }
};

#if defined(__GLIBCXX__)
static_assert (std::__cache_default<juce::String, StringHash>::value, "maps keyed by ids keep each key's hash");
#endif

struct StringEqual
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept
    {
        return a.getCharPointer() == b.getCharPointer() || bytesOf (a) == bytesOf (b);
    }
};
} // namespace tunelark
