#pragma once

#include "library/StemKind.h"
#include "mix/GainCurve.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace tunelark
{
// Gain curves keyed by stem.
using StemCurves = std::map<StemKind, GainCurve>;

// How one mix entry hands over to the next: which stems leave and arrive
// when (the preset and its curves), over how many bars, and how the tempo
// moves from the outgoing to the incoming track.
struct TransitionSpec
{
    enum Preset : int
    {
        blend = 0,
        bassSwap = 1,
        vocalOut = 2,
        drumSwap = 3,
        echoOut = 4,
        cut = 5
    };

    enum TempoMode : int
    {
        ramp = 0,
        instant = 1,
        hold = 2
    };

    int preset = bassSwap;
    int bars = 16;
    int tempoMode = ramp;
    StemCurves outgoing;   // the outgoing entry's stems over the transition, x 0..1
    StemCurves incoming;   // the incoming entry's stems
    bool isCustom = false; // the curves are the user's own, not the preset's

    // The preset's curves and, without a bar count, its default length.
    explicit TransitionSpec (int presetToUse = bassSwap, std::optional<int> barCount = std::nullopt, int mode = ramp);

    // The default length of a preset in bars: 16 for blend, bassSwap and any
    // unknown preset, 8 for vocalOut and drumSwap, 4 for echoOut, 1 for cut.
    static int defaultBars (int preset);
};

// The preset named exactly so ("blend", "bassSwap", ...), case included.
std::optional<int> parseTransitionPreset (const juce::String& name);

// The name of a preset; empty for a value outside the six.
juce::String transitionPresetName (int preset);

// Replaces both maps with the preset's curves; a preset outside the six leaves them empty.
void applyTransitionPreset (int preset, StemCurves& outgoing, StemCurves& incoming);
} // namespace tunelark
