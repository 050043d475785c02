#pragma once

// The groove screen and its parts (lanes, clip editor, phrase list, XY pad,
// master strip). Components of the message thread; they read the studio and
// edit through it.

#include "library/StemKind.h"
#include "sampler/pages/SamplerControls.h"
#include "sampler/studio/GrooveExport.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AppState;
class SamplerStudio;

namespace samplerui
{
class TrackPicker;
}

// The fifth screen, the phrase arranger of the built-in sampler: phrases on
// the left, lanes of clips in the middle, the XY effect and the master strip
// on the right, the transport above. It never edits the groove itself: every
// change goes through the studio, whose change message makes it refresh.
class GrooveScreen : public juce::Component, public juce::DragAndDropContainer, public juce::ChangeListener, public juce::Timer
{
public:
    // The take status line's hint while nothing is armed; the layout keeps room for it.
    static constexpr const char* armHint = "Arm a lane (R) to record onto it";
    // A titled rounded panel with a help button at its top right.
    class Panel : public juce::Component
    {
    public:
        Panel();
        juce::String title;
        HelpButton help;
        void paint (juce::Graphics&) override;
        void resized() override;
    };

    class Lanes;
    class PhraseList;
    class ClipEditor;
    class MasterStrip;
    class XYPad;

    explicit GrooveScreen (AppState& state);
    ~GrooveScreen() override;

    // Re-reads the groove and the settings into every control; ends with one status pass.
    void refresh();
    // Lets the user pick a replacement file for a missing phrase.
    void relink (const juce::String& phraseId);
    // Makes a phrase of a library track (or one of its stems) from the from-bar box's bar.
    void makePhraseFromTrack (const juce::String& trackId, std::optional<tunelark::StemKind> stem);
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    // ---- what the controls do ----
    void playPressed();
    void tempoChanged (double bpm);
    void storeRecordOptions();
    void addLane();
    void addRecordingLane();
    void takePressed();

    // Where a take goes, worked out on the engine's sample clock.
    struct TakePlan
    {
        std::int64_t start = 0;
        int bar = 0;
        std::int64_t offset = 0; // samples from the bar's start
        std::int64_t passLength = 1;
        int passes = 1;
        std::int64_t loopLength = 1; // distance between pass starts
        bool startsGroove = false;   // the groove is stopped: the take starts it at `start`
    };
    struct TakeClock
    {
        double rate = 44100, bpm = 120;
        int bars = 16;
        std::int64_t now = 0;
        bool playing = false;
        std::int64_t origin = 0, loopLength = 0; // the arrangement as the engine plays it
        std::optional<std::int64_t> deckNextBar; // when following the decks
    };
    static TakePlan planTake (const TakeClock& clock, bool startNow, bool loop, int loopBars);

    // The take's input latency in samples: the microphone loop offset and the device's own.
    std::int64_t takeLatency() const;
    // The status line under the lanes.
    juce::String takeStatusText() const;
    // The bars choice index of a groove length; -1 for a length it doesn't offer.
    static int barsChoiceIndex (int bars);
    static int loopBarsChoiceIndex (int loopBars);

    // The largest take buffer armed, in bytes: past it the take is refused.
    static constexpr std::int64_t maxTakeBytes = std::int64_t (1) << 29;

    //==========================================================================
    AppState& state;
    SamplerStudio* studio;

    Panel groovePanel, phrasesPanel, tracksPanel, xyPanel;

    ChromeButton playButton;
    samplerui::ValueBox tempoBox;
    samplerui::Toggle followToggle;
    samplerui::Choice barsChoice;
    juce::Label barsCaption;
    juce::Label recordingStatus;
    ChromeButton recordButton;
    ChromeButton exportButton;
    ChromeButton undoButton;
    ChromeButton redoButton;

    samplerui::Choice sourceChoice;
    std::unique_ptr<PhraseList> phraseList;
    samplerui::Choice phraseLengthChoice;
    ChromeButton recordMasterButton;
    ChromeButton recordPadsButton;
    std::unique_ptr<samplerui::TrackPicker> trackPicker;
    samplerui::ValueBox fromBarBox;
    ChromeButton addPhraseButton;
    juce::Label tipLabel;

    std::unique_ptr<Lanes> lanes;
    ChromeButton addTrackButton;
    ChromeButton addRecordingTrackButton;
    ChromeButton takeButton;
    samplerui::Choice takeStartChoice;
    samplerui::Toggle loopToggle;
    samplerui::Toggle overdubToggle;
    samplerui::Choice loopBarsChoice;
    juce::Label takeStatus;

    std::unique_ptr<XYPad> xyPad;
    std::unique_ptr<MasterStrip> masterStrip;
    std::unique_ptr<ClipEditor> clipEditor;
    juce::Label missingNotice;
    grooveexport::Relinker relinker; // holds the relink file chooser while one runs

private:
    friend struct GrooveScreenDemoProbe; // lets the tests run single steps
    // The scripted demonstration: runs step `index` of `steps`, prints the
    // groove and schedules the next step; past the end prints "done".
    void runDemo (const juce::StringArray& steps, int index);
    // One line on standard output describing the groove after a step.
    void printDemoState (const juce::String& label);
    // Runs the demonstration's next step after a pause. Owned by the screen,
    // so a step still waiting when the program ends goes with it.
    struct DemoStepTimer : juce::Timer
    {
        std::function<void()> step;
        void timerCallback() override
        {
            stopTimer();
            // The step may schedule the next one, which replaces `step`.
            const auto now = std::move (step);
            step = nullptr;
            if (now)
                now();
        }
    };
    DemoStepTimer demoStep;
    void runDemoAfter (int delayMs, const juce::StringArray& steps, int index);

    // Where the user is told why a take or a lane couldn't be had.
    void tell (const juce::String& message);
    // The clip SamplerStudio selected, when it still exists.
    bool selectedClipExists() const;
    void layoutGroovePanel();
    void layoutPhrasesPanel();
    void layoutTracksPanel();
    void layoutXyPanel();
    void publishMonitoring();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrooveScreen)
};
