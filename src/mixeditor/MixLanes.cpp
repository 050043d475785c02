/*
 * Holds the fixed names and colours the editor shows for lanes, stems and presets, and two helpers
 * for an entry's lanes. The tables are indexed by number, so their order must match the values
 * passed in; a number out of range gets a fallback instead of reading past the table.
 */
#include "mixeditor/MixLanes.h"

#include "library/Mix.h"

#include <algorithm>
#include <array>

// A stored empty set is returned as it is; only an entry without a record gets volume and pan.
std::set<int> lanesFor (const ShownLanes& lanes, const juce::String& entryId)
{
    if (const auto found = lanes.find (entryId); found != lanes.end())
        return found->second;
    return { tunelark::volumeLane, tunelark::panLane };
}

juce::Colour stemColour (tunelark::StemKind kind)
{
    static const std::array<juce::Colour, 6> colours{ juce::Colour (0xffffd14c), juce::Colour (0xff8cc9f2), juce::Colour (0xffff6138),
                                                      juce::Colour (0xff7de678), juce::Colour (0xfff578c7), juce::Colour (0xffa88fff) };
    // Clamped to the nearest end, whereas stemLabel() answers "Other" for an unknown kind.
    return colours[(size_t) std::clamp ((int) kind, 0, 5)];
}

juce::String stemLabel (int kind)
{
    static const char* const labels[]{ "Vox", "Drums", "Bass", "Other", "Guitar", "Piano" };
    return kind >= 0 && kind < 6 ? labels[kind] : "Other";
}

juce::String automationLaneName (int lane)
{
    static const char* const names[]{ "Volume", "Pan", "Filter", "Echo", "Reverb", "Crush" };
    return lane >= 0 && lane < 6 ? names[lane] : "Volume";
}

juce::Colour automationLaneColour (int lane)
{
    switch (lane)
    {
        case tunelark::panLane: return juce::Colour (0xff8cc9f2);
        case tunelark::filterLane: return juce::Colour (0xff40d77a);
        case tunelark::echoLane: return juce::Colour (0xfffaa63d);
        case tunelark::reverbLane: return juce::Colour (0xffb48cff);
        case tunelark::crushLane: return juce::Colour (0xffff291f);
        // The volume lane comes here as well as unknown numbers.
        default: return juce::Colours::white;
    }
}

juce::String transitionPresetLabel (int preset)
{
    static const char* const labels[]{ "Blend", "Bass swap", "Vocal out", "Drum swap", "Echo out", "Cut" };
    return preset >= 0 && preset < 6 ? labels[preset] : "Bass swap";
}

// Replaces all of the entry's stem curves: kinds missing from the argument, or without points, are
// gone afterwards.
void copyNonEmptyLanes (tunelark::MixEntry& entry, const std::map<tunelark::StemKind, tunelark::GainCurve>& curves)
{
    std::map<tunelark::StemKind, tunelark::GainCurve> kept;
    for (const auto& [kind, curve] : curves)
        if (!curve.points.empty())
            kept.emplace (kind, curve);
    entry.stemAutomation = std::move (kept);
}
