#pragma once

#include "sampler/GrooveScreen.h"

// The groove's XY effect pad (for now an empty square).
class GrooveScreen::XYPad : public juce::Component
{
public:
    explicit XYPad (SamplerStudio& studio);
    SamplerStudio& studio;
};
