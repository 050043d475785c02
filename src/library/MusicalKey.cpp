/*
 * Converts keys between pitch classes, names and Camelot numbers. The arithmetic rests on 7
 * semitones being a fifth: multiplying by 7 modulo 12 turns fifths into semitones and, as 49
 * leaves 1, semitones back into fifths.
 */
#include "library/MusicalKey.h"

#include <algorithm>
#include <cstdlib>

namespace tunelark
{
std::string keyName (int pitchClass, bool minor)
{
    static const char* const names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    return std::string (names[pitchClass]) + (minor ? "m" : "");
}

std::optional<MusicalKey> keyFromCamelot (const std::string& code)
{
    if (code.size() < 2)
        return std::nullopt;

    const auto letter = code.back();
    const auto number = std::atoi (code.substr (0, code.size() - 1).c_str());
    if (number < 1 || number > 12)
        return std::nullopt;

    // Fifths above C: 8 gives 0 (C), 1 gives 5, and 35 % 12 = 11 (B). The minor of the same number
    // lies 9 semitones above that major.
    const auto b = number >= 8 ? number - 8 : number + 4;
    const auto major = (7 * b) % 12;
    if (letter == 'A' || letter == 'a')
        return MusicalKey{ (major + 9) % 12, true };
    if (letter == 'B' || letter == 'b')
        return MusicalKey{ major, false };
    return std::nullopt;
}

bool keysCompatible (int pitchClassA, bool minorA, int pitchClassB, bool minorB)
{
    // Position on the wheel (the Camelot number minus one) of the key's major,
    // or of its relative major for a minor key.
    const auto wheel = [] (int pitchClass, bool minor)
    {
        const auto p = minor ? (pitchClass + 3) % 12 : pitchClass;
        return ((7 * p) % 12 + 7) % 12;
    };
    auto d = std::abs (wheel (pitchClassA, minorA) - wheel (pitchClassB, minorB));
    // The short way round: numbers 12 and 1 differ by 11, which becomes 1.
    d = std::min (d, 12 - d);
    return minorA == minorB ? d < 2 : d == 0;
}
} // namespace tunelark
