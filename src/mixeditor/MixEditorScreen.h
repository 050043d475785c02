#pragma once

#include "mixeditor/MixEditorController.h"
#include "mixeditor/MixLibraryBrowser.h"
#include "mixeditor/MixTimelineView.h"
#include "mixeditor/MixToolbar.h"
#include "mixeditor/TrackStemInspector.h"
#include "mixeditor/Tracklist.h"
#include "mixeditor/TransitionInspector.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// The mix editor screen: the tracklist on the left, the toolbar, timeline
// and library browser in the middle, an inspector on the right, or, while
// the library holds no mix, an invitation to make one. It owns every part of
// the editor, lays them out and refreshes them all from the current mix
// whenever the controller or the library changes. It is also the container
// in which tracks are dragged from the browser onto the timeline.
class MixEditorScreen : public juce::Component, public juce::DragAndDropContainer, public juce::ChangeListener, public juce::Timer
{
public:
    explicit MixEditorScreen (AppState& state);
    ~MixEditorScreen() override;

    // Visibility, layout and every child brought up to date with the current mix.
    void rebuild();

    // The screen's demonstration step, run on every tick.
    static void runDemoHooks (MixEditorScreen& screen);

    // Pieces of the demonstration, on their own so they can be checked.
    // The analysed tracks with a known tempo a demonstration mix of up to
    // `count` tracks takes (1 means 6), in library order.
    static juce::StringArray demoTrackIds (const tunelark::Library& library, int count);
    // The export format a file's extension asks for: 0 WAV, 1 AIFF, 2 FLAC, 3 AAC.
    static int demoExportFormat (const juce::File& file);
    // Where playback of the demonstration starts, in mix seconds.
    static double demoPlayStart (const tunelark::MixTimeline& timeline, const juce::String& value);
    // The "[mix]" lines of the mix as it lies on the timeline.
    void printMixSummary (const tunelark::MixTimeline& timeline);
    // One "[mix] heard" line, at most every half second while the trace window runs and the mix plays.
    void traceDemoPlayback();
    // The automation-lane self-test on entry `index`: draws on four lanes and prints what they hold.
    void demoAutomationTest (int index);
    // The stem-dot self-test on entry `index`: a drawn drums curve, clicked dots, one alt-clicked away.
    void demoDotsTest (int index);
    // The beat-grid flag self-test, "clip:bars:seconds[:free]": drags a bar flag by a time.
    void demoGridTest (const juce::String& value);
    // The gesture self-test: moves clip 1, shortens transition 0, clicks transition 1, the ruler and drags the playhead.
    void demoDragTest();
    // A limiter gain in dB, not below -60 (and -60 for no gain at all).
    static double limiterDb (float gain);

    // The browser's height for A pixels below the toolbar, with the stored choice (0 automatic).
    static int browserHeightFor (int available, int stored);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    AppState& app;
    MixEditorController controller;
    Tracklist tracklist;
    MixToolbar toolbar;
    MixTimelineView timeline;
    MixLibraryBrowser browser;
    TransitionInspector transitionInspector;
    juce::Viewport transitionScroller; // the transition inspector, scrolled on a low screen
    TrackStemInspector stemInspector;
    ChromeButton newMixButton;
    bool laidOutWithMix = false;
    bool laidOutWithBrowser = true;
    bool rebuildWhenShown = false; // the library changed while the screen was hidden
    juce::Rectangle<int> divider;
    int dividerDragStart = -1;

    // Kept by runDemoHooks: 0 waiting to build the demonstration mix, 1 just
    // built, 2 one-time actions done (only the trace remains), 100 off.
    int demoState = 0;
    double traceUntil = 0, nextTraceAt = 0;   // the playback trace's window, seconds; 0 no trace
    std::unique_ptr<juce::Thread> demoExport; // stopped and waited for when the screen goes

private:
    static constexpr const char* browserHeightKey = "mix.browserHeight";

    bool hasMix() const;
    void layoutTransitionInspector();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixEditorScreen)
};
