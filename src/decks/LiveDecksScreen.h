#pragma once

#include "decks/DeckPanel.h"
#include "decks/DeckWaveforms.h"
#include "decks/LiveDecks.h"
#include "decks/MixerPanel.h"
#include "libraryui/DeckSidePanel.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>

class AppState;
class TunelarkZimo;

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

// The performance screen: the two decks with the mixer between them, the
// scrolling waveforms above, the sound-pad row and the library panel beside or
// below. It owns the live decks controller and drives every panel from one
// 16 ms timer; the keyboard plays both decks.
class LiveDecksScreen : public juce::Component, public juce::DragAndDropContainer, public juce::Timer
{
public:
    explicit LiveDecksScreen (AppState& state);
    ~LiveDecksScreen() override;

    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void timerCallback() override;

    // Installs the sound-pad strip (null removes it); the old one is deleted.
    void setPadStrip (std::unique_ptr<juce::Component> strip);

    // For the add-ons hub.
    DeckPanel* deckPanel (int deck) const { return deck == 0 || deck == 1 ? deckPanels[deck].get() : nullptr; }
    MixerPanel& mixerPanel() { return mixer; }

    // The decks, the waveforms and the pad row as one picture this wide; null
    // before the first layout. The same image again while nothing there has
    // been asked to repaint.
    juce::Image snapshotDecks (int width);

    // The demonstration hooks, run on every tick.
    void runDemoHooks();

    // The demonstration's MIDI set-up: a mapping file to import, a built-in
    // mapping to apply, an action to arm learning for.
    void runDemoMidiSetup();
    // Plays scripted controller messages from this index on, as if a device
    // had sent them; a pause schedules the rest. The mapping is exported
    // after the last item when asked.
    void injectMidi (const juce::StringArray& events, int index);

    // The rows of the shortcut sheet: keys, what they do.
    static const std::array<std::pair<const char*, const char*>, 17> shortcutRows;

    // Whether a key (by key code) is down now. Tests put their own in.
    std::function<bool (int keyCode)> keyIsDown = [] (int code) { return juce::KeyPress::isKeyCurrentlyDown (code); };
    // Whether the screen shows in a window that has the keyboard. Tests put their own in.
    std::function<bool()> windowHasFocus;

    bool talkKeyDown = false, showShortcuts = false;
    AppState& appState;
    LiveDecks decks;
    DeckSidePanel sidePanel;
    DeckWaveforms waveforms;
    // Over the waveforms while no output device plays: what to do, and why.
    // A click on it opens the audio settings it names.
    struct OutputNotice : juce::Label
    {
        std::function<void()> onClick;
        void mouseUp (const juce::MouseEvent& e) override
        {
            if (onClick && getLocalBounds().contains (e.getPosition()) && !e.mouseWasDraggedSinceMouseDown())
                onClick();
        }
    };
    OutputNotice outputNotice;
    std::unique_ptr<juce::Component> padStrip;
    PadsToggle padsToggle;
    juce::Component decksRow;
    std::unique_ptr<DeckPanel> deckPanels[2];
    MixerPanel mixer;
    int tick = 0;
    // What snapshots are made from: the screen as last painted into keptPicture,
    // redrawn only where it asked to repaint since.
    struct RepaintTracker;
    RepaintTracker* repaints = nullptr; // owned by the component as its cached image
    juce::Image keptPicture, lastSnapshot;
    juce::Rectangle<int> lastSnapshotArea;
    int lastSnapshotWidth = 0;
    bool narrowLayout = false;
    // The decks drawn in their compact form, for a window too small to read
    // their design layout.
    bool compactDecks = false;
    static constexpr double compactBelowScale = 0.85;
    // The width the decks row is designed at (its height is the panels').
    static constexpr int designRowWidth = 1584;
    // The compact decks row is drawn at least this wide (scaled down to fit),
    // and enlarged no more than this.
    static constexpr int compactRowWidth = 1100;
    static constexpr double compactMaxScale = 1.15;
    bool narrowPanelOpen = false;
    ChromeButton panelToggle;
    int panelHeight = 0;
    PanelGrip grip;
    // The scripted run: -1 off, 0 first tick, 1 set-up (waiting for the
    // library), 2 settling, 3 running; the times are clock seconds.
    int demoStage = 0;
    double demoStartTime = 0, demoNextTrace = 0, demoTraceEnd = 0;
    std::unique_ptr<TunelarkZimo> addOns;

    // The answer to the "Recording saved" box: 1 opens the recording's
    // tracklist as a new mix, 2 shows the file, anything else does nothing.
    void openRecordingAsMix (int result, const juce::File& file);

private:
    void showRecordingSaved();
    void endTalk();
    // The side panel's height rules for a request from the grip.
    int padReserve() const;
    // Runs fn after this many milliseconds unless the screen is gone by then.
    void later (int milliseconds, std::function<void()> fn);
    void startScrubTest();
    void startSmokeTest();

    // Toggle keys held since their first press: auto-repeat doesn't flip them back.
    juce::Array<int> heldToggleKeys;
    bool firstPress (int keyCode);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveDecksScreen)
};
