#pragma once

// What the generator's modes share; private to the generator's sources.

#include "sampler/generators/PatternGenerator.h"

#include <algorithm>

namespace tunelark::sampler::gen
{
// One run: the options, the result being written and its random stream.
struct Run
{
    const GenerateOptions& options;
    GeneratedKit& result;
    GenRandom random;
    // Set by a mode that wrote nothing, so that the run reports no hits.
    bool refused = false;

    Bank& bank() { return result.bank; }
    // The steps in use, kept to what a row holds.
    int length() const { return std::clamp (result.bank.length, 0, Bank::maxSteps); }
    bool locked (int pad) const { return pad >= 0 && pad < 16 && ((options.lockedPads >> pad) & 1) != 0; }
    bool usable (int pad) const { return pad >= 0 && pad < 16 && padHasSound (result.bank.pads[(size_t) pad]) && !locked (pad); }
};

// All 64 steps off and every lock at its default, whatever the length.
inline void clearRow (Bank& bank, int pad)
{
    bank.steps[(size_t) pad].fill (0);
    bank.locks[(size_t) pad].fill (StepLock{});
}

inline std::uint8_t velocityByte (int v)
{
    return (std::uint8_t) std::clamp (v, 1, 127);
}

void pulses (Run& run);
void drums (Run& run);
void melody (Run& run);
void chords (Run& run);
void variations (Run& run);
void vocalChops (Run& run);
} // namespace tunelark::sampler::gen
