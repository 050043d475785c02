#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AppState;

// One track's details, shown over the library screen.
class TrackInfoSheet : public juce::Component
{
public:
    TrackInfoSheet (AppState& state, const juce::String& trackId);

    AppState& state;
    const juce::String trackId;

    // The sheet asks to be closed; its owner closes it later.
    std::function<void()> onClose;
    // Applies what was typed but not yet applied.
    void commitEdits();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackInfoSheet)
};
