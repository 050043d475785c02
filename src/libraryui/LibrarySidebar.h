#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AppState;

// The library screen's left column: sources, mixes and the find-music entry.
class LibrarySidebar : public juce::Component
{
public:
    explicit LibrarySidebar (AppState& state);

    AppState& state;

    std::function<void (bool show)> onShowFindMusic;
    std::function<void()> onNewMix;
    std::function<void (const juce::StringArray& ids)> onNewMixFromTracks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibrarySidebar)
};
