#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace samplerui
{
// Both sampler screens: shown, the 33 ms timer runs and the screen takes the
// keyboard; hidden, the timer stops.
void screenVisibilityChanged (juce::Component& screen, juce::Timer& timer);
} // namespace samplerui
