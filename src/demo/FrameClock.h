#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace tunelark
{
// The audio clock that frame capture ties its frames to: (sample position,
// sample rate). Empty while no screen fills it. Message thread only.
extern std::function<std::pair<juce::int64, double>()> frameClock;

// Runs a scripted walk through the user interface from the word at start.
// Not built yet: it prints that it is skipped.
void runUiScript (juce::Component::SafePointer<juce::Component> root, const juce::StringArray& words, int start);
} // namespace tunelark
