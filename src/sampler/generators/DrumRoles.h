#pragma once

#include "sampler/documents/Kit.h"

#include <array>

namespace tunelark::sampler
{
// What a pad plays in a drum pattern.
enum DrumRole : int
{
    roleNone = 0,
    roleKick,
    roleSnare,
    roleClap,
    roleHat,
    roleOpenHat,
    rolePerc
};

// A pad has a sound when it has a sample or its instrument is on.
inline bool padHasSound (const Pad& pad)
{
    return pad.sample.isNotEmpty() || pad.instrument.has_value();
}

// The drum role of each of the bank's 16 pads: from the words of its name;
// failing that, for a one-shot or gate pad on the Drums bus, from the role
// its sound was heard as (`analysed`, 0..6); then kick, snare, hat, open hat
// and perc, where no pad has them, go to the first pads still without a role.
std::array<DrumRole, 16> assignDrumRoles (const Bank& bank, const std::array<int, 16>& analysed);
} // namespace tunelark::sampler
