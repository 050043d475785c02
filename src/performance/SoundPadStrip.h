#pragma once

#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class TunelarkZimo;

namespace ZimoUI
{
// The row of six sound pads on the live decks: a title with a hint, pads that
// sound while the mouse is held on them, the pads' level, a right-click menu
// per pad and audio files dropped onto a pad. Every action goes through the
// hub's bank; what is held is read from the pads, so a controller's presses
// light them too.
class SoundPadStrip : public juce::Component,
                      public juce::SettableTooltipClient,
                      public juce::FileDragAndDropTarget,
                      public juce::ChangeListener
{
public:
    explicit SoundPadStrip (TunelarkZimo& hub);
    ~SoundPadStrip() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override {}
    void fileDragMove (const juce::StringArray&, int x, int y) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    // The first pad whose rectangle holds the point, else -1.
    int padAt (juce::Point<float> p) const;

    // The icon kind for a pad of this name.
    static int iconFor (const juce::String& name);
    // "3 · 0:02", or "3 · empty".
    juce::String infoLine (int pad) const;

    TunelarkZimo& hub;
    Knob levelKnob;
    std::array<juce::Rectangle<float>, 6> padBounds;
    juce::Rectangle<float> titleArea;
    int heldPad = -1, hoverPad = -1, dropPad = -1;
    std::array<bool, 6> heldCopy{};

private:
    void showMenu (int pad);
    void rename (int pad);

    JUCE_DECLARE_NON_COPYABLE (SoundPadStrip)
};
} // namespace ZimoUI
