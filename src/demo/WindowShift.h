#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tunelark
{
// The area a scripted press may land in: the union of the displays' user
// areas, 4 px in from its edges. The left and top edges are inside, the right
// and bottom ones are not.
juce::Rectangle<int> usableWorkArea (const juce::Array<juce::Rectangle<int>>& userAreas);

// The sideways shift (px) that brings every screen point inside the area, the
// windows standing shifted by `current` from home now: the offset from home
// nearest to 0 that serves (0, -40, +40, -80, ... up to 1600 px either way),
// or nothing when none does.
std::optional<int> chooseWindowShift (juce::Rectangle<int> usable, const juce::Array<juce::Point<float>>& screenPoints, int current);

// While frames are recorded the windows may stand partly off the screen; this
// slides all of the program's windows (and the pointer) sideways until the
// points of a step lie on the screen, and back home when home serves again.
void shiftWindowsToReach (juce::Component* top, const juce::Array<juce::Point<float>>& points);
} // namespace tunelark
