/*
 * Works out which notes an arpeggio plays at a given step, by arithmetic on the step number alone,
 * with nothing kept between calls. noteAt lays the held notes out over one to three octaves, once
 * sorted and once in pressed order, and the mode turns the step into an index into one of those
 * lists. mix64 scatters the steps of the random mode, and two lookups turn a mode number into
 * text.
 */
#include "Arpeggiator.h"

#include <algorithm>

namespace tunelark::sampler::arp
{
std::uint64_t mix64 (std::uint64_t h) noexcept
{
    // Each xor-shift and each odd multiply can be undone, so different inputs give different
    // results; 0 stays 0.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

std::int32_t noteAt (const std::int32_t* held, std::int32_t count, std::int32_t mode, std::int32_t octaves,
                     std::int64_t step, std::uint32_t seed, std::int32_t* out) noexcept
{
    if (count < 1 || held == nullptr || out == nullptr || mode < 0 || mode >= modeCount)
        return 0;
    const int n = std::min<int> (count, 16);
    std::int32_t sorted[16];
    std::copy (held, held + n, sorted);
    std::sort (sorted, sorted + n);
    const int m = std::clamp<int> (octaves, 1, 3);

    const int length = n * m;
    std::int32_t s[48], p[48];
    for (int octave = 0; octave < m; ++octave)
        for (int k = 0; k < n; ++k)
        {
            // The list need not rise throughout: 60 and 76 over two octaves give 60, 76, 72, 88.
            s[octave * n + k] = sorted[k] + 12 * octave;
            p[octave * n + k] = held[k] + 12 * octave;
        }

    auto wrap = [step] (std::int64_t period) noexcept {
        // A C++ remainder takes the sign of the step, so a negative one is lifted into range: step
        // -1 with period 4 gives 3.
        const std::int64_t r = step % period;
        return (int) (r < 0 ? r + period : r);
    };
    // Up and back without repeating the ends: four notes take 6 steps, 0 1 2 3 2 1. A single note
    // would make the period 0, a division by zero, hence 1.
    const std::int64_t w = length < 2 ? 1 : 2 * length - 2;

    switch (mode)
    {
        case modeUp: out[0] = s[wrap (length)]; return 1;
        case modeDown: out[0] = s[length - 1 - wrap (length)]; return 1;
        case modeUpDown:
        {
            const int d = wrap (w);
            out[0] = d < length ? s[d] : s[2 * length - 2 - d];
            return 1;
        }
        case modeRandom:
        {
            const std::uint64_t h = mix64 ((std::uint64_t) step ^ ((std::uint64_t) seed << 32));
            out[0] = s[h % (std::uint64_t) length];
            return 1;
        }
        case modeOrderPlayed: out[0] = p[wrap (length)]; return 1;
        case modeChord:
        {
            const int lift = 12 * wrap (m);
            for (int k = 0; k < n; ++k)
                out[k] = sorted[k] + lift;
            return n;
        }
        case modeConverge:
        {
            // Alternates from the outside in: five notes play as 0 4 1 3 2, and modeDiverge walks
            // the same order backwards.
            const int d = wrap (length);
            out[0] = d % 2 == 0 ? s[d / 2] : s[length - 1 - (d - 1) / 2];
            return 1;
        }
        case modeDiverge:
        {
            const int k = length - 1 - wrap (length);
            out[0] = k % 2 == 0 ? s[k / 2] : s[length - 1 - (k - 1) / 2];
            return 1;
        }
        case modePinky:
        {
            const int d = wrap (w);
            out[0] = length == 1 ? s[0] : (d % 2 == 1 ? s[length - 1] : s[d / 2]);
            return 1;
        }
        case modeThumb:
        {
            const int d = wrap (w);
            out[0] = (length != 1 && d % 2 == 1) ? s[(d - 1) / 2 + 1] : s[0];
            return 1;
        }
        case modeUpDownEnds:
        {
            const int d = wrap (2 * (std::int64_t) length);
            out[0] = d < length ? s[d] : s[2 * length - 1 - d];
            return 1;
        }
        default: return 0;
    }
}

juce::String modeName (std::int32_t mode)
{
    // Indexed by mode, so the order must follow the enum, here and in modeKey.
    static const char* const names[] = { "Up", "Down", "Up-down", "Random", "Order played", "Chord",
                                         "Converge", "Diverge", "Pinky", "Thumb", "Up-down with ends" };
    return mode >= 0 && mode < modeCount ? juce::String (names[mode]) : juce::String();
}

juce::String modeKey (std::int32_t mode)
{
    static const char* const keys[] = { "up", "down", "updown", "random", "played", "chord",
                                        "converge", "diverge", "pinky", "thumb", "updown_ends" };
    return mode >= 0 && mode < modeCount ? juce::String (keys[mode]) : juce::String();
}
} // namespace tunelark::sampler::arp
