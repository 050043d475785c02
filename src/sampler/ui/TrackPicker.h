#pragma once

#include "library/StemKind.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class AppState;

namespace samplerui
{
// The searchable list of library tracks with a stem choice (for now an empty panel).
class TrackPicker : public juce::Component
{
public:
    explicit TrackPicker (AppState& state);
    AppState& state;
    juce::String selectedId; // the picked track, empty for none
    // The stem the stem choice picks, none for the whole track.
    std::optional<tunelark::StemKind> pickedStem() const { return std::nullopt; }
};

// Reads a library-track drag ("track:" + id + ":" + stem name or "full").
// True with the id and stem set when it is one with a track id; anything
// else is refused and leaves the outputs alone.
bool parseTrackDrag (const juce::var& description, juce::String& trackId, std::optional<tunelark::StemKind>& stem);
} // namespace samplerui
