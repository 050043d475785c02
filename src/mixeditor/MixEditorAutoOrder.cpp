// The controller's auto order: the proposal, applying it and its one undo.

#include "mixeditor/MixEditorController.h"

#include "app/AppState.h"
#include "mix/AutoOrder.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
// Doubling, rounding and halving gives steps of 0.5: 127.3 becomes 254.6, then 255, then 127.5.
double roundToHalf (double bpm)
{
    return std::round (bpm * 2) / 2;
}

// The mix's present entries in the order of these ids; empty unless the ids
// are exactly the mix's own, each once.
std::vector<tunelark::MixEntry> presentEntriesInOrder (const tunelark::Mix& mix, const std::vector<juce::String>& ids)
{
    // Equal size, no repeated id and every id found together prove a pure reordering. For a mix of
    // a, b, c, the ids a, b, b pass the size test but fail at the second b.
    if (ids.size() != mix.entries.size())
        return {};
    std::set<juce::String> seen;
    std::vector<tunelark::MixEntry> out;
    out.reserve (ids.size());
    for (const auto& id : ids)
    {
        if (!seen.insert (id).second)
            return {};
        const auto found = std::find_if (mix.entries.begin(), mix.entries.end(), [&] (const tunelark::MixEntry& e) { return e.id == id; });
        if (found == mix.entries.end())
            return {};
        out.push_back (*found);
    }
    return out;
}
} // namespace

// Works on copies and leaves the mix alone until applyOrder. The present first entry is passed to
// autoOrder along with the candidates, and fewer than two entries come back as they are.
MixEditorController::OrderProposal MixEditorController::autoOrderProposal()
{
    const auto* mix = currentMix();
    if (mix == nullptr)
        return {};
    if (mix->entries.size() < 2)
        return { mix->entries, mix->masterBPM };

    std::vector<tunelark::AutoOrderItem> candidates;
    for (const auto& entry : mix->entries)
        if (const auto* track = library.findTrack (entry.track))
            candidates.push_back ({ entry.id.toStdString(), track->bpm, track->camelotKey(), track->energy });
    const auto ordered = tunelark::autoOrder (candidates, mix->entries.front().id.toStdString());

    OrderProposal proposal;
    for (const auto& item : ordered)
    {
        const auto id = juce::String (item.id);
        for (const auto& entry : mix->entries)
            if (entry.id == id)
            {
                proposal.entries.push_back (entry);
                break;
            }
    }
    // Entries whose track isn't in the library couldn't be candidates. They go to the end in their
    // old order, because applyOrder rejects a proposal that lacks any entry.
    for (const auto& entry : mix->entries)
        if (library.findTrack (entry.track) == nullptr)
            proposal.entries.push_back (entry);

    proposal.masterBpm = mix->masterBPM;
    // The master tempo follows the new first track, or stays as it was if that track is missing or
    // has no tempo.
    if (!proposal.entries.empty())
        if (const auto* first = library.findTrack (proposal.entries.front().track); first != nullptr && first->bpm.has_value())
            proposal.masterBpm = roundToHalf (*first->bpm);
    return proposal;
}

void MixEditorController::applyOrder (std::vector<tunelark::MixEntry> entries, double masterBpm)
{
    auto* mix = currentMix();
    if (mix == nullptr)
        return;

    // The proposal's entries are copies from when it was made: only their
    // order is taken, so edits made since stay and a removed entry can't return.
    std::vector<juce::String> ids;
    ids.reserve (entries.size());
    for (const auto& e : entries)
        ids.push_back (e.id);
    auto reordered = presentEntriesInOrder (*mix, ids);
    if (reordered.empty())
        return;

    // Order and tempo are saved before being overwritten; undoOrder needs both.
    orderBackup = mix->entries;
    orderBackupBpm = mix->masterBPM;
    mix->entries = std::move (reordered);
    mix->masterBPM = masterBpm;
    appliedOrder = std::move (ids);
    commit();
}

// Undo holds only while the open mix has exactly the applied ids in the applied order. Adding,
// removing or moving an entry ends it.
bool MixEditorController::canUndoOrder()
{
    const auto* mix = currentMix();
    if (mix == nullptr || appliedOrder.empty() || appliedOrder.size() != mix->entries.size())
        return false;
    for (size_t i = 0; i < appliedOrder.size(); ++i)
        if (mix->entries[i].id != appliedOrder[i])
            return false;
    return true;
}

void MixEditorController::undoOrder()
{
    if (!canUndoOrder())
        return;
    auto* mix = currentMix();
    std::vector<tunelark::MixEntry> restored;
    // The backup supplies only the order. The entries themselves are the present ones, so edits
    // made since applying survive the undo.
    for (const auto& backed : orderBackup)
        for (const auto& entry : mix->entries)
            if (entry.id == backed.id)
            {
                restored.push_back (entry);
                break;
            }
    if (restored.size() != mix->entries.size())
        return;
    mix->entries = std::move (restored);
    mix->masterBPM = orderBackupBpm;
    // An empty list makes canUndoOrder false, so the undo works once.
    appliedOrder.clear();
    commit();
}
