#pragma once

#include "library/Library.h"
#include "mix/MixPlayer.h"
#include "mix/MixTimeline.h"
#include "mixeditor/MixLanes.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class AppState;

// The one way every view of the mix editor reads and edits the open mix. It
// keeps no copy of the mix: each operation finds it in the library again,
// edits the stored records in place and saves, and the library's change
// message refreshes the views. Beside that it holds the editor's own state,
// never saved: selection, shown lanes, zoom, the values of a drag under
// way, the state of mix playback and the one-level undo of auto order.
// Message thread only.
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

    // Plays the mix through the deck engine, as one of its extra sources.
    MixPlayer player;
    double startSeconds = 0;   // mix time of the player's first rendered sample
    double sampleRate = 44100; // the rate the player was last started at

    std::function<void()> onMixChanged; // a mix was made, or the browser shown or hidden
    std::function<void()> onChange;     // selection, zoom, expansion and playback changes

    // Playback state, which belongs to one mix: while playing, the player runs
    // for playingMixId; else playhead is where that mix stopped or was sought.
    juce::String playingMixId;
    double playhead = 0;
    bool playing = false;
    std::map<juce::String, int> stemsAtPlay; // tracks whose stems were ready at the last start, with their count
    double loopStart = 0, loopEnd = 0;
    bool looping = false;
    // A loop must be longer than this, or it would restart faster than the player fills up.
    static constexpr double shortestLoop = 0.25;

    // The one-level undo of auto order.
    std::vector<tunelark::MixEntry> orderBackup;
    double orderBackupBpm = 0;
    std::vector<juce::String> appliedOrder; // empty: nothing to undo

    // The zoom's limits in pixels per bar.
    static constexpr double minZoom = 0.4, maxZoom = 60.0;

    //==========================================================================
    // Playback

    // Plays the current mix from a time (0 when negative), stopping the decks
    // and pausing the preview. Nothing without a mix or entries.
    void play (double fromSeconds);
    // Stops where the mix is, so it resumes there.
    void stopPlayback();
    void togglePlay();
    // Moves the current mix's playhead, restarting there while it plays.
    void seek (double seconds);
    // The current mix's position: 0 for a mix that isn't the one played.
    double playheadSeconds();
    // Where each transition starts, with its outgoing entry's id.
    std::vector<std::pair<double, juce::String>> transitionTimes();
    // To the previous (direction < 0) or next transition, selecting it.
    void jumpTransition (int direction);
    // Plays from start and loops back there at end; refused (false) unless
    // end lies more than shortestLoop after start.
    bool playLoop (double start, double end);
    // The player's position while it runs.
    double playPosition() const { return player.position(); }
    // The screen's tick: follows the player, restarts the loop and notices the end.
    void followPlayback();
    // Restarts playback at the current position 250 ms after the last call.
    void refreshPlaybackSoon();
    // The device's rate: its own when it reports one, else the rate the
    // engine last prepared the player with, else 44100 without a device.
    double deviceRate();

    //==========================================================================
    // Auto order

    struct OrderProposal
    {
        std::vector<tunelark::MixEntry> entries;
        double masterBpm = 0;
    };
    // The current mix's entries in the order auto order proposes.
    OrderProposal autoOrderProposal();
    // Puts the mix's present entries into the order of these entries' ids,
    // keeping a backup for one undo. Nothing when the ids aren't exactly the
    // mix's own.
    void applyOrder (std::vector<tunelark::MixEntry> entries, double masterBpm);
    bool canUndoOrder();
    void undoOrder();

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

    // Saves the library and sends its change message; while the mix plays,
    // playback restarts with the edit 250 ms after the last commit.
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

    // When the refresh is due, by the high-resolution millisecond counter: a
    // restarted framework timer may fire early by what had already elapsed
    // on its thread, so the wait is measured here.
    double refreshDue = 0;

    JUCE_DECLARE_NON_COPYABLE (MixEditorController)
};

// Where the last clip of a timeline stops sounding, in mix bars; 0 without clips.
double lastSoundingBar (const tunelark::MixTimeline& timeline);
