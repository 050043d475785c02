#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>

namespace tunelark
{
// The audio clock that frame capture ties its frames to: (sample position,
// sample rate). Empty while no screen fills it. Message thread only.
extern std::function<std::pair<juce::int64, double>()> frameClock;
} // namespace tunelark
