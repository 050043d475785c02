#pragma once

#include "app/AppState.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The main window's content: owns the application state and the screens.
class RootComponent : public juce::Component
{
public:
    RootComponent();
    ~RootComponent() override;

    void paint (juce::Graphics& g) override;

    AppState state;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RootComponent)
};
