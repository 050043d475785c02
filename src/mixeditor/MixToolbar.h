#pragma once

#include "decks/DeckControls.h"
#include "mix/MixTimeline.h"
#include "mixeditor/MixToolbarWidgets.h"
#include "ui/Buttons.h"
#include "ui/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

class MixEditorController;

// The strip above the timeline: play and its menu, previous and next
// transition, the clock (time or bars, and a typed position), the mix's name
// and its menu, the master tempo (typed, nudged, stepped, dragged or taken
// from the first track), zoom, the browser toggle and auto order with its
// undo. It keeps no mix data: everything goes through the controller.
class MixToolbar : public juce::Component
{
public:
    // The in-place field for a typed position or tempo; with onNudge set the
    // up and down arrows nudge instead of moving the caret.
    class FieldEditor : public juce::TextEditor
    {
    public:
        std::function<void (int direction, bool fine)> onNudge;
        bool keyPressed (const juce::KeyPress& key) override;
    };

    // Shows and switches the clock's unit.
    class UnitSwitch : public PressButton
    {
    public:
        bool showsBars = false;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    // Shows or hides the library browser.
    class BrowserToggle : public PressButton
    {
    public:
        bool browserShown = true;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    explicit MixToolbar (MixEditorController& controller);
    ~MixToolbar() override;

    // Brings every control up to date with the controller and the current mix.
    void refresh();
    // The play button's state and the clock text; every tick of the screen.
    void updateClock();

    void showPlayMenu();
    void showMixMenu();
    void showAutoOrder();
    // The menus as they would open now, for showing and for the curious.
    juce::PopupMenu playMenu();
    juce::PopupMenu mixMenu();

    void openField (juce::TextEditor& field, juce::Rectangle<int> area);
    void commitTimeField();
    void commitBpmField();
    void commitName();

    // The clock's position text (position true) or its total.
    static juce::String clockPartText (MixEditorController& controller, bool position);
    static juce::String clockPartText (MixEditorController& controller, const tunelark::MixTimeline& timeline, bool position);
    // Seconds of a typed time ("2:11") or bar ("57", "57.2", "bar 9"); none
    // when the text isn't one.
    static std::optional<double> parseTypedPosition (const juce::String& text, const tunelark::MixTimeline& timeline);

    // The scripted check of TUNELARK_DEMO_TOOLBAR=check, one "[toolbar] " line a step.
    void runSelfTest();
    // Carries out one demonstration action and prints its "opened" line.
    void runDemoAction (const juce::String& value);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    MixEditorController& controller;
    TransportButton playButton;
    IconButton prevButton, nextButton;
    FieldEditor timeField, bpmField;
    UnitSwitch unitSwitch;
    TextField nameField;
    static constexpr const char* renameTip = "Click to rename the mix";
    IconButton mixMenuButton;
    Stepper bpmStepper;
    IconButton zoomOutButton, zoomInButton, fitButton;
    BrowserToggle browserToggle;
    ChromeButton autoOrderButton, undoButton;
    juce::Rectangle<int> clockArea, bpmArea;
    std::array<juce::Rectangle<int>, 3> dividers;
    juce::String clockText;
    double bpmDragStartBpm = 0;
    bool bpmDragging = false;
    bool bpmPressed = false;
    int clickSerial = 0;
    bool showBpmCaption = true;
    bool compactPlay = false;

    // The delay before a single click on the tempo opens its field, so a double click can cancel it.
    static constexpr int singleClickDelayMs = 420;

private:
    // The width the name field needs to show its whole text.
    int nameTextWidth() const;
    void updateNameTip();

    void playClicked();
    // Writes a tempo (clamped to 60..200) into the current mix and commits.
    void storeBpm (double bpm);
    void zoomBy (double factor);
    bool playButtonShowsPause = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixToolbar)
};
