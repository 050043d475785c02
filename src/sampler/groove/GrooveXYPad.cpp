/*
 * Turns mouse presses and drags on the pad into an effect position for the groove engine, and
 * draws the pad. Pressing and dragging both end in dragTo, which converts pixels to x and y,
 * stores them in the engine with the active flag set and repaints. Letting go clears that flag.
 * The pad keeps its own held, x and y for paint, which reads nothing back from the engine.
 */
#include "sampler/groove/GrooveXYPad.h"

#include "sampler/groove/GrooveEditing.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

GrooveScreen::XYPad::XYPad (SamplerStudio& s) : studio (s)
{
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

void GrooveScreen::XYPad::pressAt (juce::Point<float> p)
{
    held = true;
    dragTo (p);
}

void GrooveScreen::XYPad::dragTo (juce::Point<float> p)
{
    const auto position = grooveediting::xyPosition (p.x, p.y, (float) getWidth(), (float) getHeight());
    x = position.x;
    y = position.y;
    // Three separate stores: the engine may see the new place one block late.
    auto& engine = studio.grooveEngine;
    engine.xyActive = true;
    engine.xyX = x;
    engine.xyY = y;
    repaint();
}

void GrooveScreen::XYPad::release()
{
    held = false;
    auto& engine = studio.grooveEngine;
    // The last position is sent again with the flag off; it isn't moved back to the centre.
    engine.xyActive = false;
    engine.xyX = x;
    engine.xyY = y;
    repaint();
}

void GrooveScreen::XYPad::mouseDown (const juce::MouseEvent& e)
{
    pressAt (e.position);
}

void GrooveScreen::XYPad::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.position);
}

void GrooveScreen::XYPad::mouseUp (const juce::MouseEvent&)
{
    release();
}

void GrooveScreen::XYPad::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (Theme::bg.withAlpha ((juce::uint8) 0xB2));
    g.fillRoundedRectangle (0, 0, w, h, 12.0f);
    g.setColour (Theme::outline);
    // The half-pixel inset keeps the one-pixel outline inside the pad and sharp.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1, h - 1, 12.0f, 1.0f);

    for (int k = 1; k <= 3; ++k)
    {
        // Grid lines at the quarters, with the middle one brighter. Truncating to whole pixels
        // keeps them crisp: a width of 210 puts the first at 52, not 52.5.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (k == 2 ? 0x1F : 0x0D)));
        if (h > 0)
            g.fillRect ((float) (int) (w * (float) k / 4), 0.0f, 1.0f, h);
        if (w > 0)
            g.fillRect (0.0f, (float) (int) (h * (float) k / 4), w, 1.0f);
    }

    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (9.0f, 4));
    const juce::Rectangle<float> captions (10, 10, w - 20, h - 20);
    g.drawText ("LOW-PASS", captions, juce::Justification::bottomLeft, false);
    g.drawText ("HIGH-PASS", captions, juce::Justification::bottomRight, false);
    g.drawText ("ECHO + REVERB", captions, juce::Justification::centredTop, false);

    if (held)
    {
        // y grows upward while screen coordinates grow downward, hence the flip: y = 0.75 on a pad
        // 200 high is drawn at 50.
        const juce::Point<float> p (x * w, (1 - y) * h);
        g.setColour (Theme::red.withAlpha ((juce::uint8) 0x4C));
        g.fillEllipse (juce::Rectangle<float> (54, 54).withCentre (p));
        g.setColour (Theme::red);
        g.fillEllipse (juce::Rectangle<float> (18, 18).withCentre (p));
    }
    else
    {
        g.setColour (Theme::textFaint);
        g.setFont (Theme::font (12.0f, 0));
        g.drawFittedText ("Hold and move to play the effect on the groove", juce::Rectangle<float> (30, 30, w - 60, h - 60).toNearestInt(),
                          juce::Justification::centred, 3);
    }
}
