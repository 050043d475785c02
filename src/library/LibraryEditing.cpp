#include "library/DataFolder.h"
#include "library/Library.h"
#include "ui/DelayedCalls.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <set>

namespace tunelark
{
void Library::removeTracks (const juce::StringArray& trackIds)
{
    const std::set<juce::String> removed (trackIds.begin(), trackIds.end());
    const auto isRemoved = [&removed] (const juce::String& id) { return removed.count (id) > 0; };

    tracks.erase (std::remove_if (tracks.begin(), tracks.end(), [&] (const Track& t) { return isRemoved (t.id); }), tracks.end());
    for (auto& mix : mixes)
        mix.entries.erase (std::remove_if (mix.entries.begin(), mix.entries.end(), [&] (const MixEntry& e) { return isRemoved (e.track); }),
                           mix.entries.end());

    for (const auto& id : trackIds)
    {
        if (const auto kept = waveforms.find (id); kept != waveforms.end())
        {
            const auto bytes = bytesOfWaveform (*kept->second);
            waveforms.erase (kept);
            countWaveforms (-(std::ptrdiff_t) bytes, -1);
        }
        waveformUses.erase (id);
        ++waveformChanges;
        waveformFile (id).deleteFile();
        // Both kinds go, should a picture of each have been left beside the other.
        for (int kind = 0; kind < 2; ++kind)
        {
            const auto artwork = findArtworkFile (id);
            if (artwork == juce::File() || !artwork.deleteFile())
                break;
        }
    }

    if (onTracksRemoved)
        onTracksRemoved (trackIds);
    saveAndNotify();
}

void Library::reanalyse (const juce::String& trackId, bool replaceImportedKey)
{
    auto* track = findTrack (trackId);
    if (track == nullptr)
        return;
    if (replaceImportedKey)
        track->importedKey = false;
    track->analysis = AnalysisState::pending;
    startAnalysis (trackId);
    saveAndNotify();
}

const Waveform& Library::waveform (const juce::String& trackId) { return *sharedWaveform (trackId); }

std::shared_ptr<const Waveform> Library::loadedWaveform (const juce::String& trackId) const
{
    const auto found = waveforms.find (trackId);
    return found != waveforms.end() ? found->second : nullptr;
}

const std::shared_ptr<const Waveform>& Library::sharedWaveform (const juce::String& trackId)
{
    usedWaveform (trackId);
    if (const auto found = waveforms.find (trackId); found != waveforms.end())
        return found->second;
    // A missing or damaged file is remembered as an empty waveform, so it is
    // looked for once, not on every repaint.
    const auto& read = waveforms.emplace (trackId, std::make_shared<const Waveform> (readWaveformFile (waveformFile (trackId)))).first->second;
    countWaveforms ((std::ptrdiff_t) bytesOfWaveform (*read), 1);
    return read;
}

namespace
{
// Overviews read ahead whose landings still wait in the message loop. A loop
// too busy to take them (paging faster than it paints) would hold every one
// read meanwhile, well past the cache's budget; past this many the reads
// ahead are skipped, and a view asks again for what it still shows.
std::atomic<int> landingsWaiting{ 0 };
constexpr int mostLandingsWaiting = 128;
constexpr int trimDelayMs = 50;

} // namespace

// What an overview takes: its three bands and the cache's own bookkeeping.
size_t Library::bytesOfWaveform (const Waveform& w) { return 3 * w.low.capacity() * sizeof (float) + 256; }

size_t Library::waveformBytes() const
{
    size_t total = 0;
    for (const auto& entry : waveforms)
        total += bytesOfWaveform (*entry.second);
    return total;
}

void Library::countWaveforms (std::ptrdiff_t bytes, std::ptrdiff_t entries)
{
    if ((std::ptrdiff_t) countedWaveforms + entries != (std::ptrdiff_t) waveforms.size())
    {
        countedWaveforms = std::numeric_limits<size_t>::max();
        return;
    }
    countedWaveformBytes = (size_t) ((std::ptrdiff_t) countedWaveformBytes + bytes);
    countedWaveforms = waveforms.size();
}

size_t Library::waveformBytesCounted()
{
    if (countedWaveforms != waveforms.size())
    {
        countedWaveformBytes = waveformBytes();
        countedWaveforms = waveforms.size();
    }
    return countedWaveformBytes;
}

void Library::usedWaveform (const juce::String& trackId)
{
    waveformUses[trackId] = ++waveformAsks;
    if (waveformTrimDue || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    waveformTrimDue = true;
    // A little later rather than at once: paging uses a screen of overviews
    // at every press, and the cache is measured over every one it holds.
    tunelark::callAfterDelay (trimDelayMs,
                                 [library = this, token = alive]
                                 {
                                     if (token->load())
                                         library->trimWaveforms();
                                 });
}

void Library::trimWaveforms()
{
    waveformTrimDue = false;
    const auto total = waveformBytesCounted();
    if (total <= waveformBudget)
    {
        // Uses of overviews that are no longer loaded are forgotten once
        // they outnumber the loaded ones, so the count stays with the cache.
        if (waveformUses.size() > 2 * waveforms.size() + 64)
            for (auto it = waveformUses.begin(); it != waveformUses.end();)
                it = waveforms.count (it->first) > 0 ? std::next (it) : waveformUses.erase (it);
        return;
    }

    // The oldest go until a quarter of the budget is free again, so paging
    // down a long list trims now and then rather than at every row.
    using Entry = decltype (waveforms)::iterator;
    std::vector<std::pair<juce::uint64, Entry>> byAge;
    byAge.reserve (waveforms.size());
    for (auto entry = waveforms.begin(); entry != waveforms.end(); ++entry)
    {
        const auto use = waveformUses.find (entry->first);
        byAge.emplace_back (use != waveformUses.end() ? use->second : 0, entry);
    }
    std::sort (byAge.begin(), byAge.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    const auto goal = waveformBudget / 4 * 3;
    auto left = total;
    std::vector<std::shared_ptr<const Waveform>> going;
    // Erasing one entry leaves the others' iterators valid.
    for (const auto& [use, entry] : byAge)
    {
        if (left <= goal)
            break;
        const auto bytes = bytesOfWaveform (*entry->second);
        left -= bytes;
        going.push_back (std::move (entry->second));
        waveformUses.erase (entry->first);
        waveforms.erase (entry);
        countWaveforms (-(std::ptrdiff_t) bytes, -1);
    }
    if (going.empty())
        return;
    // Their memory is given back on the overviews' thread, which took it:
    // freeing a few dozen overviews here cost the message thread more than
    // the trim itself.
    if (waveformPool != nullptr)
        waveformPool->addJob ([going = std::move (going)] {});
    waveformsLetGo.sendChangeMessage();
}

void Library::prefetchWaveforms (const juce::StringArray& trackIds)
{
    std::vector<juce::String> wanted;
    for (const auto& id : trackIds)
    {
        if (waveforms.count (id) > 0)
        {
            usedWaveform (id);
            continue;
        }
        if (waveformsComing.insert (id).second)
            wanted.push_back (id);
    }
    if (wanted.empty())
        return;
    if (waveformPool == nullptr)
        waveformPool = std::make_unique<NamedThreadPool> ("Tunelark overviews", 1);
    // One job reads what one ask wants, in its order, and lands a few at a
    // time: paging asks for a screen's worth at each press, and a landing
    // each would wake the message loop that many times, while one for all
    // would hold back the rows painted ahead until the last was read.
    waveformPool->addJob (
        [library = this, token = alive, ids = std::move (wanted), changes = waveformChanges]
        {
            constexpr size_t readsPerLanding = 4;
            for (size_t first = 0; first < ids.size(); first += readsPerLanding)
            {
                const auto end = std::min (ids.size(), first + readsPerLanding);
                std::vector<juce::String> chunk (ids.begin() + (std::ptrdiff_t) first, ids.begin() + (std::ptrdiff_t) end);
                std::vector<std::shared_ptr<const Waveform>> reads (chunk.size());
                int counted = 0;
                for (size_t i = 0; i < chunk.size(); ++i)
                {
                    // Past the cap, or asked to end, the rest land unread and are asked for again.
                    if (NamedThreadPool::currentJobShouldExit() || landingsWaiting.load() + counted >= mostLandingsWaiting)
                        break;
                    reads[i] = std::make_shared<const Waveform> (readWaveformFile (waveformFile (chunk[i])));
                    ++counted;
                }
                // Counted until the landing has run, or was dropped with the message loop.
                landingsWaiting += counted;
                std::shared_ptr<void> waiting (nullptr, [counted] (void*) { landingsWaiting -= counted; });
                juce::MessageManager::callAsync (
                    [library, token, chunk = std::move (chunk), reads = std::move (reads), changes, waiting]
                    {
                        if (!token->load())
                            return;
                        bool dropped = false;
                        for (size_t i = 0; i < chunk.size(); ++i)
                        {
                            const auto& id = chunk[i];
                            library->waveformsComing.erase (id);
                            const auto& read = reads[i];
                            if (read == nullptr || changes != library->waveformChanges)
                                dropped = true;
                            else if (library->waveforms.emplace (id, read).second)
                            {
                                library->countWaveforms ((std::ptrdiff_t) bytesOfWaveform (*read), 1);
                                library->usedWaveform (id);
                            }
                        }
                        library->waveformsLanded.sendSynchronousChangeMessage();
                        if (dropped)
                            library->waveformsLetGo.sendChangeMessage();
                    });
            }
        });
}
} // namespace tunelark
