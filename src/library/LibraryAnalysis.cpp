#include "library/AutoHotCues.h"
#include "library/DataFolder.h"
#include "library/KeyDetection.h"
#include "library/Library.h"
#include "ui/DelayedCalls.h"

#include <cmath>
#include <cstdio>

#include <juce_gui_basics/juce_gui_basics.h>

namespace tunelark
{
void Library::startAnalysis (const juce::String& trackId)
{
    if (auto* track = findTrack (trackId))
        startAnalysisOf (*track);
}

bool Library::applyFileCheck (Track& track, AnalysedFile found)
{
    const auto missing = found == AnalysedFile::missing;
    auto changed = track.fileMissing != missing;
    track.fileMissing = missing;
    if (found == AnalysedFile::changed && track.analysis == AnalysisState::done)
    {
        std::printf ("[library] \"%s\" (%s) changed since it was analysed; analysing it again\n", track.title.toRawUTF8(),
                     track.path.toRawUTF8());
        std::fflush (stdout);
        track.analysis = AnalysisState::pending;
        startAnalysisOf (track);
        changed = true;
    }
    return changed;
}

bool Library::checkFile (const juce::String& trackId)
{
    auto* track = findTrack (trackId);
    if (track == nullptr)
        return false;
    const auto found = checkAnalysedFile (*track);
    if (applyFileCheck (*track, found))
        saveAndNotify();
    return found != AnalysedFile::missing;
}

void Library::checkFiles()
{
    struct Look
    {
        juce::String id, path;
        std::optional<juce::int64> size, modified;
        AnalysedFile found = AnalysedFile::unknown;
    };
    auto looks = std::make_shared<std::vector<Look>>();
    looks->reserve (tracks.size());
    for (const auto& t : tracks)
        looks->push_back ({ t.id, t.path, t.fileSize, t.fileModified });
    if (looks->empty())
        return;
    if (fileChecker == nullptr)
        fileChecker = std::make_unique<NamedThreadPool> ("Tunelark file check", 1);
    fileChecker->addJob (
        [library = this, token = alive, looks]
        {
            for (auto& look : *looks)
            {
                if (NamedThreadPool::currentJobShouldExit())
                    return;
                Track t;
                t.path = look.path;
                t.fileSize = look.size;
                t.fileModified = look.modified;
                look.found = checkAnalysedFile (t);
            }
            juce::MessageManager::callAsync (
                [library, token, looks]
                {
                    if (!token->load())
                        return;
                    auto changed = false;
                    for (const auto& look : *looks)
                        // A track edited meanwhile (another path, a newer analysis) is left for its next look.
                        if (auto* track = library->findTrack (look.id); track != nullptr && track->path == look.path &&
                                                                        track->fileSize == look.size &&
                                                                        track->fileModified == look.modified)
                            changed = library->applyFileCheck (*track, look.found) || changed;
                    if (changed)
                        library->saveAndNotify();
                });
        });
}

void Library::startAnalysisOf (Track& track)
{
    const auto trackId = track.id;
    track.analysis = AnalysisState::analysing;
    track.analysisProblem.clear();
    if (journal == nullptr)
        journal = std::make_shared<AnalysisJournal> (appDataFolder());
    ++analysesRunning;

    auto& newest = analysisGenerations[trackId];
    if (newest == nullptr)
        newest = std::make_shared<std::atomic<int>> (0);
    const int generation = ++*newest;

    // The job works on its own copies and hands everything back in one
    // message; it never touches the library itself.
    analysisPool->addJob (
        [library = this, id = trackId, audio = juce::File (track.path), waveform = waveformFile (trackId), token = alive, newest,
         generation, journal = journal]
        {
            // Asked between the steps and inside the long loops, so that
            // quitting never has to outwait or kill a job, and a job that a
            // newer analysis of its track replaced ends early.
            const auto superseded = [newest, generation] { return newest->load() != generation; };
            const StopCheck shouldStop = [superseded] { return NamedThreadPool::currentJobShouldExit() || superseded(); };
            // Named on disk while its file is read: a reader that ends the
            // program leaves the name behind for the next start.
            journal->begin (id);
            auto result = analyseTrack (id, audio, waveform, shouldStop);
            journal->end (id);
            if (!result)
            {
                // Replaced: only the count of running analyses needs the news.
                if (superseded())
                    juce::MessageManager::callAsync (
                        [library, token]
                        {
                            if (token->load())
                                library->analysesRunning = std::max (0, library->analysesRunning - 1);
                        });
                return; // otherwise stopped: the library is going
            }
            result->library = library;
            result->alive = token;
            result->generation = generation;
            auto message = std::make_shared<AnalysisResult> (std::move (*result));
            // Without a message loop any more the result is dropped.
            juce::MessageManager::callAsync (
                [message]
                {
                    if (message->alive != nullptr && message->alive->load())
                        message->library->applyAnalysis (*message);
                });
        });
}

void Library::applyAnalysis (const AnalysisResult& result)
{
    if (result.alive == nullptr || !result.alive->load())
        return;
    analysesRunning = std::max (0, analysesRunning - 1);

    // Only the newest analysis of a track counts (results made by hand, with
    // no generation, always do).
    if (result.generation != 0)
        if (const auto newest = analysisGenerations.find (result.trackId);
            newest != analysisGenerations.end() && newest->second->load() != result.generation)
            return;

    auto* track = findTrack (result.trackId);
    if (track == nullptr)
        return;

    const auto& tags = result.tags;
    if (tags.title.isNotEmpty())
        track->title = tags.title;
    if (tags.artist.isNotEmpty() && (track->artist.isEmpty() || track->artist == "Unknown artist"))
        track->artist = tags.artist;
    const auto fillEmpty = [] (juce::String& field, const juce::String& value)
    {
        if (field.isEmpty())
            field = value;
    };
    fillEmpty (track->album, tags.album);
    fillEmpty (track->albumArtist, tags.albumArtist);
    fillEmpty (track->label, tags.label);
    fillEmpty (track->isrc, tags.isrc);
    fillEmpty (track->genre, tags.genre);
    fillEmpty (track->composer, tags.composer);
    fillEmpty (track->comment, tags.comment);
    if (track->year == 0)
        track->year = tags.year;

    if (!result.analysis)
    {
        track->fileSize.reset();
        track->fileModified.reset();
        track->analysisProblem = result.problem;
        track->fileMissing = !juce::File (track->path).existsAsFile();
        track->analysis = AnalysisState::failed;
        changeGathered();
        return;
    }

    const auto& analysis = *result.analysis;
    const auto& grid = analysis.grid;
    track->duration = analysis.duration;
    if (!track->importedGrid)
    {
        track->bpm = grid ? std::optional<double> (grid->bpm) : std::nullopt;
        track->firstBeat = grid ? grid->firstBeat : 0.0;
        track->gridAnchors = result.anchors;
    }
    track->detectedFirstBeat = grid ? std::optional<double> (grid->firstBeat) : std::nullopt;
    track->detectedAnchors = result.anchors;

    const auto noHotCues = std::none_of (track->hotCues.begin(), track->hotCues.end(), [] (const auto& cue) { return cue.has_value(); });
    if (noHotCues && autoHotCues.load() && !track->importedGrid && !result.sections.empty())
        for (size_t i = 0; i < std::min<size_t> (4, result.sections.size()); ++i)
        {
            track->hotCues[i] = result.sections[i].seconds;
            track->hotCueNames[i] = result.sections[i].label;
        }

    // A key curated elsewhere (a DJ library's import) outranks the detector's guess.
    if (!track->importedKey || track->key.isEmpty())
    {
        track->key = analysis.key ? camelotCode (*analysis.key) : juce::String();
        track->importedKey = false;
    }
    track->energy = analysis.energy;
    {
        auto& kept = waveforms[track->id];
        const bool added = kept == nullptr;
        const auto before = added ? 0 : bytesOfWaveform (*kept);
        kept = std::make_shared<const Waveform> (analysis.waveform);
        countWaveforms ((std::ptrdiff_t) bytesOfWaveform (*kept) - (std::ptrdiff_t) before, added ? 1 : 0);
    }
    ++waveformChanges;
    // Counted as asked for now; the cache's size is looked at when the
    // gathered change goes out.
    waveformUses[track->id] = ++waveformAsks;
    overviewsArrived = true;
    track->fileMissing = false;
    track->fileSize = result.file ? std::optional<juce::int64> (result.file->size) : std::nullopt;
    track->fileModified = result.file ? std::optional<juce::int64> (result.file->modified) : std::nullopt;
    track->analysis = AnalysisState::done;
    changeGathered();
}

void Library::changeGathered()
{
    resultsUnsaved = true;
    if (resultsGathering)
        return;
    resultsGathering = true;
    tellGatheredWhenDue();
}

void Library::tellGatheredWhenDue()
{
    const auto wait = juce::jmax (1.0, resultsDue - juce::Time::getMillisecondCounterHiRes());
    tunelark::callAfterDelay ((int) std::ceil (wait),
                                 [library = this, token = alive]
                                 {
                                     if (token->load())
                                         library->tellGatheredResults();
                                 });
}

void Library::holdOffGathered (double busyMs)
{
    // Each turn a change sets off keeps the next change away six times as
    // long, so all of them together keep to a seventh of the message thread
    // however large the library (the screens' later work for a change, such
    // as rows painted as their overviews land, isn't seen here, hence the
    // margin); never more than 5 s after the change.
    resultsDue = juce::jmin (resultsDue + 6.0 * busyMs, resultsToldAt + 5000.0);
}

void Library::tellGatheredResults()
{
    // The turns the last change set off may have put the next one off since
    // this was set to go.
    if (resultsDue - juce::Time::getMillisecondCounterHiRes() >= 1.0)
    {
        tellGatheredWhenDue();
        return;
    }
    resultsGathering = false;
    // Kept while batches keep coming: each would look through every track again.
    if (!importing() && !batchSinceTold)
        forgetKnownPaths();
    batchSinceTold = false;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Overviews that came with the results are looked at once here, not at
    // every result.
    if (overviewsArrived)
    {
        overviewsArrived = false;
        trimWaveforms();
    }

    sendSynchronousChangeMessage();
    resultsToldAt = juce::Time::getMillisecondCounterHiRes();
    resultsDue = resultsToldAt;
    holdOffGathered (resultsToldAt - start);

    // The copy of the records for the saving thread, and the repaint of what
    // the screens changed, each get a turn of their own right after, so that
    // they don't add up to one long one; both count towards the wait.
    if (resultsUnsaved)
        juce::MessageManager::callAsync (
            [library = this, token = alive]
            {
                if (!token->load() || !library->resultsUnsaved)
                    return;
                const auto begin = juce::Time::getMillisecondCounterHiRes();
                library->resultsUnsaved = false;
                library->saveInBackground();
                library->holdOffGathered (juce::Time::getMillisecondCounterHiRes() - begin);
            });
    juce::MessageManager::callAsync (
        [library = this, token = alive]
        {
            if (!token->load())
                return;
            const auto begin = juce::Time::getMillisecondCounterHiRes();
            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                juce::ComponentPeer::getPeer (i)->performAnyPendingRepaintsNow();
            library->holdOffGathered (juce::Time::getMillisecondCounterHiRes() - begin);
        });
}
} // namespace tunelark
