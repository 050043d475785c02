/*
 * Walks down the visible children, adding up their offsets and narrowing the rectangle they can
 * paint in, and cuts from the clip what each CoveredArea reports.
 */
#include "ui/CoveredArea.h"

namespace
{
// `seen`: where `from` can paint, as far as its ancestors let it, in the parent's coordinates.
void exclude (juce::Graphics& g, const juce::Component& from, juce::Point<int> offset, juce::Rectangle<int> seen)
{
    for (const auto* child : from.getChildren())
    {
        // Skipping a child leaves out its whole subtree too.
        if (!child->isVisible() || child->isTransformed() || child->getAlpha() < 1.0f)
            continue;
        const auto at = offset + child->getPosition();
        // A child 20 wide at x 90 in a parent 100 wide keeps only 90 to 100.
        const auto within = seen.getIntersection (child->getLocalBounds() + at);
        if (within.isEmpty())
            continue;
        if (const auto* covering = dynamic_cast<const CoveredArea*> (child))
        {
            for (const auto& r : covering->areaCovered (g))
                g.excludeClipRegion ((r + at).getIntersection (within));
            continue;
        }
        exclude (g, *child, at, within);
    }
}
} // namespace

void excludeCoveredAreas (juce::Graphics& g, const juce::Component& parent)
{
    exclude (g, parent, {}, parent.getLocalBounds());
}
