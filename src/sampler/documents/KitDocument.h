#pragma once

#include "sampler/documents/Kit.h"

#include <juce_core/juce_core.h>

namespace tunelark::sampler
{
// The kit document: the object tree of kit.json, of a session file and of a
// kit package's kit.json. Keys keep a fixed order, and many are left out
// while they hold their defaults.
juce::var writeKit (const Kit& kit);

// The kit's mix objects, exactly as they stand inside the kit document.
juce::var writeBus (const Bus& bus);
juce::var writeChain (const std::array<Effect, 3>& chain);
juce::var writeFxRack (const FxRack& rack);
juce::var writeMaster (const Master& master);
juce::var writeModulator (const Modulator& modulator);

// True when a rack differs from a new one (a slot on, another amount or order).
bool isChangedRack (const FxRack& rack);
} // namespace tunelark::sampler

namespace tunelark::sampler
{
// The readers: each starts from its record's defaults and takes what the
// value holds, converted, clamped and cut to the model's sizes. They never
// fail and report nothing; a value that isn't an object gives the defaults.
Kit readKit (const juce::var& document);
Bank readBank (const juce::var& value);
Pad readPad (const juce::var& value);
Bus readBus (const juce::var& value, int index);
std::array<Effect, 3> readChain (const juce::var& value);
FxRack readFxRack (const juce::var& value);
Master readMaster (const juce::var& value);
Modulator readModulator (const juce::var& value);
// Unknown text gives none.
ModTargetKind modTargetKindFromName (const juce::String& name);
} // namespace tunelark::sampler
