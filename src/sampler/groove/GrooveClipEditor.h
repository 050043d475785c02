#pragma once

#include "sampler/GrooveScreen.h"

#include <functional>

// The strip below the lanes that edits the selected clip (for now empty).
class GrooveScreen::ClipEditor : public juce::Component
{
public:
    explicit ClipEditor (SamplerStudio& studio);
    std::function<void()> onClose;
    SamplerStudio& studio;
    // Fills the fields from the selected clip.
    void load();
    // Writes the fields into the selected clip.
    void apply();
};
