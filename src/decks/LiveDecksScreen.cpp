#include "decks/LiveDecksScreen.h"

#include "ui/Theme.h"

#include <cmath>

//==============================================================================
PanelGrip::PanelGrip()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false); // the screen's shortcuts keep the keyboard
    setTitle ("Library panel height");
    setTooltip ("Drag to resize the panel; double-click for the automatic height");
}

PanelGrip::~PanelGrip() = default;

void PanelGrip::mouseDown (const juce::MouseEvent&)
{
    startHeight = currentHeight ? currentHeight() : 0;
    dragging = true;
    repaint();
}

void PanelGrip::mouseDrag (const juce::MouseEvent& e)
{
    if (onHeightChange)
        onHeightChange (startHeight - juce::roundToInt (e.position.y - e.mouseDownPosition.y));
}

void PanelGrip::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
    if (onCommit)
        onCommit();
}

void PanelGrip::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onReset)
        onReset();
}

bool PanelGrip::keyPressed (const juce::KeyPress& key)
{
    const int step = key.getModifiers().isShiftDown() ? 40 : 10;
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::returnKey)
    {
        if (onReset)
            onReset();
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (onHeightChange && currentHeight)
        {
            onHeightChange (currentHeight() + (code == juce::KeyPress::upKey ? step : -step));
            if (onCommit)
                onCommit();
        }
        return true;
    }
    return false;
}

void PanelGrip::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool focused = hasKeyboardFocus (false);
    const bool lit = dragging || isMouseOver() || focused;
    juce::Colour handle = Theme::outline.brighter (0.15f);
    if (lit)
    {
        g.setColour (Theme::outline.withAlpha ((juce::uint8) 0x99));
        g.fillRect (juce::Rectangle<float> (12.0f, std::floor ((h - 1.0f) / 2.0f), w - 24.0f, 1.0f));
        handle = Theme::textDim;
    }
    g.setColour (handle);
    g.fillRoundedRectangle ((w - 44.0f) / 2.0f, (h - 4.0f) / 2.0f, 44.0f, 4.0f, 2.0f);
    if (focused)
    {
        g.setColour (juce::Colour (0xcce53935));
        g.drawRoundedRectangle ((w - 52.0f) / 2.0f, (h - 9.0f) / 2.0f, 52.0f, 9.0f, 4.5f, 1.2f);
    }
}

//==============================================================================
void PadsToggle::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto box = down ? juce::Rectangle<float> (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f))
                          : juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));
    const float radius = collapsed ? 12.0f : 14.0f;
    g.setColour (highlighted ? Theme::controlHover : Theme::panel);
    g.fillRoundedRectangle (box, radius);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (highlighted ? 0x24 : 0x14)));
    g.drawRoundedRectangle (box, radius, 1.0f);

    juce::Point<float> centre = box.getCentre();
    if (collapsed)
    {
        Theme::drawCaption (g, "Sound pads", { box.getX() + 16.0f, box.getY(), juce::jmax (0.0f, box.getWidth() - 32.0f), box.getHeight() },
                            juce::Justification::centredLeft, Theme::text, 10.0f);
        const juce::Rectangle<float> hint (box.getX() + 126.0f, box.getY(), juce::jmax (0.0f, box.getWidth() - 142.0f), box.getHeight());
        if (hint.getWidth() > 0)
        {
            g.setColour (Theme::textDim);
            g.setFont (Theme::font (11.0f, 0));
            g.drawText ("Minimised - click to show", hint, juce::Justification::centredLeft, true);
        }
        centre = { box.getRight() - 22.0f, box.getCentreY() };
    }

    // Up while minimised (it opens upwards), down otherwise.
    const float dy = collapsed ? 3.0f : -3.0f;
    juce::Path chevron;
    chevron.startNewSubPath (centre.x - 6.0f, centre.y + dy);
    chevron.lineTo (centre.x, centre.y - dy);
    chevron.lineTo (centre.x + 6.0f, centre.y + dy);
    g.setColour (Theme::text);
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
void PadStripPlaceholder::paint (juce::Graphics& g)
{
    const float h = (float) getHeight();
    const float c = juce::jmax (0.0f, h - 16.0f);
    Theme::setPanelRadius (*this, 14.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 14.0f);
    if (c <= 0)
        return;
    Theme::drawCaption (g, "Sound pads", { 12.0f, 8.0f, 128.0f, c / 2.0f }, juce::Justification::bottomLeft, Theme::textSoft, 9.0f);
    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (9.0f, 0));
    g.drawFittedText (juce::String ("Hold to play ") + juce::String::charToString (0x00b7) + " right-click to change",
                      juce::Rectangle<float> (12.0f, 10.0f + c / 2.0f, 128.0f, juce::jmax (0.0f, c / 2.0f - 2.0f)).toNearestInt(),
                      juce::Justification::topLeft, 2, 1.0f);
}

//==============================================================================
LiveDecksScreen::LiveDecksScreen (AppState& state) : decks (state)
{
    setComponentID ("LiveDecksScreen");
}

LiveDecksScreen::~LiveDecksScreen() = default;
