#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MixEditorController;

// The bar above the timeline: the mix's name, tempo, transport, clock and
// zoom. For now its panel only.
class MixToolbar : public juce::Component
{
public:
    explicit MixToolbar (MixEditorController& controller);

    // Brings the toolbar up to date with the current mix.
    void refresh();

    void paint (juce::Graphics&) override;

private:
    MixEditorController& controller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixToolbar)
};
