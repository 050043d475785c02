// The window's panel shadows are drawn by our own blur: it has to give the
// framework's drop shadow exactly, byte for byte, whatever the shape, the
// radius, the offset and the clip.

#include "ui/PanelShadow.h"

#include <gtest/gtest.h>

namespace
{
// The ground is opaque, so the comparison covers the shadow as blended and not only its own alpha.
// It is filled before the clip is set: a pixel drawn outside the clip then shows up as a change
// from the ground colour.
juce::Image drawn (int w, int h, juce::Rectangle<int> clip, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff202428));
    g.reduceClipRegion (clip);
    draw (g);
    return image;
}

// The first pixel that differs, as "x,y: ours vs framework's"; empty when none.
juce::String firstDifference (const juce::Image& ours, const juce::Image& theirs)
{
    // Exact values are compared, with no tolerance, row by row from the top. The size is taken
    // from ours, so both images must be equally large, as those from drawn are here.
    for (int y = 0; y < ours.getHeight(); ++y)
        for (int x = 0; x < ours.getWidth(); ++x)
            if (ours.getPixelAt (x, y).getARGB() != theirs.getPixelAt (x, y).getARGB())
                return juce::String (x) + "," + juce::String (y) + ": " + ours.getPixelAt (x, y).toDisplayString (true) + " vs " +
                       theirs.getPixelAt (x, y).toDisplayString (true);
    return {};
}
} // namespace

TEST (PanelShadow, DrawsWhatTheFrameworksDropShadowDraws)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<float> body;
        float corner;
        int radius;
        juce::Point<int> offset;
        juce::Rectangle<int> clip;
        juce::uint32 colour;
    };
    const juce::Rectangle<int> all (0, 0, 700, 420);
    // The body past the edges spans -30 to 730 by -20 to 450, beyond the 700 by 420 image on all
    // four sides. The fractional one ends at 50.5 + 301.3 = 351.8, so its edges fall between
    // pixels. The glows have no offset, the other shadows do.
    const Case cases[] = {
        { "panel shadow", { 40.0f, 30.0f, 600.0f, 330.0f }, 22.0f, 18, { 0, 6 }, all, 0x8c000000 },
        { "wide glow", { 40.0f, 30.0f, 600.0f, 330.0f }, 22.0f, 26, {}, all, 0x5244aaff },
        { "tight glow, fractional edges", { 50.5f, 40.25f, 301.3f, 97.7f }, 8.0f, 8, {}, all, 0x73ff8800 },
        { "past the image's edges", { -30.0f, -20.0f, 760.0f, 470.0f }, 22.0f, 18, { 0, 6 }, all, 0x8c000000 },
        { "clipped to part of the window", { 40.0f, 30.0f, 600.0f, 330.0f }, 22.0f, 18, { 0, 6 }, { 100, 90, 257, 131 }, 0x8c000000 },
        { "a shape of a few pixels", { 200.0f, 200.0f, 1.0f, 1.0f }, 0.0f, 1, { 1, 1 }, all, 0xff000000 },
        { "wider than one block of columns", { 10.0f, 10.0f, 680.0f, 12.0f }, 4.0f, 3, { 2, 0 }, all, 0xcc102030 },
    };
    for (const auto& c : cases)
    {
        juce::Path body;
        body.addRoundedRectangle (c.body, c.corner);
        const auto colour = juce::Colour (c.colour);
        // Both sides get the same path, colour, radius, offset and clip on a fresh image, so a
        // difference can come only from the drawing of the shadow.
        const auto ours = drawn (all.getWidth(), all.getHeight(), c.clip, [&] (juce::Graphics& g)
                                 { tunelark::drawing::drawShadowForPath (g, body, colour, c.radius, c.offset); });
        const auto theirs = drawn (all.getWidth(), all.getHeight(), c.clip, [&] (juce::Graphics& g)
                                   { juce::DropShadow (colour, c.radius, c.offset).drawForPath (g, body); });
        EXPECT_EQ (firstDifference (ours, theirs), juce::String()) << c.name;
    }
}
