#pragma once

#include "decks/LiveDecks.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AppState;

// The handle between the decks and the library panel below them: dragging
// it, or the arrow keys once Tab has reached it, ask for a new panel height.
class PanelGrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    PanelGrip();
    ~PanelGrip() override;

    std::function<int()> currentHeight;
    std::function<void (int)> onHeightChange;
    std::function<void()> onCommit;
    std::function<void()> onReset; // back to the automatic height
    int startHeight = 0;
    bool dragging = false;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelGrip)
};

// Minimises the sound-pad strip, or shows it again (then the whole row).
class PadsToggle : public PressButton
{
public:
    bool collapsed = false;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// Holds the sound-pad strip's place until the add-ons hub puts its strip there.
class PadStripPlaceholder : public juce::Component, public juce::SettableTooltipClient
{
public:
    void paint (juce::Graphics&) override;
};

// The performance screen. Building it builds the live decks controller; for
// now the page itself is empty.
class LiveDecksScreen : public juce::Component
{
public:
    explicit LiveDecksScreen (AppState& state);
    ~LiveDecksScreen() override;

    LiveDecks decks;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveDecksScreen)
};
