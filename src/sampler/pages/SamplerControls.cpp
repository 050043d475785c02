/*
 * Implements a key, a row of keys with one choice, and a draggable number box. In the box,
 * dragging, the wheel and typed text all meet in change(), which snaps the candidate, stores it
 * and then reports it. setValue snaps the same way but stays silent, so an owner can refresh the
 * box from inside its own callback without a loop. The row works alike: a click goes through
 * setSelected first and onChange second.
 */
#include "sampler/pages/SamplerControls.h"

#include "ui/Theme.h"

#include <cmath>
#include <sstream>
#include <vector>

namespace samplerui
{
Toggle::Toggle (const juce::String& text, juce::Colour c)
{
    caption = text;
    subLabel = {};
    colour = c;
    on = false;
    level.reset();
    toggleStyle = true;
    textHeight = 9.5f;
    inset = 2.0f;
}

//==============================================================================
Choice::Choice (const juce::StringArray& options, juce::Colour colour)
{
    for (int i = 0; i < options.size(); ++i)
    {
        auto* b = buttons.add (new Toggle (options[i], colour));
        addAndMakeVisible (b);
        // The row is updated before onChange runs, so a listener already reads the new selected. A
        // click on the key that is lit reports its index again.
        b->onClick = [this, i]
        {
            setSelected (i);
            if (onChange)
                onChange (i);
        };
    }
    setSelected (0);
}

void Choice::setSelected (int index)
{
    selected = index;
    for (int i = 0; i < buttons.size(); ++i)
    {
        auto* b = buttons[i];
        const bool lit = i == index;
        if (b->on != lit)
        {
            b->on = lit;
            b->repaint();
        }
    }
}

void Choice::resized()
{
    const int n = buttons.size();
    // Equal shares while every caption fits one at its own size; where they
    // don't but the captions together nearly fit, each share follows its
    // caption's width, so the long ones need not shrink for the short ones.
    std::vector<float> needs;
    float widest = 0.0f, total = 0.0f;
    for (auto* b : buttons)
    {
        const auto need = Theme::font (b->textHeight, 4).getStringWidthFloat (b->caption.toUpperCase()) + 2.0f * b->inset + 12.0f;
        needs.push_back (need);
        widest = std::max (widest, need);
        total += need;
    }
    // With width 200 and needs of 40, 60 and 110, equal shares fail (3 * 110 > 200) but the total
    // of 210 stays under 260, so the keys get 38, 57 and 105. Beyond 1.3 times the width the
    // shares are equal again; a zero total takes that path too, which avoids dividing by it.
    const bool equal = widest * (float) n <= (float) getWidth() || !(total > 0.0f) || total > 1.3f * (float) getWidth();
    int x = 0;
    int rest = getWidth();
    float needLeft = total;
    for (int k = 0; k < n; ++k)
    {
        // Sharing out what is left, not the full width, lets the last key absorb the rounding: 100
        // px over three keys gives 33, 33 and 34.
        const int w = equal ? std::max (0, rest / (n - k)) : std::max (0, juce::roundToInt ((float) rest * needs[(size_t) k] / needLeft));
        buttons[k]->setBounds (x, 0, w, getHeight());
        x += w;
        rest -= w;
        needLeft -= needs[(size_t) k];
    }
}

//==============================================================================
ValueBox::ValueBox (const juce::String& l, double lo, double hi, double q, int places)
    : label (l), min (lo), max (hi), step (q), decimals (places)
{
    jassert (step > 0.0);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setTooltip ("Drag up or down to change, double-click to type");
}

ValueBox::~ValueBox()
{
    // reset() clears the pointer before it deletes the editor, so a focus loss raised by the
    // deletion finds nothing to commit.
    editor.reset();
}

double ValueBox::snap (double v) const
{
    // Clamping comes after rounding, so a limit off the step grid can still be reached: with step
    // 0.5 and max 1.2, 1.3 rounds to 1.5 and ends at 1.2.
    double s = std::round (v / step) * step;
    if (s < min)
        s = min;
    if (s > max)
        s = max;
    return s + 0.0; // no "-0.0" on screen
}

void ValueBox::setValue (double v)
{
    const double s = snap (v);
    if (std::abs (s - value) >= 1e-9)
    {
        value = s;
        repaint();
    }
}

void ValueBox::change (double candidate)
{
    const double s = snap (candidate);
    // Written negated so that a NaN candidate, for which the comparison is false, is dropped as no
    // change.
    if (!(std::abs (s - value) >= 1e-9))
        return;
    value = s;
    repaint();
    if (onChange)
        onChange (value);
}

juce::String ValueBox::numberText() const
{
    if (decimals > 0)
        return juce::String (value, decimals);
    std::ostringstream out;
    out << value;
    return out.str();
}

void ValueBox::mouseDown (const juce::MouseEvent&)
{
    dragStart = value;
}

void ValueBox::mouseDrag (const juce::MouseEvent& e)
{
    // Measured from the press rather than from the last event, so moves too small for a step add
    // up. Four pixels make one step: 8 px up gives dy = -8 and dragStart plus 2 steps; with Shift
    // a step takes 40 px.
    const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    const double factor = e.mods.isShiftDown() ? 0.1 : 1.0;
    change (dragStart + dy * -0.25 * step * factor);
}

void ValueBox::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // One step per event, whatever its size; a sideways scroll counts as down.
    change (wheel.deltaY > 0.0f ? value + step : value - step);
}

void ValueBox::mouseDoubleClick (const juce::MouseEvent&)
{
    dropEditor();
    editor = std::make_unique<TextField>();
    auto& ed = *editor;
    ed.setFont (Theme::monoFont (15.0f, 4));
    ed.setJustification (juce::Justification::centred);
    ed.setText (numberText(), false);
    ed.applyFontToAllText (Theme::monoFont (15.0f, 4));
    ed.selectAll();
    ed.setBounds (2, 2, std::max (0, getWidth() - 4), std::max (0, getHeight() - 4));
    juce::Component::SafePointer<ValueBox> self (this);
    ed.onReturnKey = [self]
    {
        if (self != nullptr)
            self->commitEdit();
    };
    ed.onEscapeKey = [self]
    {
        if (self != nullptr)
            self->dropEditor();
    };
    ed.onFocusLost = [self]
    {
        if (self != nullptr)
            self->commitEdit();
    };
    addAndMakeVisible (ed);
    ed.grabKeyboardFocus();
}

void ValueBox::commitEdit()
{
    if (editor == nullptr)
        return;
    const auto text = editor->getText();
    dropEditor();
    // Without a digit getDoubleValue would yield 0, so such text leaves the value as it was.
    if (!text.containsAnyOf ("0123456789"))
        return;
    change (text.getDoubleValue());
}

void ValueBox::dropEditor()
{
    if (editor == nullptr)
        return;
    // Off the box first: the focus loss that removing it causes finds no editor.
    std::shared_ptr<juce::TextEditor> detached (editor.release());
    removeChildComponent (detached.get());
    // Never deleted inside its own key or focus callback; the message is
    // dropped with the editor in it when no loop runs any more.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([detached] {});
}

void ValueBox::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto rect = [] (float x, float y, float rw, float rh)
    { return juce::Rectangle<float> (x, y, std::max (0.0f, rw), std::max (0.0f, rh)); };

    g.setColour (Theme::control.darker (0.2f));
    g.fillRoundedRectangle (rect (1.0f, 1.0f, w - 2.0f, h - 2.0f), 7.0f);
    g.setColour (Theme::outline);
    g.drawRoundedRectangle (rect (1.5f, 1.5f, w - 3.0f, h - 3.0f), 7.0f, 1.0f);

    // The caption gets the upper 38% of the inner height and the number the rest: at a height of
    // 42 the split lies at 16.2.
    const float inner = std::max (0.0f, h - 2.0f);
    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (8.5f, 4));
    Theme::drawTrackedText (g, label.toUpperCase(), rect (1.0f, 4.0f, w - 2.0f, 1.0f + 0.38f * inner - 4.0f),
                            juce::Justification::centredBottom, 0.6f);

    g.setColour (Theme::text);
    g.setFont (Theme::monoFont (15.0f, 3));
    g.drawText (numberText() + suffix, rect (1.0f, 1.0f + 0.38f * inner, w - 2.0f, 0.62f * inner), juce::Justification::centred, true);
}
} // namespace samplerui
