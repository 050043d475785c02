/*
 * Defines the one shared clock function, empty until something assigns it.
 */
#include "demo/FrameClock.h"

namespace tunelark
{
std::function<std::pair<juce::int64, double>()> frameClock;
} // namespace tunelark
