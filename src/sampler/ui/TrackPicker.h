#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

namespace samplerui
{
// The searchable list of library tracks with a stem choice (for now an empty panel).
class TrackPicker : public juce::Component
{
public:
    explicit TrackPicker (AppState& state);
    AppState& state;
};
} // namespace samplerui
