#pragma once

#include "sampler/GrooveScreen.h"

// The groove's master volume, limiter switch and output meter (for now the switch alone).
class GrooveScreen::MasterStrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit MasterStrip (SamplerStudio& studio);
    SamplerStudio& studio;
    samplerui::Toggle limit;
    float level = 0.0f;    // linear peak shown
    bool limiting = false; // the limiter is pulling the level down
    void resized() override;
};
