#include "library/Library.h"

#include "platform/ThreadName.h"

#include "library/DamagedFile.h"
#include "library/DataFolder.h"
#include "library/LibraryFile.h"
#include "ui/DelayedCalls.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunelark
{
namespace
{
    juce::String counted (size_t n, const char* one, const char* many)
    {
        return juce::String ((juce::int64) n) + " " + (n == 1 ? one : many);
    }

    // The whole file as bytes; false when it can't be opened or read to its end.
    bool readWhole (const juce::File& file, std::string& bytes)
    {
        juce::FileInputStream in (file);
        if (!in.openedOk())
            return false;
        const auto size = in.getTotalLength();
        if (size < 0)
            return false;
        bytes.reserve ((size_t) size + 64); // room for the parser to read past the end
        bytes.resize ((size_t) size);
        return size == 0 || in.read (bytes.data(), (int) size) == (int) size;
    }

    // A file's bytes mapped where the system keeps them, which spares copying
    // a large library out of the page cache (and clearing memory for it
    // first). The readers want a 0 after the text, which the rest of the last
    // page holds; a file that fills its last page exactly, an empty one, one
    // that can't be mapped and one not wholly in memory once mapped (a disk
    // that fails to read it, say, which a read reports and a mapping would
    // only meet as a crash) are read the usual way. The library file is
    // only ever replaced by a rename, never cut short in place, so the
    // mapping stays whole while it is read.
    struct MappedFile
    {
        const char* data = nullptr;
        size_t size = 0;

        explicit MappedFile (const juce::File& file)
        {
            const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            struct stat info
            {
            };
            const auto page = ::sysconf (_SC_PAGESIZE);
            if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size > 0 && page > 0 && info.st_size % page != 0)
            {
                const auto length = (size_t) info.st_size;
                auto* mapped = ::mmap (nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
                if (mapped != MAP_FAILED)
                {
                    std::vector<unsigned char> resident ((length + (size_t) page - 1) / (size_t) page);
                    const auto whole = ::mincore (mapped, length, resident.data()) == 0 &&
                                       std::all_of (resident.begin(), resident.end(), [] (unsigned char r) { return (r & 1) != 0; });
                    if (whole)
                    {
                        data = static_cast<const char*> (mapped);
                        size = length;
                    }
                    else
                    {
                        ::munmap (mapped, length);
                    }
                }
            }
            ::close (fd);
        }

        ~MappedFile()
        {
            if (data != nullptr)
                ::munmap (const_cast<char*> (data), size);
        }

        JUCE_DECLARE_NON_COPYABLE (MappedFile)
    };

    // Moves a file aside without ever copying it half-way: a rename or nothing.
    bool renameFile (const juce::File& from, const juce::File& to)
    {
        return ::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
    }

    // Makes a finished rename survive a power cut.
    void syncFolder (const juce::File& folder)
    {
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }
} // namespace

juce::File libraryFile()
{
    return appDataFolder().getChildFile ("library.json");
}

void Library::load()
{
    const auto file = libraryFile();
    if (!file.existsAsFile())
        return;

    auto readable = true;
    LibraryText contents;
    if (const MappedFile mapped (file); mapped.data != nullptr)
    {
        contents = readLibraryText (mapped.data, mapped.size);
    }
    else
    {
        std::string bytes;
        readable = readWhole (file, bytes);
        if (readable)
            contents = readLibraryText (bytes);
    }

    const auto firstNewTrack = tracks.size();
    if (tracks.empty())
        tracks = std::move (contents.tracks); // the usual case: nothing to move one by one
    else
        std::move (contents.tracks.begin(), contents.tracks.end(), std::back_inserter (tracks));
    const auto tracksRead = tracks.size() - firstNewTrack;
    const auto mixesRead = contents.mixes.size();
    std::move (contents.mixes.begin(), contents.mixes.end(), std::back_inserter (mixes));

    auto needsSave = false;
    if (!readable || contents.damaged)
    {
        setAsideDamagedFile (file, readable, readable && contents.newerVersion, tracksRead, mixesRead);
        needsSave = true;
    }
    if (giveSafeIds (firstNewTrack))
        needsSave = true;
    if (failCutOffAnalyses())
        needsSave = true;

    // What was recovered or renamed goes back into a whole file at once, so
    // the next start doesn't depend on the damaged copy or make new ids again.
    if (needsSave && !savesBlocked)
        save();
}

void Library::setAsideDamagedFile (const juce::File& file, bool readable, bool newer, size_t tracksRead, size_t mixesRead)
{
    const auto kept = keepDamagedFile (file, newer ? "from a newer version" : "damaged");
    if (kept == juce::File())
    {
        savesBlocked = true;
        loadMessage =
            newer ? "The library file " + file.getFullPathName() +
                        " was written by a newer version of Brindlemix and couldn't be set aside, so changes to the "
                        "library won't be saved until it is moved."
                  : "The library file " + file.getFullPathName() +
                        " is damaged and couldn't be set aside, so changes to the library won't be saved until it is moved or repaired.";
        std::printf ("[library] %s is %s and couldn't be set aside; saving is off\n", file.getFullPathName().toRawUTF8(),
                     newer ? "from a newer version" : "damaged");
        std::fflush (stdout);
        return;
    }

    const auto name = "\"" + kept.getFileName() + "\"";
    if (newer)
        loadMessage =
            "The library file was written by a newer version of Brindlemix, which this version can't fully read. It was set "
            "aside unchanged as " +
            name + " in the data folder, and " +
            (tracksRead == 0 && mixesRead == 0 ? juce::String ("the library starts empty.")
                                               : "the " + counted (tracksRead, "track", "tracks") + " and " +
                                                     counted (mixesRead, "mix", "mixes") + " this version could read were loaded.");
    else if (!readable)
        loadMessage = "The library file couldn't be read. It was kept as " + name + " in the data folder, and the library starts empty.";
    else if (tracksRead == 0 && mixesRead == 0)
        loadMessage = "The library file was damaged and nothing in it could be read. It was kept as " + name + " in the data folder.";
    else
        loadMessage = "The library file was damaged. It was kept as " + name + " in the data folder, and the " +
                      counted (tracksRead, "track", "tracks") + " and " + counted (mixesRead, "mix", "mixes") +
                      " that could still be read were loaded.";

    std::printf ("[library] %s was %s; kept as %s, %d tracks and %d mixes recovered\n", file.getFullPathName().toRawUTF8(),
                 newer ? "written by a newer version" : "damaged", kept.getFullPathName().toRawUTF8(), (int) tracksRead, (int) mixesRead);
    std::fflush (stdout);
}

bool Library::failCutOffAnalyses()
{
    // Only this process's own journal is ever held, so one is made after
    // the left-over ones are read.
    const auto cutOff = AnalysisJournal::takeLeftOver (appDataFolder());
    auto changed = false;
    for (auto& track : tracks)
    {
        if (track.analysis == AnalysisState::done || !cutOff.contains (track.id))
            continue;
        track.analysis = AnalysisState::failed;
        track.analysisProblem = "The program ended while this file was being analysed, so it isn't analysed again "
                                "on its own. Choose Re-analyse to try once more.";
        changed = true;
        std::printf ("[library] \"%s\" (%s) was being analysed when the program ended; it is marked failed\n", track.title.toRawUTF8(),
                     track.path.toRawUTF8());
    }
    std::fflush (stdout);
    return changed;
}

bool Library::giveSafeIds (size_t firstNewTrack)
{
    // Ids become file and folder names. One that isn't a single plain name
    // (a path, "..", blanks around it) gets a fresh id; tracks that shared the
    // old id share the new one, and the mix entries follow.
    std::map<juce::String, juce::String> renamed;
    for (auto i = firstNewTrack; i < tracks.size(); ++i)
    {
        auto& track = tracks[i];
        if (isSafeFileNameComponent (track.id))
            continue;
        auto& fresh = renamed[track.id];
        if (fresh.isEmpty())
        {
            fresh = newRecordId();
            std::printf ("[library] track id \"%s\" can't name a file; it is now %s\n", track.id.toRawUTF8(), fresh.toRawUTF8());
        }
        track.id = fresh;
    }
    if (renamed.empty())
        return false;

    for (auto& mix : mixes)
        for (auto& entry : mix.entries)
            if (const auto found = renamed.find (entry.track); found != renamed.end())
                entry.track = found->second;
    std::fflush (stdout);
    return true;
}

bool Library::failSave (const juce::String& message, const juce::String& reason)
{
    std::printf ("[library] save failed: %s\n", reason.toRawUTF8());
    std::fflush (stdout);
    return reportSave (++saveGeneration, message);
}

bool Library::reportSave (juce::uint64 generation, const juce::String& message)
{
    // Outcomes can arrive out of order (a background write's report is
    // posted, a later save may already have been reported): only the newest counts.
    if (generation <= reportedGeneration)
        return lastSaveError.isEmpty();
    reportedGeneration = generation;
    const auto wasFailing = lastSaveError.isNotEmpty();
    lastSaveError = message;
    if (message.isEmpty())
    {
        if (wasFailing)
        {
            std::printf ("[library] saved again after failing\n");
            std::fflush (stdout);
        }
        return true;
    }
    const auto tell = !wasFailing || saveAskedSinceTold;
    saveAskedSinceTold = false;
    if (tell && onSaveFailed)
        onSaveFailed (lastSaveError);
    scheduleSaveRetry();
    return false;
}

void Library::scheduleSaveRetry()
{
    if (saveRetryDue || savesBlocked || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    saveRetryDue = true;
    tunelark::callAfterDelay (juce::jmax (1, saveRetryMs),
                              [library = this, token = alive]
                              {
                                  if (!token->load())
                                      return;
                                  library->saveRetryDue = false;
                                  if (library->lastSaveError.isEmpty())
                                      return;
                                  const juce::ScopedValueSetter<bool> retrying (library->retryingSave, true);
                                  library->saveInBackground();
                              });
}

namespace
{
    juce::String couldNotSaveTo (const juce::File& file)
    {
        return "Couldn't save the library to " + file.getFullPathName() + " (is the drive read-only or full?)";
    }

    // Writes the records whole through a temporary file that replaces the
    // library file only once it is on the disk, so the file is always the old
    // one or the new one. Gives what went wrong, empty when it worked. Safe on
    // any thread for records nobody changes meanwhile.
    juce::String writeLibrary (const juce::File& file, const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
    {
        const juce::TemporaryFile temp (file); // deletes what is left of it on the way out
        const auto& tempFile = temp.getFile();
        // Held from before its first byte until after the rename, so that a
        // starting instance tidies only the copies nobody is writing.
        struct Held
        {
            int fd;
            ~Held()
            {
                if (fd >= 0)
                    ::close (fd);
            }
        } const held{ holdTemporaryFile (tempFile) };
        size_t size = 0;
        {
            juce::FileOutputStream out (tempFile, 1 << 16);
            if (out.failedToOpen())
                return tempFile.getFullPathName() + ": " + out.getStatus().getErrorMessage();

            auto wrote = true;
            writeLibraryText (tracks, mixes,
                              [&] (const char* data, size_t length)
                              {
                                  wrote = out.write (data, length) && wrote;
                                  size += length;
                              });
            out.flush(); // to the disk itself, before the rename makes it the library
            if (!wrote || out.getStatus().failed())
                return tempFile.getFullPathName() + ": " +
                       (out.getStatus().failed() ? out.getStatus().getErrorMessage() : "only part of it was written");
        }
        // A short write can pass unnoticed by the stream: the size on disk tells.
        if (tempFile.getSize() != (juce::int64) size)
            return tempFile.getFullPathName() + " came out short";

        if (!renameFile (tempFile, file))
            return "couldn't replace " + file.getFullPathName() + ": " + juce::String (std::strerror (errno));

        syncFolder (file.getParentDirectory());
        return {};
    }
} // namespace

// The library's saving thread. It writes one snapshot of the records at a
// time, always whole; the message thread hands it the next one only when it
// is free, so edits made during a write cost one copy of the records for the
// next write, however many there were.
class Library::Saver : private juce::Thread
{
public:
    struct Snapshot
    {
        std::vector<Track> tracks;
        std::vector<Mix> mixes;
        juce::File file;
        juce::uint64 generation = 0;
    };

    Saver (Library& ownerToUse) : juce::Thread ("Tunelark library save"), owner (ownerToUse), alive (ownerToUse.alive) { startThread(); }

    ~Saver() override
    {
        {
            const std::lock_guard<std::mutex> lock (stateLock);
            quitting = true;
        }
        wake.notify_one();
        stopThread (-1); // a write in progress is always finished, never cut off
    }

    // Guards the file itself: held for the whole of every write, by this
    // thread and by saves made on the message thread alike.
    std::mutex fileLock;

    // Under stateLock.
    std::mutex stateLock;
    std::unique_ptr<Snapshot> pending; // waiting to be written
    bool writing = false;              // a snapshot is being written
    bool dirty = false;                // records changed since the newest snapshot
    juce::uint64 finishedGeneration = 0;
    juce::String finishedMessage; // of the newest finished write; empty when it worked

    void give (std::unique_ptr<Snapshot> snapshot)
    {
        {
            const std::lock_guard<std::mutex> lock (stateLock);
            pending = std::move (snapshot);
            dirty = false;
        }
        wake.notify_one();
    }

private:
    Library& owner;
    const std::shared_ptr<std::atomic<bool>> alive;
    std::condition_variable wake;
    bool quitting = false;

    void run() override
    {
        nameCurrentThread (getThreadName());
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock (stateLock);
                wake.wait (lock, [this] { return pending != nullptr || quitting; });
                if (pending == nullptr)
                    return;
            }

            // The snapshot is taken only once the file is ours, so a save on
            // the message thread that supersedes it can never be overwritten by it.
            const std::lock_guard<std::mutex> file (fileLock);
            std::unique_ptr<Snapshot> snapshot;
            {
                const std::lock_guard<std::mutex> lock (stateLock);
                snapshot = std::move (pending);
                writing = snapshot != nullptr;
            }
            if (snapshot == nullptr)
                continue;

            const auto reason = writeLibrary (snapshot->file, snapshot->tracks, snapshot->mixes);
            const auto message = reason.isEmpty() ? juce::String() : couldNotSaveTo (snapshot->file);
            if (reason.isNotEmpty())
            {
                std::printf ("[library] save failed: %s\n", reason.toRawUTF8());
                std::fflush (stdout);
            }
            const auto generation = snapshot->generation;
            snapshot.reset();
            {
                const std::lock_guard<std::mutex> lock (stateLock);
                writing = false;
                finishedGeneration = generation;
                finishedMessage = message;
            }

            auto* library = &owner;
            juce::MessageManager::callAsync (
                [library, flag = alive, generation, message]
                {
                    if (flag->load())
                        library->writeFinished (generation, message);
                });
        }
    }
};

Library::Library() = default;

Library::~Library()
{
    alive->store (false);
    // A folder walk looks for the request at every file it meets; what it
    // found and hasn't handed over is dropped with it.
    if (folderWalker != nullptr)
        folderWalker->removeAllJobs (true, 10000);
    folderWalker.reset();
    // Running analyses see the request between their steps and inside their
    // loops, so they end well within the wait.
    if (!analysisPool->removeAllJobs (true, 10000))
    {
        std::printf ("[library] an analysis was still running after 10 s\n");
        std::fflush (stdout);
    }
    analysisPool.reset();
    waveformPool.reset();
    if (fileChecker != nullptr)
        fileChecker->removeAllJobs (true, 4000);
    fileChecker.reset();
    // Whoever listens for failures may be going away too: a failure now only
    // goes to standard output.
    onSaveFailed = nullptr;
    flushSaves();
    saver.reset();
}

bool Library::save()
{
    saveAskedSinceTold = saveAskedSinceTold || !retryingSave;
    const auto file = libraryFile();
    if (savesBlocked)
        return failSave (loadMessage, "the damaged " + file.getFullPathName() + " is still in the way");

    // These records are the newest: whatever waits for the saving thread is superseded.
    copying.reset();
    const auto generation = ++saveGeneration;
    std::unique_lock<std::mutex> fileGuard;
    if (saver != nullptr)
    {
        {
            const std::lock_guard<std::mutex> lock (saver->stateLock);
            saver->pending.reset();
            saver->dirty = false;
        }
        fileGuard = std::unique_lock<std::mutex> (saver->fileLock); // waits for a write under way
    }

    const auto reason = writeLibrary (file, tracks, mixes);
    const auto message = reason.isEmpty() ? juce::String() : couldNotSaveTo (file);
    if (reason.isNotEmpty())
    {
        std::printf ("[library] save failed: %s\n", reason.toRawUTF8());
        std::fflush (stdout);
    }
    if (saver != nullptr)
    {
        const std::lock_guard<std::mutex> lock (saver->stateLock);
        saver->finishedGeneration = generation;
        saver->finishedMessage = message;
    }
    return reportSave (generation, message);
}

struct Library::SnapshotCopy
{
    std::unique_ptr<Saver::Snapshot> snapshot = std::make_unique<Saver::Snapshot>();
    double ms = 0;                 // spent copying so far, over all turns
    bool changedMeanwhile = false; // a save was asked for after the copy began
    bool spread = false;           // over more than one turn
    juce::uint64 number = 0;       // which copy this is, as its next turn knows it
};

void Library::handOverSnapshot()
{
    copying = std::make_unique<SnapshotCopy>();
    copying->number = ++snapshotCopies;
    copying->snapshot->tracks.reserve (tracks.size());
    copyMoreOfSnapshot();
}

// Copies tracks until the turn's time is used, then lets the message loop
// run and goes on in the next turn. Tracks edited meanwhile are saved by the
// write after this one (the copy notes that a save was asked for); tracks
// added, removed or reordered meanwhile would leave the copy out of step
// with the library, so that is checked when it is done, and the records are
// then copied again in one go.
void Library::copyMoreOfSnapshot()
{
    auto& copy = *copying;
    auto& to = copy.snapshot->tracks;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto goOnNextTurn = [&]
    {
        return juce::MessageManager::getInstanceWithoutCreating() != nullptr
               && juce::MessageManager::callAsync (
                   [library = this, token = alive, which = copy.number]
                   {
                       if (!token->load() || library->copying == nullptr || library->copying->number != which)
                           return;
                       // Counted as the turn that began the copy is: analysis
                       // results wait the longer for it.
                       const auto begin = juce::Time::getMillisecondCounterHiRes();
                       library->copyMoreOfSnapshot();
                       library->holdOffGathered (juce::Time::getMillisecondCounterHiRes() - begin);
                   });
    };
    constexpr size_t block = 256;
    while (to.size() < tracks.size())
    {
        const auto end = std::min (tracks.size(), to.size() + block);
        to.insert (to.end(), tracks.begin() + (std::ptrdiff_t) to.size(), tracks.begin() + (std::ptrdiff_t) end);
        if (to.size() < tracks.size() && juce::Time::getMillisecondCounterHiRes() - start >= snapshotTurnMs && goOnNextTurn())
        {
            copy.ms += juce::Time::getMillisecondCounterHiRes() - start;
            copy.spread = true;
            return;
        }
    }

    const auto inStep = [&]
    {
        if (to.size() != tracks.size())
            return false;
        for (size_t i = 0; i < to.size(); ++i)
            if (to[i].id != tracks[i].id)
                return false;
        return true;
    };
    if (copy.spread && !inStep())
        to.assign (tracks.begin(), tracks.end());
    copy.snapshot->mixes = mixes;
    copy.snapshot->file = libraryFile();
    copy.snapshot->generation = ++saveGeneration;
    const bool changed = copy.changedMeanwhile;
    snapshotMs = copy.ms + juce::Time::getMillisecondCounterHiRes() - start;
    auto snapshot = std::move (copy.snapshot);
    copying.reset();
    saver->give (std::move (snapshot));
    if (changed)
    {
        const std::lock_guard<std::mutex> lock (saver->stateLock);
        saver->dirty = true; // written after this one, as an edit during a write is
    }
}

void Library::saveInBackground()
{
    saveAskedSinceTold = saveAskedSinceTold || !retryingSave;
    if (savesBlocked)
    {
        failSave (loadMessage, "the damaged " + libraryFile().getFullPathName() + " is still in the way");
        return;
    }
    if (saver == nullptr)
        saver = std::make_unique<Saver> (*this);

    if (copying != nullptr)
    {
        copying->changedMeanwhile = true;
        return;
    }
    {
        const std::lock_guard<std::mutex> lock (saver->stateLock);
        if (saver->writing || saver->pending != nullptr)
        {
            saver->dirty = true; // written as soon as the saving thread is free
            return;
        }
    }
    handOverSnapshot();
}

void Library::writeFinished (juce::uint64 generation, const juce::String& message)
{
    reportSave (generation, message);

    bool more = false;
    {
        const std::lock_guard<std::mutex> lock (saver->stateLock);
        more = saver->dirty && !saver->writing && saver->pending == nullptr;
    }
    if (!more)
        return;
    // Changes made while a write was under way are copied for the next one,
    // a copy whose cost grows with the library: it waits six times as long
    // as the last took, so back-to-back saves (a large import's analysis)
    // keep to a seventh of the message thread.
    tunelark::callAfterDelay ((int) std::ceil (juce::jmax (1.0, 6.0 * snapshotMs)),
                                 [library = this, token = alive]
                                 {
                                     if (!token->load() || library->saver == nullptr)
                                         return;
                                     bool still = false;
                                     {
                                         const std::lock_guard<std::mutex> lock (library->saver->stateLock);
                                         still = library->saver->dirty && !library->saver->writing && library->saver->pending == nullptr;
                                     }
                                     if (still && library->copying == nullptr)
                                         library->handOverSnapshot();
                                 });
}

bool Library::flushSaves()
{
    if (resultsUnsaved)
    {
        resultsUnsaved = false;
        saveInBackground();
    }
    // After a failed save the records are only in memory: they are written
    // once more here (the quit's last chance), as they are whenever the
    // saving thread still has some waiting.
    const juce::ScopedValueSetter<bool> retrying (retryingSave, true);
    if (saver == nullptr)
        return lastSaveError.isEmpty() || save();

    bool unwritten = copying != nullptr || lastSaveError.isNotEmpty();
    {
        const std::lock_guard<std::mutex> lock (saver->stateLock);
        unwritten = unwritten || saver->dirty || saver->pending != nullptr;
    }
    // Writing the records here is at least as new as anything still waiting.
    if (unwritten)
        return save();

    juce::uint64 generation = 0;
    juce::String message;
    {
        const std::lock_guard<std::mutex> file (saver->fileLock); // the write under way, if any, is done
        const std::lock_guard<std::mutex> lock (saver->stateLock);
        generation = saver->finishedGeneration;
        message = saver->finishedMessage;
    }
    if (message.isNotEmpty() && generation > reportedGeneration)
        return save(); // a failed write not heard of yet
    reportSave (generation, message);
    return lastSaveError.isEmpty();
}

void Library::saveAndNotify()
{
    saveInBackground();
    sendChangeMessage();
}

void Library::rebuildPathIndex() const
{
    std::vector<std::pair<juce::String, juce::String>> pathsAndIds;
    pathsAndIds.reserve (tracks.size());
    for (const auto& track : tracks)
        pathsAndIds.emplace_back (track.path, track.id);
    pathindex::rebuild (std::move (pathsAndIds));
}

void Library::indexTracks() const
{
    trackIndex.clear();
    trackIndex.reserve (tracks.size());
    indexedIds.clear();
    indexedIds.reserve (tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        trackIndex.emplace (tracks[i].id, i); // the first of equal ids stays
        indexedIds.push_back (tracks[i].id);
    }
    indexedStorage = tracks.data();
    indexedCount = tracks.size();
}

void Library::indexEveryId() const
{
    // An id keeps its text while it is shared (a changed string gets a text
    // of its own), so an id whose text is still the indexed one is unchanged.
    auto current = indexedStorage == tracks.data() && indexedCount == tracks.size() && indexedIds.size() == tracks.size();
    for (size_t i = 0; current && i < tracks.size(); ++i)
        current = tracks[i].id.getCharPointer() == indexedIds[i].getCharPointer();
    if (!current)
        indexTracks();
}

const Track* Library::firstIndexedTrack (const juce::String& id) const
{
    const auto found = trackIndex.find (id);
    return found != trackIndex.end() ? &tracks[found->second] : nullptr;
}

const Track* Library::lookUpTrack (const juce::String& id) const
{
    // Tracks added or removed move or resize the list. Tracks added at its
    // end (an import, batch by batch) are indexed on their own: what the
    // index holds is checked against the list below, so a track moved
    // meanwhile is still found.
    if (indexedStorage != tracks.data() || indexedCount != tracks.size())
    {
        if (tracks.size() > indexedCount && indexedCount > 0 && indexedIds.size() == indexedCount
            && tracks[indexedCount - 1].id.getCharPointer() == indexedIds.back().getCharPointer())
        {
            for (size_t i = indexedCount; i < tracks.size(); ++i)
            {
                trackIndex.emplace (tracks[i].id, i);
                indexedIds.push_back (tracks[i].id);
            }
            indexedStorage = tracks.data();
            indexedCount = tracks.size();
        }
        else
        {
            indexTracks();
        }
    }

    if (const auto found = trackIndex.find (id); found != trackIndex.end() && tracks[found->second].id == id)
        return &tracks[found->second];

    // A track whose id was changed in place, or a list replaced by one of the
    // same length, isn't in the index yet: look through them all, and index
    // again when the track is there.
    for (const auto& track : tracks)
        if (track.id == id)
        {
            indexTracks();
            return &track;
        }
    return nullptr;
}

Track* Library::findTrack (const juce::String& id)
{
    return const_cast<Track*> (lookUpTrack (id));
}

const Track* Library::findTrack (const juce::String& id) const
{
    return lookUpTrack (id);
}

Mix* Library::findMix (const juce::String& id)
{
    for (auto& mix : mixes)
        if (mix.id == id)
            return &mix;
    return nullptr;
}
} // namespace tunelark
