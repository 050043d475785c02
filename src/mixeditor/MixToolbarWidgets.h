#pragma once

#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Up and down chevrons: a press in the upper half steps up, in the lower half down.
class Stepper : public PressButton
{
public:
    std::function<void (int)> onStep;
    bool upperHalf = true; // where the last press was; a click without a press steps up

    void mouseDown (const juce::MouseEvent&) override;
    void clicked() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// A text link of the inspectors.
class LinkButton : public PressButton
{
public:
    LinkButton (juce::String text, juce::Colour colour, float textHeight);

    juce::String text;
    juce::Colour colour;
    float textHeight = 11.0f;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
