#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MixEditorController;

// The right column while a clip is selected: the stem levels of its entry.
// For now its panel only.
class TrackStemInspector : public juce::Component
{
public:
    explicit TrackStemInspector (MixEditorController& controller);

    // Brings the inspector up to date with the selected entry.
    void refresh();

    void paint (juce::Graphics&) override;

private:
    MixEditorController& controller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackStemInspector)
};
