#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// The mix editor: timeline, inspectors, tracklist and export. For now an
// empty page in the screen area.
class MixEditorScreen : public juce::Component
{
public:
    explicit MixEditorScreen (AppState& state);
    ~MixEditorScreen() override;

private:
    AppState& state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixEditorScreen)
};
