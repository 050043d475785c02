/*
 * Holds the mix editor's operations on the open mix: it finds entries by id, changes them in place
 * in the library and builds the timeline the view draws. Changes to the mix end in commit, which
 * saves, notifies and refreshes running playback; splitEntry leaves that to its caller so that
 * playTwice can combine several steps into one save. Selection and zoom are view state and go
 * through onChange instead. Inserting into a mix's entries invalidates references and indices, so
 * they are looked up again by id afterwards.
 */
#include "mixeditor/MixEditorController.h"

#include "app/AppState.h"
#include "library/SectionDetection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Splits whose bar lies this close to a cue would leave a piece too short to hear.
constexpr double splitMargin = 0.5;
} // namespace

MixEditorController::MixEditorController (AppState& state) : app (state), library (state.library), player (state.engine) {}

MixEditorController::~MixEditorController()
{
    stopTimer();
}

// An unknown or outdated id falls back to the first mix, so null means the library has no mixes at
// all.
tunelark::Mix* MixEditorController::findMix (const juce::String& mixId)
{
    if (auto* mix = library.findMix (mixId))
        return mix;
    return library.mixes.empty() ? nullptr : &library.mixes.front();
}

tunelark::Mix* MixEditorController::currentMix()
{
    return findMix (app.openMixId);
}

int MixEditorController::entryIndex (const juce::String& mixId, const juce::String& entryId)
{
    if (const auto* mix = findMix (mixId))
        for (size_t i = 0; i < mix->entries.size(); ++i)
            if (mix->entries[i].id == entryId)
                return (int) i;
    return -1;
}

// A missing entry or track counts as 0 stems and gets the four-stem set; only a count of 6 or more
// gives six.
std::vector<tunelark::StemKind> MixEditorController::stemsOfEntry (const juce::String& mixId, const juce::String& entryId)
{
    int count = 0;
    if (const auto index = entryIndex (mixId, entryId); index >= 0)
        if (const auto* track = library.findTrack (findMix (mixId)->entries[(size_t) index].track))
            count = track->stemCount;
    return tunelark::stemKindsFor (count >= 6 ? 6 : 4);
}

tunelark::MixTimeline MixEditorController::buildTimeline()
{
    const auto* mix = currentMix();
    if (mix == nullptr)
        return tunelark::MixTimeline::build ({}, 124.0, false);

    tunelark::MixTimeline timeline;
    if (!offsetDrag.has_value() && !barsDrag.has_value())
    {
        library.buildTimeline (timeline, *mix);
        return timeline;
    }

    // During a drag the dragged values go into a copy, so the view shows the result while the
    // stored mix stays unchanged.
    auto preview = *mix;
    for (auto& entry : preview.entries)
    {
        if (offsetDrag.has_value() && entry.id == offsetDrag->entryId)
            entry.offsetBars = offsetDrag->offsetBars;
        if (barsDrag.has_value() && entry.id == barsDrag->entryId)
            entry.transition.bars = barsDrag->bars;
    }
    library.buildTimeline (timeline, preview);
    return timeline;
}

void MixEditorController::selectEntry (const juce::String& entryId)
{
    selectedEntry = entryId;
    selectedTransition = {};
    if (onChange)
        onChange();
}

void MixEditorController::commit()
{
    library.saveAndNotify();
    if (playing)
        refreshPlaybackSoon();
}

void MixEditorController::addTracks (const juce::StringArray& trackIds)
{
    if (library.mixes.empty())
        newMix();
    // Fetched after newMix, which sets the open mix's id.
    auto* mix = currentMix();
    if (mix == nullptr)
        return;

    for (const auto& id : trackIds)
        if (library.findTrack (id) != nullptr)
            library.appendEntry (*mix, id);

    // The first track of a mix sets its tempo, rounded to the nearest half: 127.7 becomes 127.5.
    // Later additions leave it alone.
    if (mix->entries.size() == 1)
        if (const auto* first = library.findTrack (mix->entries.front().track); first != nullptr && first->bpm.has_value())
            mix->masterBPM = std::round (*first->bpm * 2) / 2;
    commit();
}

void MixEditorController::newMix()
{
    const auto mix = library.createMix ("Mix " + juce::String ((int) library.mixes.size() + 1), {});
    app.openMixId = mix.id;
    selectedTransition = {};
    selectedEntry = {};
    expandedEntries.clear();
    if (onMixChanged)
        onMixChanged();
}

// Returns the id of the second piece, or an empty string if nothing was split.
juce::String MixEditorController::splitEntry (const juce::String& entryId, double bar)
{
    auto* mix = currentMix();
    const auto index = mix != nullptr ? entryIndex (mix->id, entryId) : -1;
    if (index < 0)
        return {};

    auto& entry = mix->entries[(size_t) index];
    // With cues at 8 and 24, the bar must lie strictly between 8.5 and 23.5. A side without a cue
    // gets a bound too far out to matter.
    const auto lower = entry.cueIn.has_value() ? *entry.cueIn + splitMargin : -999999999.5;
    const auto upper = entry.cueOut.has_value() ? *entry.cueOut - splitMargin : 999999999.5;
    if (!(lower < bar && bar < upper))
        return {};

    // Copied before the first piece's cueOut changes, so the second piece keeps the original end.
    auto second = entry;
    second.id = tunelark::newRecordId();
    second.cueIn = bar;
    second.joined = true;
    second.offsetBars = 0;
    entry.cueOut = bar;

    // Taken before the move below, which may empty second.id.
    const auto id = second.id;
    mix->entries.insert (mix->entries.begin() + index + 1, std::move (second));
    return id;
}

// Cuts out the piece and inserts a copy behind it. For an entry from 0 to 32, bar 8 and length 4
// give 0-8, 8-12, 8-12 and 12-32.
void MixEditorController::playTwice (const juce::String& entryId, double bar, int length)
{
    auto* mix = currentMix();
    if (mix == nullptr || entryIndex (mix->id, entryId) < 0)
        return;

    auto piece = entryId;
    const auto cueIn = mix->entries[(size_t) entryIndex (mix->id, entryId)].cueIn;
    // A bar at or near the entry's cueIn needs no first cut, as the piece already starts there.
    if (!cueIn.has_value() || bar > *cueIn + splitMargin)
        if (const auto second = splitEntry (entryId, bar); second.isNotEmpty())
            piece = second;
    splitEntry (piece, bar + length);

    // The splits may have inserted entries, so the position is looked up again.
    const auto index = entryIndex (mix->id, piece);
    auto again = mix->entries[(size_t) index];
    again.id = tunelark::newRecordId();
    again.cueIn = bar;
    again.cueOut = bar + length;
    again.joined = true;
    again.offsetBars = 0;
    mix->entries.insert (mix->entries.begin() + index + 1, std::move (again));
    commit();
}

bool MixEditorController::alignDrop (const juce::String& entryId)
{
    auto* mix = currentMix();
    const auto index = mix != nullptr ? entryIndex (mix->id, entryId) : -1;
    if (index < 1)
        return false;

    auto& entry = mix->entries[(size_t) index];
    const auto* track = library.findTrack (entry.track);
    const auto grid = track != nullptr ? track->beatGrid() : std::nullopt;
    if (!grid.has_value())
        return false;

    const auto sections = tunelark::detectSections (library.waveform (track->id), *grid);
    const auto drop = std::find_if (sections.begin(), sections.end(),
                                    [] (const tunelark::DetectedSection& s) { return s.kind == tunelark::SectionKind::drop; });
    if (drop == sections.end())
        return false;

    // The grid's own rule, anchors included, so the bar is the one the user sees.
    const auto dropBar = std::round (grid->beatAt (drop->seconds) / 4);
    const auto incoming = mix->entries[(size_t) index - 1].transition.bars;
    // The cue goes one transition length before the drop, so both end together. A drop at beat 128
    // is bar 32; with a 16-bar transition the cue is bar 16. A drop earlier than the transition's
    // length clamps to 0.
    entry.cueIn = std::max (0.0, dropBar - incoming);
    entry.offsetBars = 0;
    entry.joined = false;
    commit();
    return true;
}

void MixEditorController::zoomToFit()
{
    const auto timeline = buildTimeline();
    if (timeline.clips.empty())
        return;

    // Measured from the timeline's first bar, which lies before bar 0 when a clip was moved earlier.
    const auto span = lastSoundingBar (timeline) - timeline.originBar;
    // Also catches NaN, and keeps the division below from dividing by zero.
    if (!(span > 0))
        return;
    // Leaves 24 pixels free: a width of 1224 and a span of 60 bars give 20 pixels per bar, before
    // the zoom limits apply.
    pixelsPerBar = std::clamp ((viewWidth - 24) / span, minZoom, maxZoom);
    if (onChange)
        onChange();
}

double lastSoundingBar (const tunelark::MixTimeline& timeline)
{
    if (timeline.clips.empty())
        return 0.0;
    // Starts at minus infinity because every clip may end before bar 0.
    auto last = -std::numeric_limits<double>::infinity();
    for (const auto& clip : timeline.clips)
        last = std::max (last, std::min (clip.startBar + clip.lengthBars, clip.joinedNext ? clip.toBar + 0.125 : clip.toBar));
    return last;
}
