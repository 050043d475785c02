#include "ui/CoveredArea.h"

#include <gtest/gtest.h>

namespace
{
// Claims to cover `claimed` (in its own coordinates) of whatever lies under it.
struct Cover : juce::Component, CoveredArea
{
    juce::Rectangle<int> claimed;
    juce::RectangleList<int> areaCovered (juce::Graphics&) const override { return claimed; }
};
} // namespace

// A parent painting its background leaves out exactly what a covering
// descendant covers where it can be seen: within its own and its
// ancestors' bounds, and never through a translucent, hidden or
// transformed component.
TEST (CoveredArea, ExcludesOnlyWhatIsSeenOfACoveringDescendant)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::Component& box, Cover& cover)> arrange;
        juce::Rectangle<int> left; // what the parent leaves unpainted, in its coordinates
    };
    const Case cases[]{
        { "within everything", [] (juce::Component&, Cover& c) { c.claimed = { 5, 5, 20, 10 }; }, { 25, 25, 20, 10 } },
        { "cut to its own bounds", [] (juce::Component&, Cover& c) { c.claimed = { -10, -10, 200, 200 }; }, { 20, 20, 50, 40 } },
        { "cut to its parent's bounds",
          [] (juce::Component& box, Cover& c)
          {
              box.setBounds (10, 10, 40, 30);
              c.claimed = c.getLocalBounds();
          },
          { 20, 20, 30, 20 } },
        { "hidden", [] (juce::Component&, Cover& c) { c.claimed = c.getLocalBounds(), c.setVisible (false); }, {} },
        { "under a translucent parent", [] (juce::Component& box, Cover& c) { c.claimed = c.getLocalBounds(), box.setAlpha (0.5f); }, {} },
        { "transformed",
          [] (juce::Component&, Cover& c)
          {
              c.claimed = c.getLocalBounds();
              c.setTransform (juce::AffineTransform::rotation (0.3f));
          },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Component parent, box;
        Cover cover;
        parent.setBounds (0, 0, 100, 80);
        parent.addAndMakeVisible (box);
        box.setBounds (10, 10, 80, 60);
        box.addAndMakeVisible (cover);
        cover.setBounds (10, 10, 50, 40);
        c.arrange (box, cover);

        juce::Image image (juce::Image::ARGB, 100, 80, true);
        {
            juce::Graphics g (image);
            excludeCoveredAreas (g, parent);
            g.fillAll (juce::Colours::red);
        }
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).isTransparent(), c.left.contains (x, y)) << "at " << x << ", " << y;
    }
}
