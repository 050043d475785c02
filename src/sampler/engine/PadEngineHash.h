#pragma once

#include <cstdint>

namespace tunelark::sampler
{
// The integer hash behind the pad engine's chance rolls and random modulators:
// the same inputs give the same values on every run and every machine.
inline std::uint32_t mix32 (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}
} // namespace tunelark::sampler
