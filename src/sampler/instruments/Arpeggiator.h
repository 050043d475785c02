#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tunelark::sampler::arp
{
using Mode = std::int32_t;

enum : Mode
{
    modeUp = 0,
    modeDown,
    modeUpDown,
    modeRandom,
    modeOrderPlayed,
    modeChord,
    modeConverge,
    modeDiverge,
    modePinky,
    modeThumb,
    modeUpDownEnds,
    modeCount
};

// The notes step `step` plays from the held notes (in pressed order): writes
// them to out (room for 16) and gives how many. Pure, and safe on the audio
// thread: its work arrays live on the stack.
std::int32_t noteAt (const std::int32_t* held, std::int32_t count, std::int32_t mode, std::int32_t octaves,
                     std::int64_t step, std::uint32_t seed, std::int32_t* out) noexcept;

juce::String modeName (std::int32_t mode);

// The kit file's word for a mode; empty for an unknown one.
juce::String modeKey (std::int32_t mode);

std::uint64_t mix64 (std::uint64_t h) noexcept;
} // namespace tunelark::sampler::arp
