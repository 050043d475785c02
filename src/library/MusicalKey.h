#pragma once

#include <optional>
#include <string>

namespace tunelark
{
// A musical key: pitch class 0..11 counting semitones up from C, and its mode.
struct MusicalKey
{
    int pitchClass = 0;
    bool minor = false;

    bool operator== (const MusicalKey& other) const { return pitchClass == other.pitchClass && minor == other.minor; }
    bool operator!= (const MusicalKey& other) const { return !operator== (other); }
};

// The conventional name ("C#", "Eb", "Am"). The caller keeps pitchClass in 0..11.
std::string keyName (int pitchClass, bool minor);

// The key of a Camelot code ("8A" is A minor, "8B" C major); the number is
// read like atoi, so "08A" and " 8A" count too. Anything else gives nothing.
std::optional<MusicalKey> keyFromCamelot (const std::string& code);

// Whether two keys mix harmonically: the same mode one step or less apart on
// the Camelot wheel, or relative major and minor.
bool keysCompatible (int pitchClassA, bool minorA, int pitchClassB, bool minorB);
} // namespace tunelark
