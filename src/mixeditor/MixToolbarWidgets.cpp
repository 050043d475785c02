/*
 * Paints small controls of the mix editor and turns their input into callbacks. Stepper splits its
 * work over a press and a click: mouseDown() notes which half was hit, and clicked() later reports
 * that as a step. FieldEditor filters the arrow keys before the text editor sees them, while the
 * other controls here only draw the state their fields hold.
 */
#include "mixeditor/MixToolbarWidgets.h"

#include "mixeditor/MixToolbar.h"
#include "ui/Theme.h"

void Stepper::mouseDown (const juce::MouseEvent& e)
{
    // Stored before the base class handles the press, so clicked() finds the half already set. At
    // a height of 22, y = 10.9 steps up and y = 11 steps down.
    upperHalf = e.position.y < (float) getHeight() / 2.0f;
    PressButton::mouseDown (e);
}

void Stepper::clicked()
{
    if (onStep)
        onStep (upperHalf ? 1 : -1);
}

void Stepper::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    Theme::drawIcon (g, Theme::Icon::chevronsUpDown, juce::Rectangle<float> (16, 22).withCentre (getLocalBounds().toFloat().getCentre()),
                     highlighted ? juce::Colours::white : Theme::textSoft, 1.8f);
}

LinkButton::LinkButton (juce::String t, juce::Colour c, float h) : text (std::move (t)), colour (c), textHeight (h) {}

void LinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    g.setColour (down ? colour.darker (0.3f) : highlighted ? colour.brighter (0.3f) : colour);
    g.setFont (Theme::font (textHeight, 4));
    g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, true);
}

bool MixToolbar::FieldEditor::keyPressed (const juce::KeyPress& key)
{
    // Returning true consumes the key, so the caret stays put while the value is nudged. Shift is
    // passed on as the fine flag. Without onNudge the arrows reach the text editor as usual.
    if (onNudge && (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey))
    {
        onNudge (key.getKeyCode() == juce::KeyPress::upKey ? 1 : -1, key.getModifiers().isShiftDown());
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

void MixToolbar::UnitSwitch::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (highlighted ? Theme::controlHover : Theme::control);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (Theme::outline);
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
    Theme::drawCaption (g, showsBars ? "BARS" : "TIME", getLocalBounds().toFloat(), juce::Justification::centred,
                        highlighted ? juce::Colours::white : Theme::textSoft, 9.0f);
}

void MixToolbar::BrowserToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    g.setColour (browserShown ? Theme::deckB : highlighted ? juce::Colours::white : Theme::textSoft);
    // Centres a 19 by 15 icon: a 27 wide button gives ox = 4. The 0.8 inset leaves room for half
    // of the 1.5 wide outline.
    const auto ox = (float) (getWidth() - 19) / 2.0f, oy = (float) (getHeight() - 15) / 2.0f;
    g.drawRoundedRectangle (ox + 0.8f, oy + 0.8f, 17.4f, 13.4f, 2.5f, 1.5f);
    g.fillRoundedRectangle (ox + 3.0f, oy + 11.25f, 13.0f, 0.75f, 1.0f);
}
