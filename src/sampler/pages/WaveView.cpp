/*
 * Draws a waveform as bars with start and end markers, and lets the mouse drag either marker.
 * Positions are fractions of the width from 0 to 1, so they survive a resize. A press picks the
 * marker in dragMode, drags move it, and the release reports both ends once through onChange.
 */
#include "sampler/pages/WaveView.h"

#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace samplerui
{
WaveView::WaveView() : colour (Theme::deckA) {}

void WaveView::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (Theme::bg.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (0, 0, w, h, 8.0f);

    if (peaks.empty())
    {
        g.setColour (Theme::textFaint);
        g.setFont (Theme::font (12.0f, 0));
        g.drawText (emptyText, getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    const auto n = (float) peaks.size();
    const float barWidth = std::max (w / n - 0.4f, 1.0f);
    const auto startX = (float) start * w;
    const auto endX = (float) end * w;
    const auto outside = Theme::textFaint.withAlpha ((juce::uint8) 0x59);
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        const float x = (float) i * w / n;
        // The floor of half a pixel each way keeps silence visible as a thin line.
        const float half = std::max (0.42f * h * peaks[i], 0.5f);
        g.setColour (x >= startX && x <= endX ? colour : outside);
        g.fillRect (x, h / 2 - half, barWidth, 2 * half);
    }

    const auto marker = [&] (float x, const char* letter)
    {
        g.setColour (Theme::text);
        g.fillRect (x - 1, 0.0f, 2.0f, h);
        // Keeps the 14-pixel handle inside the view while its line stays at the true position. The
        // inner max keeps the limits in order when the view is narrower than 14 pixels.
        const float cx = juce::jlimit (7.0f, std::max (7.0f, w - 7), x);
        const juce::Rectangle<float> handle (cx - 7, 1, 14, 14);
        g.fillRoundedRectangle (handle, 3.0f);
        g.setColour (Theme::bg);
        g.setFont (Theme::font (9.0f, 4));
        g.drawText (letter, handle, juce::Justification::centred, false);
    };
    marker (startX, "S");
    marker (endX, "E");

    if (reversed)
    {
        g.setColour (Theme::warning);
        g.setFont (Theme::font (9.0f, 4));
        g.drawText ("REVERSED", juce::Rectangle<float> (6, 6, w - 12, h - 12), juce::Justification::bottomRight, false);
    }
}

void WaveView::pressAt (double x)
{
    if (peaks.empty())
        return;
    // The nearer marker wins, and a tie goes to the start: with markers at 0.25 and 0.75, a press
    // at 0.5 moves the start.
    dragMode = std::abs (x - start) <= std::abs (x - end) ? 1 : 2;
    dragTo (x);
}

void WaveView::dragTo (double x)
{
    if (dragMode == 0)
        return;
    x = juce::jlimit (0.0, 1.0, x);
    // The moving marker stops minimumGap short of the other, so the two can't cross or meet.
    if (dragMode == 1)
        start = std::max (0.0, std::min (x, end - minimumGap));
    else
        end = std::min (1.0, std::max (x, start + minimumGap));
    repaint();
}

void WaveView::release()
{
    if (dragMode != 0 && onChange)
        onChange (start, end);
    dragMode = 0;
}

void WaveView::mouseDown (const juce::MouseEvent& e)
{
    // The max avoids dividing by zero before the view has a width.
    pressAt (e.position.x / (double) std::max (getWidth(), 1));
}

void WaveView::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.position.x / (double) std::max (getWidth(), 1));
}

void WaveView::mouseUp (const juce::MouseEvent&)
{
    release();
}
} // namespace samplerui
