#pragma once

#include "sampler/PadsScreen.h"

// The current bank's 16 pads, 4 x 4: played and selected with the mouse, and
// a target for dropped audio files and library tracks.
class PadsScreen::PadGrid : public juce::Component, public juce::DragAndDropTarget, public juce::FileDragAndDropTarget
{
public:
    PadGrid (SamplerStudio& studio, PadsScreen& screen);

    int pressedPad = -1;
    SamplerStudio& studio;
    PadsScreen& screen;
    int dropTargetPad = -1;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
};
