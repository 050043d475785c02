#pragma once

#include <juce_graphics/juce_graphics.h>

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
    if (! (a > 0.0f))
        return 0;
    if (a >= 1.0f)
        return 0xff;
    return (juce::uint8) juce::roundToInt (255.0f * a);
}

inline juce::Colour whiteAlpha (int alpha)
{
    return juce::Colours::white.withAlpha ((juce::uint8) alpha);
}
} // namespace tunelark::drawing
