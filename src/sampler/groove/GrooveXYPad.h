#pragma once

#include "sampler/groove/GrooveScreen.h"

// While the mouse is held on it, the groove plays through the XY effect at
// the pointer: a filter sweep left to right, echo and reverb bottom to top.
class GrooveScreen::XYPad : public juce::Component
{
public:
    explicit XYPad (SamplerStudio& studio);

    SamplerStudio& studio;
    bool held = false;
    float x = 0.5f; // 0 left .. 1 right
    float y = 0.0f; // 0 bottom .. 1 top

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The gestures at a pointer position in the pad's own pixels.
    void pressAt (juce::Point<float> p);
    void dragTo (juce::Point<float> p);
    void release();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XYPad)
};
