#pragma once

// The sound lab's pages and the controls they share (instrument, synth,
// shape, mix, bus, mod, arp, song, perform, generate), shown by the pads
// screen. Components of the message thread; they edit through the studio.

#include "ui/Buttons.h"
#include "ui/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The small controls every sampler page and both sampler screens are built
// from. None of them talks to the studio: owners push values in (the lit flag
// and a repaint, setSelected, setValue) without being called back, and hear
// the user's changes through onClick or onChange.
namespace samplerui
{
// A captioned key drawn lit or unlit. Whether it shows as on is PadButton::on
// alone, which the owner writes; a click changes nothing by itself.
class Toggle : public PadButton
{
public:
    Toggle (const juce::String& caption, juce::Colour colour);
};

// A row of toggles of which exactly one (or none) is lit.
class Choice : public juce::Component
{
public:
    Choice (const juce::StringArray& options, juce::Colour colour);

    int selected = 0; // -1: none
    std::function<void (int)> onChange;
    juce::OwnedArray<Toggle> buttons;

    // Lights button `index` alone (none for an index outside the buttons),
    // repainting only the buttons that flipped; never calls onChange.
    void setSelected (int index);

    void resized() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Choice)
};

// A small numeric box with a caption: dragged up or down, turned with the
// wheel, or typed into after a double-click.
class ValueBox : public juce::Component, public juce::SettableTooltipClient
{
public:
    ValueBox (const juce::String& label, double min, double max, double step, int decimals);
    ~ValueBox() override;

    double value = 0.0; // not clamped into the range until first set
    std::function<void (double)> onChange;
    juce::String suffix;
    juce::String label;
    double min = 0.0, max = 1.0;
    double step = 1.0; // every value made is a whole multiple of it before clamping
    double dragStart = 0.0;
    int decimals = 0;
    std::unique_ptr<TextField> editor; // only while the user types

    // Snaps and clamps; stores and repaints only a real change; no callback.
    void setValue (double v);
    // Takes over what was typed; nothing without an editor.
    void commitEdit();

    // The value brought onto the step (halves away from zero) and into the range.
    double snap (double v) const;
    // The number as shown, without the suffix.
    juce::String numberText() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    // The user's change: taken, repainted and reported only when it is one.
    void change (double candidate);
    // Takes the editor off the box and deletes it once its callbacks are over.
    void dropEditor();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueBox)
};
} // namespace samplerui
