#pragma once

#include "sampler/documents/Kit.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tunelark::sampler
{
// The next pad of the bank after `pad` (wrapping, the pad itself last) with
// neither a sample nor an instrument; -1 when all sixteen have sound or the
// bank doesn't exist.
int findEmptyPad (const std::vector<Bank>& banks, int bank, int pad);

// The pattern tools, by index: quantise, shift, double, halve, reverse,
// humanise, transpose.
enum PatternTool
{
    toolQuantise = 0,
    toolShift,
    toolDouble,
    toolHalve,
    toolReverse,
    toolHumanise,
    toolTranspose,
    toolCount
};

// "quantise", "shift", ... "transpose"; empty for any other value.
juce::String patternToolName (int tool);

// Runs one tool on a bank. `pads` has bit p set for each pad the tool works
// on (double and halve always work on all sixteen); `bankIndex` seeds
// humanise. Returns the sentence of a refused double or halve (the bank
// unchanged), else empty.
juce::String runPatternTool (Bank& bank, int bankIndex, int tool, int argument, std::uint16_t pads);
} // namespace tunelark::sampler
