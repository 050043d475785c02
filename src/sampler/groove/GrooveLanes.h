#pragma once

#include "sampler/GrooveScreen.h"

// The arranger surface: one lane per groove track (for now empty).
class GrooveScreen::Lanes : public juce::Component, public juce::DragAndDropTarget
{
public:
    Lanes (SamplerStudio& studio, GrooveScreen& screen);
    SamplerStudio& studio;
    GrooveScreen& screen;
    bool isInterestedInDragSource (const SourceDetails&) override { return false; }
    void itemDropped (const SourceDetails&) override {}
};
