#include "library/DataFolder.h"
#include "library/Library.h"

#include <algorithm>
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
        waveforms.erase (id);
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
    if (const auto found = waveforms.find (trackId); found != waveforms.end())
        return found->second;
    // A missing or damaged file is remembered as an empty waveform, so it is
    // looked for once, not on every repaint.
    return waveforms.emplace (trackId, std::make_shared<const Waveform> (readWaveformFile (waveformFile (trackId)))).first->second;
}

void Library::prefetchWaveforms (const juce::StringArray& trackIds)
{
    for (const auto& id : trackIds)
    {
        if (waveforms.count (id) > 0 || !waveformsComing.insert (id).second)
            continue;
        if (waveformPool == nullptr)
            waveformPool = std::make_unique<NamedThreadPool> ("Tunelark overviews", 1);
        waveformPool->addJob (
            [library = this, token = alive, id, changes = waveformChanges]
            {
                if (NamedThreadPool::currentJobShouldExit())
                    return;
                std::shared_ptr<const Waveform> read = std::make_shared<const Waveform> (readWaveformFile (waveformFile (id)));
                juce::MessageManager::callAsync (
                    [library, token, id, read, changes]
                    {
                        if (!token->load())
                            return;
                        library->waveformsComing.erase (id);
                        if (changes == library->waveformChanges)
                            library->waveforms.emplace (id, read);
                    });
            });
    }
}
} // namespace tunelark
