/*
 * Keeps a queue of tracks to split and works through it on one low-priority thread, one track at a
 * time. split and cancel change the queue under `lock`; run makes the front entry the current one
 * and hands it to process, whose results return to the message thread as closures sent through
 * post. Whether a track has stems is decided by its folder on disk, so its state is read back from
 * there at start and after a cancel. A removed track loses its stems at once, or, while it is
 * being split, once process has returned.
 */
#include "stems/StemService.h"

#include "app/Env.h"
#include "app/StartupSwitches.h"
#include "library/DataFolder.h"
#include "stems/StemFilesLookup.h"
#include "stems/StemFolders.h"
#include "stems/StemSettings.h"
#include "ui/DelayedCalls.h"
#include "ui/ErrorBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>

namespace
{
juce::File audioFileOf (const tunelark::Track& track)
{
    return juce::File::isAbsolutePath (track.path) ? juce::File (track.path) : juce::File();
}

void printLine (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

std::optional<std::vector<tunelark::StemFile>> stemFilesOfAudioFile (const juce::File& audioFile)
{
    // Only the path index and the disk: this runs on render threads, also
    // after the service has gone.
    const auto id = tunelark::pathindex::lookup (audioFile);
    if (!id.has_value())
        return std::nullopt;
    const auto kinds = tunelark::availableStemKinds (*id);
    if (kinds.empty())
        return std::nullopt;
    std::vector<tunelark::StemFile> files;
    for (auto kind : kinds)
        files.push_back ({ kind, tunelark::stemFileFor (*id, kind) });
    return files;
}
} // namespace

StemService::StemService (tunelark::Library& l) : juce::Thread ("Tunelark stems"), library (l)
{
    registerStemSettings();

    // Filled once for the whole process; a later service finds it filled.
    if (!tunelark::stemFilesLookup)
        tunelark::stemFilesLookup = stemFilesOfAudioFile;

    // A re-split that ended between its two moves left the old stems aside.
    tunelark::restoreSetAsideStems();
    // Comes after the restore, so that a folder just moved back is counted and its track comes out
    // ready.
    reconcileWithDisk();

    library.addChangeListener (this);
    library.onTracksRemoved = [this] (const juce::StringArray& trackIds) { tracksRemoved (trackIds); };

    demoCount = juce::jmax (0, tunelark::integerFromSwitch (tunelark::getEnv ("TUNELARK_DEMO_SPLIT")));
    if (demoCount > 0)
        post ([this] { runDemo(); }); // for a library that sends no change message

    startThread (juce::Thread::Priority::low);
}

StemService::~StemService()
{
    // Closures already posted hold a bare `this`; with the flag down they return without touching
    // it.
    alive->store (false);
    vocalsPool.removeAllJobs (true, 4000);
    library.removeChangeListener (this);
    library.onTracksRemoved = nullptr;

    signalThreadShouldExit();
    {
        const juce::ScopedLock sl (lock);
        queue.clear();
        queuedFiles.clear();
        queuedCounts.clear();
        cancelRequested = true;
        terminateModelLocked();
    }
    wakeEvent.signal();

    // The split was asked to stop and the model call to end; the thread is
    // never killed, since that could leave the runtime's locks held.
    if (!waitForThreadToExit (10000))
    {
        printLine ("[stems] the split in progress is slow to stop; waiting for it");
        waitForThreadToExit (-1);
    }
}

bool StemService::takeStateFromDisk (tunelark::Track& track, bool keepFailed)
{
    return takeStateFromDisk (track, keepFailed, (int) tunelark::availableStemKinds (track.id).size());
}

// n is the number of stems on disk. Any stem makes the track ready, even one marked failed; with
// none, failed survives only if keepFailed asks for it, as at start, and everything else becomes
// not split. Gives whether the count or the status changed.
bool StemService::takeStateFromDisk (tunelark::Track& track, bool keepFailed, int n)
{
    using tunelark::StemStatus;
    const auto status = n > 0 ? StemStatus::ready
                              : (keepFailed && track.stemStatus == StemStatus::failed ? StemStatus::failed : StemStatus::notSplit);
    const bool changed = track.stemCount != n || track.stemStatus != status;
    track.stemCount = n;
    track.stemStatus = status;
    track.stemProgress = n > 0 ? 1.0 : 0.0; // never a change on its own
    return changed;
}

void StemService::reconcileWithDisk()
{
    // The count isn't in the library file (it is read from disk every start),
    // so only a status that changed is worth a save.
    bool changed = false, statusChanged = false;
    const tunelark::StemKindsOnDisk onDisk;
    for (auto& track : library.tracks)
        if (!isSplitting (track.id))
        {
            const auto before = track.stemStatus;
            // The call stands left of ||, so it runs for every track in the loop; the other way
            // round, the first change would leave the rest unread.
            changed = takeStateFromDisk (track, true, (int) onDisk.of (track.id).size()) || changed;
            statusChanged = statusChanged || track.stemStatus != before;
        }

    library.rebuildPathIndex();
    if (statusChanged)
        library.save();
    if (changed)
        library.sendChangeMessage();
}

// Falls back from 6 to 4 only when the 4-stem model alone is installed. With neither there it
// stays 6, and checkModel then names the 6-stem file.
int StemService::stemCount() const
{
    if (defaultCount != 6)
        return defaultCount;
    if (modelFile (6).existsAsFile())
        return 6;
    if (modelFile (4).existsAsFile())
        return 4;
    return 6;
}

// Looks at the environment, then the data folder, then beside the program. An override is returned
// whether or not it exists, and a relative one starts from the working directory. When no file is
// found the data folder's path comes back, because checkModel names its folder as the place to
// copy the model to.
juce::File StemService::modelFile (int count)
{
    const bool six = count > 5;
    const auto override = tunelark::getEnv (six ? "TUNELARK_STEM_MODEL_6S" : "TUNELARK_STEM_MODEL");
    if (override.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (override);

    const juce::String name = six ? "htdemucs_6s.onnx" : "htdemucs.onnx";
    const auto inData = tunelark::appDataFolder().getChildFile ("Models").getChildFile (name);
    if (inData.existsAsFile())
        return inData;
    const auto besideProgram =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("Models").getChildFile (name);
    return besideProgram.existsAsFile() ? besideProgram : inData;
}

juce::String StemService::checkModel (int count)
{
    const auto file = modelFile (count);
    if (file.existsAsFile())
        return {};
    // Said to a DJ: which file, which folder, and where to learn how to get it.
    const auto put = "Copy the model file " + file.getFileName() + " into the folder " + file.getParentDirectory().getFullPathName() +
                     ", then split the track again. The model doesn't come with Brindlemix; the \"Stem models\" section of its "
                     "README says where to get it.";
    if (count < 6)
        return "Splitting needs the stem separation model, which isn't installed. " + put;
    return "Six stems need the 6-stem separation model, which isn't installed. " + put +
           " Or choose 4 stems in Settings > General > Stem separation.";
}

void StemService::reportError (const juce::String& message)
{
    // Without a screen nobody could close the box: the message goes to the log instead.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        printLine ("[stems] " + message);
        return;
    }
    tunelark::showBox (juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                           .withTitle ("Stem separation")
                           .withMessage (message)
                           .withButton ("OK"));
}

void StemService::split (const juce::StringArray& trackIds, int count, bool again)
{
    // Only 4 and 6 are possible: 5 becomes 4 and 7 becomes 6. The model is checked once before
    // queuing, so a missing one gives a single message for the whole selection.
    count = count > 5 ? 6 : 4;
    const auto problem = checkModel (count);
    if (problem.isNotEmpty())
    {
        reportError (problem);
        return;
    }

    bool queuedAny = false;
    {
        const juce::ScopedLock sl (lock);
        for (const auto& id : trackIds)
        {
            auto* track = library.findTrack (id);
            if (track == nullptr || (!again && track->stemStatus == tunelark::StemStatus::ready))
                continue;
            if (id == currentId || queuedFiles.count (id) > 0)
                continue; // keeps its first count and place
            // The queue and both maps hold the same ids and have to change together under the
            // lock: run reads the maps with [], which would make up an empty file and a count of 0
            // for a missing id. The path is copied now so that the worker needn't look into the
            // library for it.
            queue.push_back (id);
            queuedFiles[id] = audioFileOf (*track);
            queuedCounts[id] = count;
            track->stemStatus = tunelark::StemStatus::splitting;
            track->stemProgress = 0.0;
            queuedAny = true;
        }
    }
    if (queuedAny)
    {
        // The splitting state is never stored, so there is nothing to save.
        library.sendChangeMessage();
        wakeEvent.signal();
    }
}

void StemService::splitWithDefaultCount (const juce::StringArray& trackIds)
{
    split (trackIds, stemCount(), false);
}

void StemService::cancel (const juce::StringArray& trackIds)
{
    {
        const juce::ScopedLock sl (lock);
        for (const auto& id : trackIds)
        {
            if (queuedFiles.count (id) > 0)
            {
                queuedFiles.erase (id);
                queuedCounts.erase (id);
                queue.erase (std::remove (queue.begin(), queue.end(), id), queue.end());
            }
            else if (id.isNotEmpty() && id == currentId)
            {
                // The worker brings the track to its end state once the split has stopped.
                cancelRequested = true;
                terminateModelLocked();
                // Skips the disk check below: until the worker has let go, the track goes on
                // counting as splitting.
                continue;
            }
            // Reached by tracks just taken off the queue, and by one whose split has ended but
            // whose last status is still on its way. A track queued for a re-split with 4 stems on
            // disk goes back to ready with 4; one without stems becomes not split.
            if (auto* track = library.findTrack (id); track != nullptr && track->stemStatus == tunelark::StemStatus::splitting)
                takeStateFromDisk (*track, false);
        }
    }
    library.sendChangeMessage();
}

bool StemService::isSplitting (const juce::String& trackId) const
{
    const juce::ScopedLock sl (lock);
    // currentId is empty while nothing is being split, so without the first test an empty id would
    // count as splitting.
    return (trackId.isNotEmpty() && trackId == currentId) || queuedFiles.count (trackId) > 0;
}

int StemService::stemCountFor (const juce::String& trackId) const
{
    const juce::ScopedLock sl (lock);
    if (trackId.isNotEmpty() && trackId == currentId)
        return currentCount;
    const auto found = queuedCounts.find (trackId);
    return found != queuedCounts.end() ? found->second : 0;
}

juce::String StemService::currentTrackId() const
{
    const juce::ScopedLock sl (lock);
    return currentId;
}

StemService::QueueState StemService::queueState() const
{
    const juce::ScopedLock sl (lock);
    return { (int) queue.size(), currentId };
}

void StemService::run()
{
    while (!threadShouldExit())
    {
        juce::String id;
        juce::File file;
        int count = 0;
        bool haveWork = false;
        {
            // Leaving the queue and becoming current happen under one lock, so cancel, isSplitting
            // and tracksRemoved find the track in one place or the other at any moment.
            // cancelRequested is cleared there too: a cancel meant for the previous track can't
            // stop this one, and one that comes after the lock isn't lost.
            const juce::ScopedLock sl (lock);
            if (!queue.empty())
            {
                id = queue.front();
                queue.pop_front();
                file = queuedFiles[id];
                count = queuedCounts[id];
                queuedFiles.erase (id);
                queuedCounts.erase (id);
                currentId = id;
                currentCount = count;
                cancelRequested = false;
                haveWork = true;
            }
        }
        if (!haveWork)
        {
            wakeEvent.wait (1000);
            continue;
        }

        // Runs without the lock: a split takes long, and split, cancel and the status queries need
        // the lock in the meantime.
        process (id, file, count);

        // Under one lock again: tracksRemoved either still finds the id current and leaves its
        // stems to this check, or finds it cleared and deletes them itself. Deleting after process
        // also takes away stems that were swapped in after the removal.
        const juce::ScopedLock sl (lock);
        currentId = {};
        currentCount = 0;
        if (removedWhileSplitting.erase (id) > 0)
        {
            tunelark::deleteStemsOf (id);
            printLine ("[stems] cancelled the split of a removed track and deleted its stems");
        }
    }
}

bool StemService::splitShouldStop() const
{
    return cancelRequested.load() || threadShouldExit();
}

void StemService::post (std::function<void()> function)
{
    juce::MessageManager::callAsync (
        [flag = alive, function = std::move (function)]
        {
            // Check and call both run on the message thread, so nothing can come between them as
            // long as the service is destroyed on that thread too.
            if (flag->load())
                function();
        });
}

void StemService::tracksRemoved (const juce::StringArray& trackIds)
{
    // Queued tracks have to leave the queue before their folders are deleted, or the worker could
    // take one up and write its stems anew.
    cancel (trackIds);
    {
        const juce::ScopedLock sl (lock);
        for (const auto& id : trackIds)
        {
            if (id.isNotEmpty() && id == currentId)
                removedWhileSplitting.insert (id); // the worker deletes them once the split has let go
            else
                tunelark::deleteStemsOf (id);
        }
    }
    library.rebuildPathIndex();
}

void StemService::changeListenerCallback (juce::ChangeBroadcaster*)
{
    runDemo();
}

void StemService::runDemo()
{
    // Tried again at each library change until there are tracks and neither an import nor an
    // analysis is running. demoStarted then makes it a one-time run, as split itself sends a
    // change message.
    if (demoCount.load() <= 0 || demoStarted || library.analysesRunning > 0 || library.importing() || library.tracks.empty())
        return;
    demoStarted = true;

    const auto askedStems = tunelark::integerFromSwitch (tunelark::getEnv ("TUNELARK_DEMO_SPLIT_STEMS"));
    const int count = askedStems > 5 ? 6 : (askedStems == 4 ? 4 : defaultCount);

    juce::StringArray ids;
    for (const auto& track : library.tracks)
    {
        if (ids.size() >= demoCount.load())
            break;
        // Tracks already split into this many stems don't use up the demo's number. One with 4
        // stems when 6 are wanted is taken, which is why split is called with `again` set.
        if (track.stemStatus == tunelark::StemStatus::ready && (int) tunelark::availableStemKinds (track.id).size() == count)
            continue;
        ids.add (track.id);
    }

    std::printf ("TUNELARK_DEMO_SPLIT: splitting %d track(s) into %d stems on %s\n", ids.size(), count, "CPU");
    std::fflush (stdout);
    split (ids, count, true);

    const auto removeAfter = tunelark::getEnv ("TUNELARK_DEMO_SPLIT_REMOVE").getDoubleValue();
    if (removeAfter > 0)
        tunelark::callAfterDelay (juce::roundToInt (removeAfter * 1000.0),
                                  [this, flag = alive]
                                  {
                                      if (flag->load())
                                          removeDuringDemo();
                                  });
}

void StemService::removeDuringDemo()
{
    const auto id = currentTrackId();
    if (id.isEmpty())
    {
        printLine ("[stems] nothing is being split");
        return;
    }
    printLine ("[stems] removing " + id + " from the library while it's being split");
    // Both folders are worked out before the removal, so the delayed check needs neither the track
    // nor the service's state. The delay gives the worker time to stop and delete them.
    const auto stemFolder = tunelark::stemFolderFor (id);
    const auto workFolder = tunelark::stemWorkFolderFor (id);
    library.removeTracks ({ id });

    tunelark::callAfterDelay (3000,
                              [flag = alive, stemFolder, workFolder]
                              {
                                  if (!flag->load())
                                      return;
                                  const auto state = [] (const juce::File& folder)
                                  { return folder == juce::File() || !folder.exists() ? "deleted" : "still there"; };
                                  std::printf ("[stems] 3 s later: stem folder %s, partial folder %s\n", state (stemFolder),
                                               state (workFolder));
                                  std::fflush (stdout);
                              });
}
