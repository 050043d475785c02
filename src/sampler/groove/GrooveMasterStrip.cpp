/*
 * Turns presses and drags into calls to studio.setGrooveVolume and draws from the groove's own
 * values. A drag counts once mouseDown has found the press inside the band and set dragging;
 * mouseDrag ignores moves without it, and mouseUp clears it. The limiter switch changes the groove
 * and writes the engine's flag directly, so it asks for no rebuild of the arrangement.
 */
#include "sampler/groove/GrooveMasterStrip.h"

#include "sampler/groove/GrooveEditing.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <cmath>

GrooveScreen::MasterStrip::MasterStrip (SamplerStudio& s) : studio (s), limit ("LIMIT", Theme::deckB)
{
    setTooltip ("Master volume: drag across, double-click for the default");
    limit.setTooltip ("Limiter: the groove never goes past -1 dBFS (in recordings and exports too)");
    addAndMakeVisible (limit);
    limit.onClick = [this]
    {
        // Pushed before the change, so that undo returns to the old setting.
        studio.pushGrooveUndo ({});
        studio.groove.limiter = !studio.groove.limiter;
        studio.grooveEngine.limiterOn = studio.groove.limiter; // at once; the arrangement stays
        studio.dirty = true;
        studio.sendChangeMessage();
    };
}

bool GrooveScreen::MasterStrip::inHitZone (juce::Point<float> p, float width)
{
    // The band reaches 6 px above and below the 8 px bar, which makes it easier to hit.
    return p.y >= 26 && p.y < 46 && p.x >= 0 && p.x < width;
}

void GrooveScreen::MasterStrip::mouseDown (const juce::MouseEvent& e)
{
    if (!inHitZone (e.position, (float) getWidth()))
        return;
    dragging = true;
    mouseDrag (e);
}

void GrooveScreen::MasterStrip::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    // The pointer may leave the strip during a drag, hence the clamp: at 200 px wide, x = 50 gives
    // 0.25.
    studio.setGrooveVolume (juce::jlimit (0.0, 1.0, e.position.x / (double) std::max (getWidth(), 1)));
    repaint();
}

void GrooveScreen::MasterStrip::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void GrooveScreen::MasterStrip::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (!inHitZone (e.position, (float) getWidth()))
        return;
    studio.setGrooveVolume (0.85);
    repaint();
}

void GrooveScreen::MasterStrip::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    shownVolume = studio.groove.masterVolume;
    const auto v = (float) shownVolume;

    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (9.0f, 4));
    Theme::drawTrackedText (g, "MASTER", { 0, 0, 80, 22 }, juce::Justification::centredLeft, 1.2f);
    g.setColour (Theme::textDim);
    g.setFont (Theme::monoFont (11.0f, 3));
    g.drawText (grooveediting::volumeText (v), juce::Rectangle<float> (70, 0, w - 140, 22), juce::Justification::centredRight, true);

    g.setColour (Theme::bg);
    g.fillRoundedRectangle (0, 32, w, 8, 4.0f);
    g.setColour (Theme::textDim);
    g.fillRoundedRectangle (0, 32, std::max (v * w, 0.0f), 8, 4.0f);
    g.setColour (Theme::text);
    g.fillRoundedRectangle (v * w - 2.5f, 29, 5, 14, 2.0f);

    // The 24 segments and 23 gaps of 2 px fill the width: 286 px gives 10 each.
    const float s = (w - 46) / 24;
    for (int i = 0; i < grooveediting::meterSegments; ++i)
    {
        const auto colour = i <= 17 ? Theme::success : i <= 21 ? Theme::warning : Theme::red;
        g.setColour (grooveediting::meterSegmentLit (i, level) ? colour : colour.withAlpha ((juce::uint8) 0x21));
        g.fillRoundedRectangle ((float) i * (s + 2), 52, std::max (s, 0.0f), 7, 1.5f);
    }
    g.setColour (Theme::text.withAlpha ((juce::uint8) 0xB2));
    // 47/48 of the width is the middle of the last of 24 equal parts.
    g.fillRect (w * 47 / 48 - 0.5f, 49.0f, 1.0f, 13.0f);
}

void GrooveScreen::MasterStrip::resized()
{
    limit.setBounds (getWidth() - 58, 0, 58, 22);
}
