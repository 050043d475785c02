#pragma once

#include "library/StemKind.h"
#include "mix/GainCurve.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <set>

// What the mix editor shows of stems, automation lanes and transitions, the
// same in the timeline and in the inspectors.

// The automation lanes shown under each entry's clip, by entry id.
using ShownLanes = std::map<juce::String, std::set<int>>;

// The lanes shown for an entry: its own set, or volume and pan when it has none.
std::set<int> lanesFor (const ShownLanes& lanes, const juce::String& entryId);

// A stem's colour; kinds outside the six are taken as the nearest of them.
juce::Colour stemColour (tunelark::StemKind kind);

// "Vox", "Drums", "Bass", "Other", "Guitar", "Piano"; "Other" for anything else.
juce::String stemLabel (int kind);

// "Volume", "Pan", "Filter", "Echo", "Reverb", "Crush"; "Volume" for anything else.
juce::String automationLaneName (int lane);

// The colour an automation lane is drawn in.
juce::Colour automationLaneColour (int lane);

// "Blend", "Bass swap", "Vocal out", "Drum swap", "Echo out", "Cut"; "Bass swap" for anything else.
juce::String transitionPresetLabel (int preset);

namespace tunelark
{
struct MixEntry;
}

// Makes the entry's stem automation the curves of the map that hold at least
// one point; an empty map empties it.
void copyNonEmptyLanes (tunelark::MixEntry& entry, const std::map<tunelark::StemKind, tunelark::GainCurve>& curves);
