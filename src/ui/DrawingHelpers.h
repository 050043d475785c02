#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>

// Small drawing helpers shared by the program's buttons and controls.
namespace tunelark::drawing
{
// A rectangle whose size never goes negative, however small its component.
inline juce::Rectangle<float> rect (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
}

// An opacity 0..1 as a colour alpha; anything not above 0 (NaN too) is clear.
inline juce::uint8 alphaFrom (float a)
{
    if (!(a > 0.0f))
        return 0;
    if (a >= 1.0f)
        return 0xff;
    return (juce::uint8) juce::roundToInt (255.0f * a);
}

inline juce::Colour whiteAlpha (int alpha)
{
    return juce::Colours::white.withAlpha ((juce::uint8) alpha);
}

// Something static drawn once into an image for its area and display scale,
// and drawn again only when either changes.
struct CachedImage
{
    juce::Image image;
    juce::Rectangle<int> area;
    float scale = 0;

    bool fits (juce::Rectangle<int> wanted, float wantedScale) const
    {
        return image.isValid() && area == wanted && std::abs (scale - wantedScale) <= 0.01f;
    }

    // Draws anew unless it still fits; draw works in the area's own logical
    // units, from (0, 0).
    const juce::Image& get (juce::Rectangle<int> wanted, float wantedScale, const std::function<void (juce::Graphics&)>& draw)
    {
        if (!fits (wanted, wantedScale))
        {
            juce::Image fresh (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) wanted.getWidth() * wantedScale)),
                               juce::jmax (1, juce::roundToInt ((float) wanted.getHeight() * wantedScale)), true);
            juce::Graphics g (fresh);
            g.addTransform (juce::AffineTransform::scale (wantedScale));
            draw (g);
            image = fresh;
            area = wanted;
            scale = wantedScale;
        }
        return image;
    }
};
} // namespace tunelark::drawing
