#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tunelark::drawing
{
// Draws what juce::DropShadow (colour, radius, offset).drawForPath (g, path)
// draws, pixel for pixel, with the blur's passes run over many columns at
// once: the framework's blur walks each column alone, 2 x radius times,
// which made the window's first paint wait on its panels' shadows.
void drawShadowForPath (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset);

// The same in two steps, so a shadow can be kept and put down again: the
// blurred mask for a clip of these bounds and where it goes, then drawing it.
struct Shadow
{
    juce::Image mask; // single channel; invalid when nothing shows
    juce::Rectangle<int> area;
};
Shadow makeShadow (const juce::Path& path, int radius, juce::Point<int> offset, juce::Rectangle<int> clipBounds);
void drawShadow (juce::Graphics& g, const Shadow& shadow, juce::Colour colour);

// The framework's single-channel blur (2 x radius passes of a rounded
// three-point mean along each row, then along each column) over an image of
// at least 3 x 3 pixels, with the same result.
void blurSingleChannel (juce::Image& image, int radius);
} // namespace tunelark::drawing
