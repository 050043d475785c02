#pragma once

#include "mixeditor/MixEditorController.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The order auto order proposes, shown before anything changes: the rows
// that move are marked, and "Apply" puts the mix in that order.
class AutoOrderPreview : public juce::Component
{
public:
    explicit AutoOrderPreview (MixEditorController& controller);

    // Opens a preview in a call-out box pointing at this screen area.
    static void open (MixEditorController& controller, juce::Rectangle<int> screenArea);

    // The preview's height for a proposal of n entries.
    static int heightFor (int entries);

    void paint (juce::Graphics&) override;
    void resized() override;

    MixEditorController& controller;
    MixEditorController::OrderProposal proposal;
    int moved = 0; // positions whose entry changes
    ChromeButton applyButton, cancelButton;

    static constexpr int maxRows = 12;

private:
    void dismiss();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoOrderPreview)
};
