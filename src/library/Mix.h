#pragma once

#include "library/StemKind.h"
#include "mix/GainCurve.h"
#include "mix/TransitionSpec.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

namespace tunelark
{
// The automation lanes of a mix entry, stored by name.
enum AutomationLane : int
{
    volumeLane = 0,
    panLane = 1,
    filterLane = 2,
    echoLane = 3,
    reverbLane = 4,
    crushLane = 5
};

// One track of a stored mix.
struct MixEntry
{
    juce::String id;           // the entry's own id
    juce::String track;        // id of the library track it plays
    TransitionSpec transition; // the hand-over to the next entry
    int offsetBars = 0;        // whole-bar shift of where the entry comes in
    std::map<StemKind, double> stemGains;
    std::map<StemKind, GainCurve> stemAutomation; // x in bars from the entry's start
    std::map<int, GainCurve> automation;          // by AutomationLane, x in bars
    std::optional<double> cueIn;
    std::optional<double> cueOut;
    bool joined = false; // joined to the entry before it
};

// A stored mix: its tracks in play order.
struct Mix
{
    juce::String id;
    juce::String name;
    double masterBPM = 124;
    bool followTempo = false; // follow the tracks' own tempi instead of the master tempo
    juce::Time createdAt;
    std::vector<MixEntry> entries;
};
} // namespace tunelark
