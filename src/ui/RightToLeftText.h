#pragma once

// Right-to-left text where JUCE sets a line in pieces: a wrapped layout sets
// each word by itself, and a cut line loses its glyphs from the right, which
// for a right-to-left line is its beginning. The faces put a line in display
// order only when they are given the whole line; these helpers give them it.

#include <juce_graphics/juce_graphics.h>

namespace tunelark
{
// Sets again each line of a layout made from `text` that holds right-to-left
// letters, as a whole: its words in display order, Arabic joined across the
// line, the line where the layout's justification put it. Lines without such
// letters are left exactly as they were.
void showRightToLeftLines (juce::TextLayout& layout, const juce::AttributedString& text);

// juce::TextLayout::createLayout followed by showRightToLeftLines.
void createLayout (juce::TextLayout& layout, const juce::AttributedString& text, float maxWidth);

// A right-to-left line too wide for `width` cut at its end as it reads, its
// start kept and "..." after it (on its left, where it ends); other text as
// it is. `minimumHorizontalScale` is how far a fitted line may first be
// squeezed, as juce::Graphics::drawFittedText squeezes it.
juce::String cutToFit (const juce::String& text, const juce::Font& font, float width, float minimumHorizontalScale = 1.0f);

// Whether a line drawn with drawText (above or the framework's) in this
// font and width shows whole, or is cut with "...": as the drawing decides.
bool showsWhole (const juce::String& text, const juce::Font& font, float width);

// juce::Graphics::drawText and drawFittedText in the current font, with a
// right-to-left line that doesn't fit cut as it reads.
void drawText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, juce::Justification, bool useEllipsesIfTooBig);
void drawText (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, juce::Justification, bool useEllipsesIfTooBig);
void drawFittedText (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, juce::Justification, int maximumLines,
                     float minimumHorizontalScale = 0.0f);
} // namespace tunelark
