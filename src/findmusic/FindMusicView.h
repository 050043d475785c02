#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// Online catalogues and the store, in place of the library's track view.
class FindMusicView : public juce::Component
{
public:
    explicit FindMusicView (AppState& state);

    AppState& state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FindMusicView)
};
