#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A component that knows where its next paint covers everything under it
// with opaque pixels (rows put down from their pictures, say), though it is
// not opaque as a whole: what lies behind it needn't be painted there. Its
// children are its own to count in: they aren't looked at.
class CoveredArea
{
public:
    virtual ~CoveredArea() = default;
    // In the component's own coordinates, for a paint through g's context.
    virtual juce::RectangleList<int> areaCovered (juce::Graphics& g) const = 0;
};

// Takes out of g's clip what the shown descendants of `parent` cover, so a
// parent painting its background paints only what can be seen of it. Parts
// seen through a translucent or transformed component are left in.
void excludeCoveredAreas (juce::Graphics& g, const juce::Component& parent);
