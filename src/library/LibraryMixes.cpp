/*
 * Fills stored mixes with tracks from the library and turns a mix into a timeline. createMix puts
 * its ids through orderTracksForMix, while addToMix keeps the order given; both add entries with
 * appendEntry and call saveAndNotify once after the last one. buildTimeline leaves the stored mix
 * alone and resolves each entry's track id afresh.
 */
#include "library/Library.h"
#include "mix/AutoOrder.h"

#include <cmath>

namespace tunelark
{
namespace
{
    // A mix's tempo from its first track: the nearest half BPM, halves away from zero.
    double roundedToHalf (double bpm)
    {
        // 127.25 doubles to 254.5, rounds to 255 and gives 127.5; 123.74 gives 247 and so 123.5.
        return std::round (bpm * 2) / 2;
    }
} // namespace

// Doesn't save: the caller does that after its last entry. The callback runs once the entry is in
// the mix.
void Library::appendEntry (Mix& mix, const juce::String& trackId)
{
    MixEntry entry; // a bass swap over the preset's 16 bars, tempo ramping
    entry.id = newRecordId();
    entry.track = trackId;
    mix.entries.push_back (std::move (entry));
    if (onTrackAddedToMix)
        onTrackAddedToMix (trackId);
}

void Library::addToMix (const juce::String& mixId, const juce::StringArray& trackIds)
{
    auto* mix = findMix (mixId);
    if (mix == nullptr)
        return;

    // Read before the loop, since only a mix that starts empty takes its tempo from a track;
    // adding to a filled one leaves masterBPM alone.
    const auto wasEmpty = mix->entries.empty();
    for (const auto& id : trackIds)
        if (findTrack (id) != nullptr)
            appendEntry (*mix, id);

    // Looks at the first entry made, not trackIds[0], which may have been skipped as unknown.
    if (wasEmpty && !mix->entries.empty())
        if (const auto* first = findTrack (mix->entries.front().track); first != nullptr && first->bpm.has_value())
            mix->masterBPM = roundedToHalf (*first->bpm);
    saveAndNotify();
}

Mix Library::createMix (const juce::String& name, const juce::StringArray& trackIds)
{
    Mix mix;
    mix.id = newRecordId();
    mix.name = name;
    mix.masterBPM = 124;
    mix.followTempo = false;
    mix.createdAt = juce::Time::getCurrentTime();

    const auto ordered = trackIds.size() < 2 ? trackIds : orderTracksForMix (trackIds);
    // Without a first track, or without its BPM, the 124 above stands. This has to come before mix
    // is moved from.
    if (!ordered.isEmpty())
        if (const auto* first = findTrack (ordered[0]); first != nullptr && first->bpm.has_value())
            mix.masterBPM = roundedToHalf (*first->bpm);

    mixes.push_back (std::move (mix));
    // An index still finds the mix if mixes grows while onTrackAddedToMix runs; a reference might
    // not.
    const auto stored = mixes.size() - 1;
    for (const auto& id : ordered)
        appendEntry (mixes[stored], id);

    saveAndNotify();
    return mixes[stored];
}

// Stores the mix as handed in, with no new id, tempo or onTrackAddedToMix call. The result refers
// into mixes, so don't hold it across later additions.
Mix& Library::addMix (Mix mix)
{
    mixes.push_back (std::move (mix));
    changeGathered();
    return mixes.back();
}

// Ids that aren't in the library are left out, so the result can be shorter than trackIds; a
// repeated id gives an item each time.
juce::StringArray Library::orderTracksForMix (const juce::StringArray& trackIds, const std::optional<juce::String>& firstId) const
{
    indexEveryId();
    std::vector<AutoOrderItem> items;
    items.reserve ((size_t) trackIds.size());
    for (const auto& id : trackIds)
        if (const auto* track = firstIndexedTrack (id))
            items.push_back ({ id.toStdString(), track->bpm, track->camelotKey(), track->energy });

    std::optional<std::string> first;
    if (firstId.has_value())
        first = firstId->toStdString();

    juce::StringArray ordered;
    for (const auto& item : autoOrder (std::move (items), first))
        ordered.add (juce::String::fromUTF8 (item.id.c_str(), (int) item.id.size()));
    return ordered;
}

void Library::buildTimeline (MixTimeline& out, const Mix& mix) const
{
    indexEveryId();
    std::vector<MixTimeline::Item> items;
    items.reserve (mix.entries.size());
    for (size_t i = 0; i < mix.entries.size(); ++i)
    {
        const auto& entry = mix.entries[i];
        const auto* track = firstIndexedTrack (entry.track);
        if (track == nullptr)
            continue; // the transition before it then leads into the next item

        MixTimeline::Item item;
        item.entryId = entry.id.toStdString();
        item.duration = track->duration;
        item.bpm = track->bpm;
        item.firstBeat = track->firstBeat;
        // Whether the entry is the last is told by its place in the mix, not by the items made.
        if (i + 1 < mix.entries.size())
            item.transition = entry.transition;
        item.offsetBars = entry.offsetBars;
        item.stemGains = entry.stemGains;
        item.stemAutomation = entry.stemAutomation;
        item.automation = entry.automation;
        item.cueIn = entry.cueIn;
        item.cueOut = entry.cueOut;
        item.joined = i > 0 && entry.joined;
        items.push_back (std::move (item));
    }
    out = MixTimeline::build (std::move (items), mix.masterBPM, mix.followTempo);
}
} // namespace tunelark
