#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tunelark::drawing
{
// Draws what juce::DropShadow (colour, radius, offset).drawForPath (g, path)
// draws, pixel for pixel, with the blur's passes run over many columns at
// once: the framework's blur walks each column alone, 2 x radius times,
// which made the window's first paint wait on its panels' shadows.
void drawShadowForPath (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset);

// The framework's single-channel blur (2 x radius passes of a rounded
// three-point mean along each row, then along each column) over an image of
// at least 3 x 3 pixels, with the same result.
void blurSingleChannel (juce::Image& image, int radius);
} // namespace tunelark::drawing
