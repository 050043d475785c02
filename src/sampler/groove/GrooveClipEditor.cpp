/*
 * Connects a row of value boxes, a direction toggle and two buttons to whichever clip the studio
 * has selected. A moved box or pressed toggle calls apply, which sends that one field to the
 * studio and then runs load, so the controls end up showing the stored value, not the typed one. A
 * box's index doubles as its field number, so the boxes, the clipBoxes table and the ClipField
 * enum must keep the same order.
 */
#include "sampler/groove/GrooveClipEditor.h"

#include "sampler/groove/GrooveEditing.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

using namespace grooveediting;

GrooveScreen::ClipEditor::ClipEditor (SamplerStudio& s)
    : studio (s), reverseToggle ("REVERSE", Theme::warning), resetButton ("Reset", std::nullopt, juce::Colour (0xFFEBEBEB)),
      doneButton ("Done", std::nullopt, juce::Colour (0xFFEBEBEB))
{
    const auto& specs = clipBoxes();
    for (int i = 0; i < (int) boxes.size(); ++i)
    {
        const auto& spec = specs[(size_t) i];
        auto& box = boxes[(size_t) i];
        box = std::make_unique<samplerui::ValueBox> (spec.label, spec.minimum, spec.maximum, spec.step, spec.decimals);
        box->setTooltip (spec.tooltip);
        addAndMakeVisible (*box);
        // Only the field whose box moved is written: the others may hold
        // values no box can show (an off-step take offset, a long trim).
        box->onChange = [this, i] (double) { apply (i); };
    }

    reverseToggle.setTooltip ("Play the clip backwards");
    resetButton.setTooltip ("Back to the phrase as it is");
    doneButton.setTooltip ("Close the clip editor");
    for (juce::Component* c : { (juce::Component*) &reverseToggle, (juce::Component*) &resetButton, (juce::Component*) &doneButton })
        addAndMakeVisible (c);

    reverseToggle.onClick = [this]
    {
        // The toggle flips first because apply reads its state to get the value to write.
        reverseToggle.on = !reverseToggle.on;
        reverseToggle.repaint();
        apply (reverse);
    };
    resetButton.onClick = [this] { resetSelectedClip (studio); };
    doneButton.onClick = [this]
    {
        // -1 is no valid lane, so selectedClip finds nothing from here on. It is set before
        // onClose so that the callback already sees an empty selection.
        studio.selectedClipTrack = -1;
        if (onClose)
            onClose();
    };
}

void GrooveScreen::ClipEditor::load()
{
    const auto* clip = selectedClip (studio);
    if (clip == nullptr)
        return;
    juce::String name = "?";
    for (const auto& p : studio.groove.phrases)
        if (p.id == clip->phrase)
        {
            name = p.name;
            break;
        }
    // Bars count from zero in the document, so a clip at bar 0 is titled "bar 1".
    title = name + "  bar " + juce::String (clip->bar + 1);
    for (int i = 0; i < (int) boxes.size(); ++i)
        boxes[(size_t) i]->setValue (clipField (*clip, i));
    if (reverseToggle.on != clip->reverse)
    {
        reverseToggle.on = clip->reverse;
        reverseToggle.repaint();
    }
    repaint();
}

void GrooveScreen::ClipEditor::apply (int field)
{
    if (selectedClip (studio) == nullptr)
        return;
    // The reverse field is number 8, one past the last box, so it takes its value from the toggle.
    // The limit keeps other field numbers inside the array.
    const double value = field == reverse ? (reverseToggle.on ? 1.0 : 0.0) : boxes[(size_t) juce::jlimit (0, 7, field)]->value;
    applyClipField (studio, field, value);
    load();
}

void GrooveScreen::ClipEditor::paint (juce::Graphics& g)
{
    // 0x99 of 255 is 60 percent opacity. The cast picks JUCE's byte overload over the one that
    // takes a float from 0 to 1.
    g.setColour (Theme::control.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (9.0f, 4));
    Theme::drawTrackedText (g, "CLIP", { 12, 6, 60, 14 }, juce::Justification::centredLeft, 1.2f);
    g.setColour (Theme::text);
    g.setFont (Theme::font (12.0f, 2));
    tunelark::drawText (g, title, juce::Rectangle<float> (12, 22, 112, 20), juce::Justification::centredLeft, true);
}

void GrooveScreen::ClipEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    juce::Rectangle<int> inner (8, 4, std::max (w - 16, 0), std::max (h - 8, 0));
    const int keysY = inner.getY() + 8;
    const int keysH = std::max (h - 24, 0);
    const auto fromRight = [&] (int width)
    {
        // Later controls in a narrow strip shrink to zero width, as no cut exceeds what is left.
        const int cut = std::min (width, inner.getWidth());
        return inner.removeFromRight (cut);
    };
    inner.removeFromLeft (std::min (118, inner.getWidth()));
    doneButton.setBounds (fromRight (56).withY (keysY).withHeight (keysH));
    fromRight (4);
    resetButton.setBounds (fromRight (60).withY (keysY).withHeight (keysH));
    fromRight (4);
    reverseToggle.setBounds (fromRight (72).withY (keysY).withHeight (keysH));
    fromRight (4);

    // In a 700 pixel strip, 684 remain inside the margins, 566 after the title and 200 fewer after
    // the keys with their gaps. The 366 left give columns of 45, so boxes 41 wide.
    const int column = inner.getWidth() / 8;
    for (auto& box : boxes)
    {
        // The cap of 74 stops the boxes from stretching across a wide strip.
        const int width = std::min ({ column, inner.getWidth(), 74 });
        const auto cell = inner.removeFromLeft (std::max (width, 0));
        box->setBounds (cell.getX() + 2, cell.getY(), std::max (cell.getWidth() - 4, 0), cell.getHeight());
    }
}
