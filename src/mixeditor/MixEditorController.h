#pragma once

#include "library/Library.h"
#include "mix/MixTimeline.h"
#include "mixeditor/MixLanes.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class AppState;

// The one way every view of the mix editor reads and edits the open mix. It
// keeps no copy of the mix: each operation finds it in the library again,
// edits the stored records in place and saves, and the library's change
// message refreshes the views. Beside that it holds the editor's own state,
// never saved: selection, shown lanes, zoom and the values of a drag under
// way. Message thread only.
class MixEditorController : private juce::Timer
{
public:
    explicit MixEditorController (AppState& state);
    ~MixEditorController() override;

    AppState& app;
    tunelark::Library& library;

    juce::String selectedTransition; // id of the entry whose outgoing transition is selected
    juce::String selectedEntry;      // the selected clip's entry; never set together with a transition
    std::set<juce::String> expandedEntries;
    ShownLanes automationLanes;
    double pixelsPerBar = 14.0;
    bool browserVisible = true;

    // Drag previews: what buildTimeline shows while the pointer is down. The
    // stored entry changes only when the drag ends.
    struct OffsetDrag
    {
        juce::String entryId;
        int offsetBars = 0;
    };
    struct BarsDrag
    {
        juce::String entryId;
        int bars = 0;
    };
    std::optional<OffsetDrag> offsetDrag;
    std::optional<BarsDrag> barsDrag;

    int viewWidth = 800; // the timeline's visible width, written by the view

    std::function<void()> onMixChanged; // a mix was made, or the browser shown or hidden
    std::function<void()> onChange;     // selection, zoom, expansion and playback changes

    // The zoom's limits in pixels per bar.
    static constexpr double minZoom = 0.4, maxZoom = 60.0;

    // Playback: the mix editor doesn't play the mix yet, so it stands at its start.
    bool playing = false;
    double playheadSeconds() const { return 0.0; }

    // The mix with this id, else the library's first, else none.
    tunelark::Mix* findMix (const juce::String& mixId);

    // The mix every operation works on: the open one, else the first.
    tunelark::Mix* currentMix();

    // The entry's index in that mix (found as findMix does); -1 when absent.
    int entryIndex (const juce::String& mixId, const juce::String& entryId);

    // The stems the entry's track offers, in display order: six for a track
    // split into six, else the four base stems.
    std::vector<tunelark::StemKind> stemsOfEntry (const juce::String& mixId, const juce::String& entryId);

    // The current mix as it sounds, with the drag previews applied; an empty
    // timeline at 124 BPM when there is no mix.
    tunelark::MixTimeline buildTimeline();

    void selectEntry (const juce::String& entryId);

    // Saves the library in the background and sends its change message.
    void commit();

    // Appends the library tracks among these ids to the current mix, making a
    // mix first when there is none. A mix's first track sets its tempo.
    void addTracks (const juce::StringArray& trackIds);

    // A new empty mix named after its number, opened.
    void newMix();

    // Splits an entry at a track bar into two joined pieces; the second
    // piece's id, or empty when the bar doesn't lie more than half a bar
    // inside the entry's cues. Doesn't save.
    juce::String splitEntry (const juce::String& entryId, double bar);

    // Makes bars [bar, bar + length) of an entry sound twice in a row.
    void playTwice (const juce::String& entryId, double bar, int length);

    // Moves the entry's cue in so that its track's first drop lands where the
    // transition into it ends. False for the first entry, a track without a
    // tempo, or one without a drop.
    bool alignDrop (const juce::String& entryId);

    // The zoom at which the whole mix fits the view.
    void zoomToFit();

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (MixEditorController)
};

// Where the last clip of a timeline stops sounding, in mix bars; 0 without clips.
double lastSoundingBar (const tunelark::MixTimeline& timeline);
