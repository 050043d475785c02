#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MixEditorController;

// The right column while no clip is selected: the selected transition's
// preset, length, tempo mode and curves. For now its panel only.
class TransitionInspector : public juce::Component
{
public:
    explicit TransitionInspector (MixEditorController& controller);

    // Brings the inspector up to date with the current mix and selection.
    void refresh();

    void paint (juce::Graphics&) override;

private:
    MixEditorController& controller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransitionInspector)
};
