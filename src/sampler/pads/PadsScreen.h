#pragma once

// The pads screen and its parts (pad grid, pattern views, chop, sessions).
// Components of the message thread; they read the studio and edit through it.

#include "library/StemKind.h"
#include "sampler/groove/GrooveScreen.h"
#include "sampler/pages/HoldKey.h"
#include "sampler/pages/SamplerControls.h"
#include "sampler/pages/TrackPicker.h"
#include "sampler/pages/WaveView.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class AppState;
class SamplerStudio;

namespace samplerui
{
class FxRackPanel;
class InstrumentPage;
class ArpPage;
class ShapePage;
class SynthPage;
class StepDetailRow;
class MixerPage;
class SongPage;
class BusPage;
class ModPage;
class PerformPage;
class GeneratePage;
} // namespace samplerui

// The fourth screen, the sampler's 16 pads: sounds to chop and sample on the
// left, bank keys and the pad grid in the middle, the selected pad's sound on
// the right, the pattern and the kit-wide tabs along the bottom. It is a view
// over the one studio: every edit goes through the studio's operations, and
// every change message makes the screen read the studio again.
class PadsScreen : public juce::Component, public juce::DragAndDropContainer, public juce::ChangeListener, public juce::Timer
{
public:
    // The same titled panel with a help button as the groove screen's.
    using Panel = GrooveScreen::Panel;

    // A bank's key: its letter, and marks for a queued switch and a layered or playing bank.
    class BankKey : public samplerui::Toggle
    {
    public:
        BankKey (const juce::String& letter, juce::Colour colour);
        bool layered = false; // the bank's own layer flag (the timer sets it)
        bool lit = false;     // the bank plays and is worth marking (the timer sets it)
        bool queued = false;  // the switch waiting for the pattern's end (the timer sets it)
        bool blinkShown = false; // the queued mark's half of its blink, as last drawn
        // Whether the queued mark shows at this moment: on for the even 250 ms halves.
        bool blinkOn() const { return queued && (juce::Time::getMillisecondCounter() / 250) % 2 == 0; }
        void paintOverChildren (juce::Graphics&) override;
    };

    class PadGrid;
    class StepRow;
    class NotesGrid;
    class WaveStrip;

    explicit PadsScreen (AppState& state);
    ~PadsScreen() override;

    // Re-reads the studio into every control; sets values without running their actions.
    void refresh();
    void layoutPadPanel();
    void layoutPatternPanel();

    // A bank key's click with the modifiers held at it: layer, switch at once, or queue.
    void bankKeyClicked (int bank, juce::ModifierKeys modifiers);

    // The pad's context menu, shown at the grid.
    void showPadMenu (int pad);
    // Puts a section of a library track (or of one of its stems) on a pad:
    // the chop controls' bar and length on its beat grid, or its first 2 s.
    void loadTrackOnPad (int pad, const juce::String& trackId, std::optional<tunelark::StemKind> stem);

    // The bottom panel's help page for a tab index (any other index: the sound lab's).
    static juce::String patternHelpPath (int tab);
    // What the kit's rack note says: its effects in the order the engine runs them.
    static juce::String kitRackNote (const std::array<int, 4>& order);

    void resized() override;
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    //==========================================================================
    AppState& appState;
    SamplerStudio& studio;

    Panel soundsPanel, padsPanel, padPanel, patternPanel;

    samplerui::TrackPicker trackPicker;
    samplerui::Choice chopBy;
    samplerui::ValueBox chopFromBar;
    ChromeButton chopButton;
    samplerui::Choice sampleBars;
    ChromeButton sampleMasterButton;
    ChromeButton resampleButton;
    ChromeButton recordInputButton;
    juce::Label samplingStatus;

    juce::OwnedArray<BankKey> bankKeys;
    samplerui::Toggle addBankKey;
    samplerui::Toggle levelsKey;
    samplerui::Toggle velocitiesKey;
    ChromeButton sessionButton;
    std::unique_ptr<PadGrid> padGrid;

    juce::Label padName;
    samplerui::WaveView waveView;
    samplerui::Choice playMode;
    Knob pitchKnob;
    Knob levelKnob;
    samplerui::Toggle reverseKey;
    samplerui::Toggle syncKey;
    Knob panKnob;
    samplerui::Choice busChoice;
    samplerui::Choice padTab;
    std::unique_ptr<samplerui::FxRackPanel> padFxPage;
    std::unique_ptr<samplerui::InstrumentPage> instrumentPage;
    std::unique_ptr<samplerui::ArpPage> arpPage;
    std::unique_ptr<samplerui::ShapePage> shapePage;
    std::unique_ptr<samplerui::SynthPage> synthPage;
    samplerui::Choice chokeChoice;
    ChromeButton matchKeyButton;
    ChromeButton normaliseButton;
    ChromeButton clearPadButton;

    ChromeButton playButton;
    samplerui::Toggle recStepsKey;
    samplerui::Toggle recordOptionsKey;
    std::unique_ptr<WaveStrip> waveStrip;
    samplerui::Toggle waveKey;
    samplerui::Toggle followKey;
    samplerui::ValueBox bpmBox;
    samplerui::ValueBox swingBox;
    samplerui::Choice patternLength;
    std::unique_ptr<StepRow> stepRow;
    std::unique_ptr<NotesGrid> notesGrid;
    samplerui::Toggle notesKey;
    ChromeButton clearPatternButton;
    samplerui::Toggle layerKey;
    samplerui::Toggle toolsKey;
    samplerui::Toggle undoKey;
    samplerui::Toggle redoKey;
    juce::Label bankStatus;
    Knob volumeKnob;
    ChromeButton recordButton;
    std::unique_ptr<samplerui::StepDetailRow> stepDetail;
    samplerui::Choice laneChoice;
    samplerui::Toggle recAutoKey;
    samplerui::Toggle overdubKey;
    ChromeButton laneTargetButton;
    samplerui::HoldKey fillKey;
    samplerui::Toggle muteKey;
    samplerui::Toggle soloKey;
    samplerui::Choice labTab;
    std::unique_ptr<samplerui::FxRackPanel> kitFxPage;
    std::unique_ptr<samplerui::MixerPage> mixerPage;
    std::unique_ptr<samplerui::SongPage> songPage;
    std::unique_ptr<samplerui::BusPage> busPage;
    std::unique_ptr<samplerui::ModPage> modPage;
    std::unique_ptr<samplerui::PerformPage> performPage;
    std::unique_ptr<samplerui::GeneratePage> generatePage;
    juce::Label learnStatus;

    std::set<int> heldPadKeys; // pads 0..15 whose computer keys are held
    bool muteHeldByKey = false;

    // ---- the computer keyboard and the timer (pads/PadsScreenKeys.cpp) ----
    // Whether a key is physically down now; tests put their own in.
    std::function<bool (int keyCode)> keyIsDown = [] (int code) { return juce::KeyPress::isKeyCurrentlyDown (code); };
    // Lets go of every pad held from the keyboard and ends fill and mute held by G and M.
    void releaseHeldKeys();
    // Fill switched on by holding G: only then does G's release end it.
    bool fillHeldByKey = false;
    // Space and O held since their first press: their auto-repeats do nothing.
    std::set<int> heldToggleKeys;
    // When each held key (by its lower-case character) was first found up;
    // it is let go at a tick that still finds it up.
    std::map<int, juce::uint32> keysUpSince;

    // ---- recording, sampling onto pads, banks and the notes view (pads/PadsScreenRecording.cpp) ----
    juce::PopupMenu makeRecordMenu() const;
    void showRecordMenu();
    void recordMenuChosen (int id); // 0: dismissed
    void recordInput();
    void addBank();
    void toggleNotesView();

    // ---- sessions (pads/PadsSessions.cpp) ----
    void showSessionMenu();
    // The sessions menu over a list of session names (ids 100 and up are its entries).
    juce::PopupMenu makeSessionMenu (const juce::StringArray& sessions) const;
    // The menu's answer (0: dismissed); ids 100 and up name entries of the list the menu was built from.
    void sessionMenuChosen (int id, const juce::StringArray& sessions);
    // Where the name prompt and the delete question are shown: alert windows
    // unless a test answers them here. The prompt's callback gets the typed
    // text; the question's runs only on "Delete".
    static std::function<void (PadsScreen&, const juce::String& title, const juce::String& proposed, std::function<void (juce::String)>)>
        namePrompt;
    static std::function<void (PadsScreen&, const juce::String& title, const juce::String& message, std::function<void()>)> deleteQuestion;

    // ---- chopping a track onto the pads (pads/PadsChop.cpp) ----
    void chopToPads();

    // ---- the sound lab: effect racks, automation lanes, pattern tools (pads/PadsScreenLab.cpp) ----
    // The "Knob" button's menu: the current bank's lanes in the Auto view,
    // else the selected pad's instrument knobs.
    juce::PopupMenu makeLaneTargetMenu() const;
    void showLaneTargetMenu();
    void laneTargetChosen (int id); // 0: dismissed
    juce::PopupMenu makeToolsMenu() const;
    void showToolsMenu();
    void toolsMenuChosen (int id); // 0: dismissed

private:
    // What the pad panel's and the pattern panel's own controls do (their edits of the pad and kit).
    void wirePadPanelActions();
    void wirePatternPanelActions();
    // The left panel's sampling buttons, "+", the record-mode keys, "Notes", "Rec steps", "..." and "Record".
    void wireRecordingActions();
    // Shows a menu at a control; its answer reaches `chosen` only while the screen exists.
    void showScreenMenu (juce::PopupMenu menu, juce::Component& target, void (PadsScreen::*chosen) (int));
    // The two effect racks, "Rec auto", "Overdub", the lane choice, "Knob", "Tools" and "Normalise".
    void wireLabActions();

    // The sessions menu's actions; each returns the sentence to show, empty when there is none.
    void askName (const juce::String& title, const juce::String& proposed, std::function<void (juce::String)> onName);
    juce::String sessionNameRefusal (const juce::String& name, bool counted) const;
    juce::String startNewSession (const juce::String& typed);
    juce::String saveSessionAs (const juce::String& typed);
    juce::String renameSession (const juce::String& typed);
    juce::String deleteSession (const juce::String& name);
    void sessionActionDone (const juce::String& message);

    // The wave view's points per sample name, made again only when the studio's decoded audio for it changes.
    struct Overview
    {
        const void* audio = nullptr;
        int samples = 0;
        std::vector<float> points;
    };
    std::map<juce::String, Overview> overviews;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadsScreen)
};
