#pragma once

#include "engine/NamedThreadPool.h"
#include "library/AnalysisJournal.h"
#include "library/Mix.h"
#include "library/PathIndex.h"
#include "library/StringHash.h"
#include "library/Track.h"
#include "library/TrackAnalysis.h"
#include "library/Waveform.h"
#include "mix/MixTimeline.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tunelark
{
// The data folder's "library.json".
juce::File libraryFile();

// True for the file names the library takes as music: the extensions mp3,
// m4a, aac, wav, aif, aiff, flac, caf, alac and ogg, in any case.
bool isAudioFile (const juce::File& file);

// The store of every track and mix, kept in library.json. Used on the message
// thread only: screens and services edit the records in place, then save.
class Library : public juce::ChangeBroadcaster
{
public:
    Library();

    // Stops the analyses (results still on their way are dropped), writes
    // what is still waiting to be saved, then stops the saving thread.
    // Nothing is reported to onSaveFailed from here on.
    ~Library() override;

    // Appends the tracks and mixes of library.json, in file order. A missing
    // or empty file adds nothing. A file that can't be read or parsed is never
    // left for the next save to overwrite: it is moved aside under a dated
    // name, whatever could still be read is loaded and saved, and loadNotice()
    // tells the user. Track ids that can't name a file get fresh ids, and the
    // mix entries that named them follow.
    void load();

    // Writes every track and mix to library.json through a temporary file
    // that replaces it only once it is whole, so the file on disk is always
    // the old one or the new one. Returns true when the file now holds the
    // records; on failure saveError() holds a sentence for the user, the
    // failure goes to onSaveFailed and to standard output, and the old file
    // stays as it was. The records in memory are never changed. Waits for a
    // background write under way and replaces any still waiting.
    bool save();

    // Saves without holding up the caller: the records as they are now go to
    // the library's saving thread, which writes them whole the same way.
    // Edits made while it writes are gathered into one more write after it,
    // so the file always ends up with the newest records. A failure is
    // reported on the message thread through saveError() and onSaveFailed.
    void saveInBackground();

    // Waits until everything handed to the saving thread is on disk (writing
    // it here when it hasn't started). True when library.json now holds the
    // newest records that were saved; false with saveError() set otherwise.
    bool flushSaves();

    // saveInBackground, then the change message that screens re-read on.
    void saveAndNotify();

    // The sentence about the last failed save; empty after one that worked.
    const juce::String& saveError() const { return lastSaveError; }

    // Called with saveError() on the message thread when saving starts to
    // fail, and again for each failed save asked for since (by a change);
    // the retries below that fail as the last one did say nothing more.
    std::function<void (const juce::String& message)> onSaveFailed;

    // While saves fail (a full, pulled or read-only drive) the records are
    // written again this often, besides at every change and at flushSaves,
    // until one works: nothing edited meanwhile is left only in memory.
    int saveRetryMs = 5000;

    // A sentence for the user when load found the file damaged; empty otherwise.
    const juce::String& loadNotice() const { return loadMessage; }

    // Makes the process-wide path index map each track's file to its id.
    void rebuildPathIndex() const;

    // The first track or mix with this id, or nullptr. Tracks are found
    // through an index by id that follows every change of the list, also
    // changes made straight to `tracks`.
    Track* findTrack (const juce::String& id);
    const Track* findTrack (const juce::String& id) const;
    Mix* findMix (const juce::String& id);

    // Adds the music files among these, and every music file anywhere below
    // the folders among them, as new tracks named from their file names, and
    // starts their analysis. Files already in the library (by exact path) are
    // passed over, so a file listed twice comes in once. Saves and notifies
    // when anything was added. The files themselves are never touched.
    // Files before the first folder are added at once; the folders, and what
    // follows them, are walked on the "Tunelark folder import" thread and
    // their tracks come in, in order, in batches through the message loop
    // (each batch's save and change message gathered as analysis results'
    // are), while importing() is true.
    void importFiles (const juce::Array<juce::File>& filesAndFolders);

    // Told on the message thread, once per import, of the files and folders
    // left out (met in a folder, or handed over) because their names aren't
    // valid UTF-8, each with U+FFFD for the bytes that aren't: paths are kept
    // as text, so such a file could never be opened again.
    std::function<void (const juce::StringArray& paths)> onImportLeftOut;

    // importFiles for files alone, with the save and change message
    // gathered as analysis results' are: for an import that brings tens of
    // thousands of tracks in a slice at a time.
    void importFilesGathered (const juce::Array<juce::File>& files);

    // True while folders handed to importFiles are still being walked.
    bool importing() const { return foldersWalking > 0; }

    // Removes the tracks, their entries in every mix (a mix left empty
    // stays) and their waveform and artwork files, tells onTracksRemoved,
    // then saves and notifies. The audio files stay where they are.
    void removeTracks (const juce::StringArray& trackIds);

    // Marks a track pending and analyses it again; saves and notifies. An
    // unknown id changes nothing. An imported key stays unless the user asked
    // for the track to be analysed again (replaceImportedKey).
    void reanalyse (const juce::String& trackId, bool replaceImportedKey = false);

    // Looks at a track's file as it is now, as loading and previewing do: a
    // file that has gone marks the track missing (and one that is back
    // clears the mark), and one replaced since its analysis (another size or
    // modification time) is analysed again. False when the file is missing
    // or the id names no track. Notifies when anything changed.
    bool checkFile (const juce::String& trackId);

    // checkFile for every track, on a thread of its own (the start does it,
    // and a library on a slow or pulled drive mustn't hold up the window);
    // the findings are applied on the message thread.
    void checkFiles();

    // Marks a track as being analysed and queues its analysis on the
    // analysis threads; the result comes back to applyAnalysis on the message
    // thread. An unknown id does nothing. Does not save.
    void startAnalysis (const juce::String& trackId);

    // Takes an analysis result into its track: tags where the track has
    // none of its own, then duration, grid (unless imported), detected grid,
    // key, energy, overview and, when the track has no hot cues and
    // autoHotCues is on, hot cues at its sections; or, without measurements,
    // marks it failed. Saves and notifies through the message loop, soon
    // after; results that come while the screens are still busy with the
    // last ones are gathered into one save and one change message (and
    // flushSaves writes them at once). Does nothing once the library is
    // going, or for a track that has been removed.
    void applyAnalysis (const AnalysisResult& result);

    // The track's overview, read from its waveform file the first time it is
    // asked for and kept; empty when there is no usable file. The reference
    // stays valid until that track's entry is replaced or removed.
    const Waveform& waveform (const juce::String& trackId);
    // The same, held: a painter on another thread keeps it, whatever becomes
    // of the library's entry meanwhile. Never null.
    const std::shared_ptr<const Waveform>& sharedWaveform (const juce::String& trackId);
    // The overview when it is loaded already, else null; reads no file.
    std::shared_ptr<const Waveform> loadedWaveform (const juce::String& trackId) const;

    // Reads these tracks' overviews on a thread of their own, for rows about
    // to come into view: each lands in `waveforms` through the message loop
    // unless that track's overview is there by then or any was replaced or
    // dropped meanwhile. waveform() still reads one that hasn't landed.
    // Those loaded already count as asked for, so a view that asks for what
    // it shows and is about to show keeps them over the rest.
    void prefetchWaveforms (const juce::StringArray& trackIds);
    // Sends a change message after overviews were let go over the budget, or
    // reads ahead were dropped (past the cap on reads waiting, or over a
    // change), so a view still showing some of them can have them read again
    // ahead of its next paint.
    juce::ChangeBroadcaster waveformsLetGo;
    // Tells its listeners, at once, after overviews read ahead have landed.
    juce::ChangeBroadcaster waveformsLanded;

    // A new mix of these tracks, in auto order when there are two or more
    // (ids without a track drop out), at the first track's tempo rounded to
    // half a BPM (124 without one). Saves, notifies and gives a copy of the
    // stored mix.
    Mix createMix (const juce::String& name, const juce::StringArray& trackIds);

    // Adds a mix whole, its entries as they are and in their order (an
    // imported list). Its save and change message are gathered as analysis
    // results' are, so a collection's many lists cost one of each. Gives
    // the stored mix.
    Mix& addMix (Mix mix);

    // Appends an entry for each id that is a library track, in order. A mix
    // that was empty takes its first track's tempo, rounded to half a BPM.
    // Saves and notifies; an unknown mix id does nothing.
    void addToMix (const juce::String& mixId, const juce::StringArray& trackIds);

    // Appends one entry for a track (a bass swap of 16 bars with a tempo ramp
    // into the next) and tells onTrackAddedToMix. Neither checks the track
    // nor saves: the callers do.
    void appendEntry (Mix& mix, const juce::String& trackId);

    // The tracks among these ids in an order for a mix, optionally keeping
    // one of them first. Ids without a track drop out.
    juce::StringArray orderTracksForMix (const juce::StringArray& trackIds,
                                         const std::optional<juce::String>& firstId = std::nullopt) const;

    // The renderable timeline of a stored mix: one clip per entry whose track
    // exists.
    void buildTimeline (MixTimeline& out, const Mix& mix) const;

    // Called by removeTracks with the removed ids, before it saves.
    std::function<void (const juce::StringArray& trackIds)> onTracksRemoved;

    // Called by appendEntry with the track that went into a mix.
    std::function<void (const juce::String& trackId)> onTrackAddedToMix;

    std::vector<Track> tracks; // in library order
    std::vector<Mix> mixes;
    // Loaded overviews by track id; looked up for every row painted, and an
    // element stays where it is as others come and go. An overview is never
    // changed once stored: a new one replaces it. Never null. Those used
    // longest ago are let go, through the message loop, once the loaded ones
    // take more than waveformBudget bytes; one let go is read again when next
    // asked for, and a holder of its shared pointer keeps it meanwhile.
    std::unordered_map<juce::String, std::shared_ptr<const Waveform>, StringHash, StringEqual> waveforms;
    size_t waveformBudget = 96 * 1024 * 1024;
    // How long one message-loop turn may spend copying the records for the
    // saving thread; a larger library is copied over several turns.
    double snapshotTurnMs = 6.0;
    // The bytes the loaded overviews take, as the cache counts them.
    size_t waveformBytes() const;

    // Analyses started and not yet applied.
    int analysesRunning = 0;

    // True while the library exists; work that finishes on other threads
    // checks its own copy before touching the library.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    // The two "Tunelark analysis" threads, one track each at a time.
    std::unique_ptr<NamedThreadPool> analysisPool = std::make_unique<NamedThreadPool> ("Tunelark analysis", 2);

private:
    // Overviews asked of the "Tunelark overviews" thread and not landed yet,
    // and a count of overviews replaced or dropped, which a read started
    // before one of those changes doesn't land over.
    std::unordered_set<juce::String, StringHash, StringEqual> waveformsComing;
    juce::uint64 waveformChanges = 0;
    std::unique_ptr<NamedThreadPool> waveformPool;
    // When each loaded overview was last asked for, by a count of the asks;
    // one put straight into `waveforms` counts as asked for longest ago.
    std::unordered_map<juce::String, juce::uint64, StringHash, StringEqual> waveformUses;
    juce::uint64 waveformAsks = 0;
    bool waveformTrimDue = false;
    // Counts an ask of the overview, and looks at the cache's size soon after
    // (never at once: the caller may still hold a reference to another entry).
    void usedWaveform (const juce::String& trackId);
    void trimWaveforms();
    // The bytes of `waveforms` as the library's own changes counted them, and
    // its size then: at 50k tracks summing them all at every look would cost
    // more than the look. A size that differs (the map was changed from
    // outside) has them summed again.
    size_t countedWaveformBytes = 0, countedWaveforms = 0;
    void countWaveforms (std::ptrdiff_t bytes, std::ptrdiff_t entries);
    size_t waveformBytesCounted();
    static size_t bytesOfWaveform (const Waveform&);

    // The tracks being analysed, kept on disk so that one whose file ends the
    // program is known at the next start; made with the first analysis.
    std::shared_ptr<AnalysisJournal> journal;

    // The newest analysis started for each track. A job that is no longer the
    // newest stops early, and a result that isn't is not applied, so an older
    // analysis finishing late can't overwrite a newer one.
    std::map<juce::String, std::shared_ptr<std::atomic<int>>> analysisGenerations;

    // Where each id first stands in `tracks`, as of the list it was made
    // from (its storage and length). Lookups check what they find against
    // the list itself, so an edit made straight to `tracks` is never missed.
    mutable std::unordered_map<juce::String, size_t, StringHash, StringEqual> trackIndex;
    mutable const Track* indexedStorage = nullptr;
    mutable size_t indexedCount = 0;
    // The ids as indexed. Each shares its text with its track's id until that
    // id is given another text, so an id edited in place shows as a text of
    // its own.
    mutable std::vector<juce::String> indexedIds;

    void indexTracks() const;
    const Track* lookUpTrack (const juce::String& id) const;

    // For looking up many ids at once: makes sure the index holds every
    // track's id as it is now (one glance at each track), after which
    // firstIndexedTrack gives the first track with an id, as a search from
    // the front would, without any search.
    void indexEveryId() const;
    const Track* firstIndexedTrack (const juce::String& id) const;

    class Saver;
    std::unique_ptr<Saver> saver; // made by the first background save
    // The copy for the saving thread, made over several message-loop turns
    // when the records are many, so one turn never holds the window long.
    struct SnapshotCopy;
    std::unique_ptr<SnapshotCopy> copying;
    void copyMoreOfSnapshot();
    // Whether a snapshot's records are the library's tracks, mixes and mix
    // entries, in the same order.
    bool snapshotInStep (const std::vector<Track>& copiedTracks, const std::vector<Mix>& copiedMixes) const;

    // Analysis results and walked files applied and not yet saved or told;
    // whether their save and change message are on their way; when the last
    // went and when the next may go (message-thread milliseconds); whether
    // overviews came with them.
    bool resultsUnsaved = false, resultsGathering = false, overviewsArrived = false;
    double resultsToldAt = 0, resultsDue = 0;
    void changeGathered();
    void tellGatheredResults();
    void tellGatheredWhenDue();
    void holdOffGathered (double busyMs);

    // The thread that walks dropped folders and the walks not finished yet.
    std::unique_ptr<NamedThreadPool> folderWalker;
    int foldersWalking = 0;
    void walkFolders (juce::Array<juce::File> items);
    void addWalkedFiles (const juce::StringArray& paths, bool last);

    // The tracks' paths as of the last batch an import added, with the track
    // count and the last track's path then, which tell whether they still
    // hold (knownPathsNow empties them when they don't); let go when the
    // gathered change goes out with no walk under way and no batch of
    // importFilesGathered since the last (an import sliced by its caller).
    PathIndex knownPaths;
    size_t knownCount = 0;
    juce::String knownLast;
    bool batchSinceTold = false;
    PathIndex& knownPathsNow();
    void keepKnownPaths();
    void forgetKnownPaths();
    // Adds the paths not yet in the library (nor in `known`, which is filled
    // from the tracks when empty and takes each path added); the count added.
    int addImportedFiles (const juce::StringArray& paths);
    int addImportedFiles (const juce::StringArray& paths, PathIndex& known);

    juce::String lastSaveError, loadMessage;
    juce::uint64 saveGeneration = 0;     // counts the saves handed out, newest last
    double snapshotMs = 0;               // how long the last copy for the saving thread took
    juce::uint64 snapshotCopies = 0;     // counts the copies begun, so a stale turn knows it is one
    juce::uint64 reportedGeneration = 0; // the newest save whose outcome was reported

    // Set when a damaged file could not be moved out of the way: saving would
    // replace the only copy of what it holds.
    bool savesBlocked = false;

    // A save was asked for since the last failure was told; a retry of the
    // failed records is under way (asks for nothing new); one is due.
    bool saveAskedSinceTold = false, retryingSave = false, saveRetryDue = false;
    void scheduleSaveRetry();

    std::unique_ptr<NamedThreadPool> fileChecker;
    // What a look at a track's file found; true when it changed anything.
    bool applyFileCheck (Track& track, AnalysedFile found);

    // startAnalysis for a track in hand: an import of thousands of files
    // would otherwise look each new one up again among all the others.
    void startAnalysisOf (Track& track);

    void setAsideDamagedFile (const juce::File& file, bool readable, bool newer, size_t tracksRead, size_t mixesRead);
    bool giveSafeIds (size_t firstNewTrack);
    bool failCutOffAnalyses();
    bool failSave (const juce::String& message, const juce::String& reason);
    bool reportSave (juce::uint64 generation, const juce::String& message);
    void handOverSnapshot();
    void writeFinished (juce::uint64 generation, const juce::String& message);

    JUCE_DECLARE_NON_COPYABLE (Library)
};
} // namespace tunelark
