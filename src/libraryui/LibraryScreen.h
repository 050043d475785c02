#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// The library screen: the track table, sidebar, preview bar and info sheet.
// For now an empty page in the screen area.
class LibraryScreen : public juce::Component
{
public:
    explicit LibraryScreen (AppState& state);
    ~LibraryScreen() override;

private:
    AppState& state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryScreen)
};
