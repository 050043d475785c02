// The import flow: the file chooser and what it hands over, with the
// libraries and playlists of other DJ programs turned into tracks and mixes.

#include "app/AppState.h"

#include "app/Analytics.h"
#include "app/ImportReading.h"
#include "app/TracksByPath.h"
#include "interop/ImportedFiles.h"
#include "interop/RekordboxXml.h"
#include "platform/NextTurn.h"
#include "ui/ErrorBox.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

namespace Interop = tunelark::Interop;

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void sendImportEvent (const char* from, int lists)
{
    if (!Analytics::isEnabled())
        return;
    juce::NamedValueSet params;
    params.set ("from", from);
    params.set ("lists", lists);
    Analytics::send ("import_library", params);
}

// "1 track", "2 tracks", "0 tracks".
juce::String counted (int count, const juce::String& thing)
{
    return juce::String (count) + " " + thing + (count == 1 ? "" : "s");
}

// Takes over what a rekordbox track entry knows into its library track;
// true when anything was taken.
bool applyRekordboxTrack (const Interop::RekordboxTrack& entry, tunelark::Track& track)
{
    auto updated = false;

    if (entry.grid.has_value() && entry.grid->bpm > 0)
    {
        track.bpm = entry.grid->bpm;
        track.firstBeat = entry.grid->firstBeat;
        track.gridAnchors = entry.grid->anchors;
        track.importedGrid = true;
        updated = true;
    }

    if (entry.key.isNotEmpty() && track.key.isEmpty())
    {
        track.key = entry.key;
        track.importedKey = true;
        updated = true;
    }

    // Cues only onto a track without hot cues of its own; a later mark on
    // the same pad wins.
    const auto hasHotCue = std::any_of (track.hotCues.begin(), track.hotCues.end(), [] (const auto& cue) { return cue.has_value(); });
    if (!hasHotCue)
        for (const auto& mark : entry.marks)
        {
            if (mark.num >= 0 && mark.num < tunelark::hotCueSlots)
            {
                const auto pad = (size_t) mark.num;
                track.hotCues[pad] = mark.start;
                track.hotCueNames[pad] = mark.name;
                if (mark.isLoop && entry.grid.has_value())
                {
                    // In whole quarter beats; a loop that rounds to nothing
                    // or runs backwards is no loop.
                    const auto beats = std::round (4 * (entry.grid->beatAt (mark.end) - entry.grid->beatAt (mark.start))) / 4;
                    if (std::isfinite (beats) && beats > 0)
                        track.hotCueLoops[pad] = beats;
                }
                updated = true;
            }
            else if (!track.cuePoint.has_value())
            {
                track.cuePoint = mark.start;
                updated = true;
            }
        }

    const auto fill = [&updated] (juce::String& field, const juce::String& value)
    {
        if (field.isEmpty() && value.isNotEmpty())
        {
            field = value;
            updated = true;
        }
    };
    fill (track.genre, entry.genre);
    fill (track.album, entry.album);
    fill (track.comment, entry.comments);
    return updated;
}
} // namespace

void AppState::chooseImport()
{
    importChooser = std::make_unique<juce::FileChooser> (
        "Import music, a rekordbox XML, playlists or a _Serato_ folder", juce::File::getSpecialLocation (juce::File::userMusicDirectory),
        "*.mp3;*.m4a;*.aac;*.wav;*.aif;*.aiff;*.flac;*.caf;*.ogg;*.xml;*.m3u;*.m3u8", true);
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems;
    auto* chooser = importChooser.get();
    chooser->launchAsync (flags,
                          [this, chooser] (const juce::FileChooser& done)
                          {
                              // The chooser belongs to this state, so the state still exists when it answers.
                              if (chooser != importChooser.get())
                                  return;
                              juce::Array<juce::File> files;
                              for (const auto& url : done.getURLResults())
                                  if (url.isLocalFile())
                                      files.add (url.getLocalFile());
                              if (!files.isEmpty())
                                  importFiles (files);
                          });
}

void AppState::importFiles (const juce::Array<juce::File>& filesAndFolders)
{
    importItems (filesAndFolders,
                 [] (const juce::StringArray& messages)
                 {
                     if (!messages.isEmpty())
                         tunelark::showBox (juce::MessageBoxOptions()
                                                .withIconType (juce::MessageBoxIconType::InfoIcon)
                                                .withTitle ("Imported")
                                                .withMessage (messages.joinIntoString ("\n"))
                                                .withButton ("OK"));
                 });
}

struct AppState::ImportApplying
{
    std::shared_ptr<std::vector<tunelark::DjLibraryRead>> reads;
    std::function<void (const juce::StringArray&)> done;
    juce::StringArray messages;
    juce::Array<juce::File> rest;
    size_t item = 0; // the read being applied

    tunelark::TracksByPath byPath;

    // A rekordbox collection under way: its next entry and the counts for
    // its summary line.
    size_t entry = 0;
    int notFound = 0, updated = 0;
    bool entriesIn = false; // all its entries are in: its playlists and line are next

    // The lists of the read under way: the next list and its next file, the
    // mix being made of it (it joins the library whole), the tracks that
    // went into it, and how many mixes were made so far.
    size_t list = 0, file = 0;
    std::optional<tunelark::Mix> mix;
    juce::StringArray trackIds;
    int made = 0;

    // Done with one read: ready for the next.
    void nextItem()
    {
        ++item;
        entry = 0;
        notFound = updated = 0;
        entriesIn = false;
        list = file = 0;
        mix.reset();
        trackIds.clear();
        made = 0;
    }
};

void AppState::importItems (const juce::Array<juce::File>& filesAndFolders, std::function<void (const juce::StringArray&)> done)
{
    std::vector<tunelark::DjLibraryKind> kinds;
    for (const auto& item : filesAndFolders)
        kinds.push_back (tunelark::djLibraryKindOf (item));

    // Music alone is the library's own import, at once as ever.
    if (std::all_of (kinds.begin(), kinds.end(), [] (auto kind) { return kind == tunelark::DjLibraryKind::none; }))
    {
        if (!filesAndFolders.isEmpty())
            library.importFiles (filesAndFolders);
        done ({});
        return;
    }

    // A collection of tens of thousands of tracks takes seconds to read, so
    // it is read on the import thread and applied here once it is whole; the
    // library only ever changes on the message thread.
    if (importReader == nullptr)
        importReader = std::make_unique<tunelark::NamedThreadPool> ("Tunelark import", 1);
    importReader->addJob (
        [this, items = filesAndFolders, kinds = std::move (kinds), read = readLibraryItem, alive = importAlive, done = std::move (done)]
        {
            auto reads = std::make_shared<std::vector<tunelark::DjLibraryRead>>();
            for (int i = 0; i < items.size(); ++i)
            {
                if (tunelark::NamedThreadPool::currentJobShouldExit())
                    return;
                const auto kind = kinds[(size_t) i];
                if (kind == tunelark::DjLibraryKind::none)
                {
                    tunelark::DjLibraryRead rest;
                    rest.item = items[i];
                    reads->push_back (std::move (rest));
                }
                else
                    reads->push_back (read (items[i], kind));
            }
            if (tunelark::NamedThreadPool::currentJobShouldExit())
                return;

            auto applying = std::make_shared<ImportApplying>();
            applying->reads = std::move (reads);
            applying->done = std::move (done);
            tunelark::callNextTurn (
                [this, alive, applying]
                {
                    if (*alive)
                        applyImport (applying);
                });
        });
}

namespace
{
// How long one slice of an import may take on the message thread, and how
// many files go to the library at a time within it (each new file costs
// tens of microseconds, and a slice ends only between them).
constexpr double importSliceMs = 10.0;
constexpr int importFilesAtATime = 50;

// Lets go of `held` on the import thread: what a collection of tens of
// thousands of tracks leaves takes tens of milliseconds to free, a turn the
// message thread would otherwise spend on it alone.
template <typename T>
void letGoElsewhere (tunelark::NamedThreadPool& pool, T held)
{
    pool.addJob ([gone = std::make_shared<T> (std::move (held))] {});
}
} // namespace

void AppState::applyImport (const std::shared_ptr<ImportApplying>& applying)
{
    using Kind = tunelark::DjLibraryKind;
    auto& a = *applying;
    const auto sliceEnd = nowMs() + importSliceMs;
    // The next slice in a turn of its own, after whatever the window has waiting.
    const auto goOnNextTurn = [this, applying]
    {
        tunelark::callNextTurn (
            [this, alive = importAlive, applying]
            {
                if (*alive)
                    applyImport (applying);
            });
    };

    while (a.item < a.reads->size())
    {
        const auto& read = (*a.reads)[a.item];
        if (read.kind == Kind::none)
        {
            a.rest.add (read.item);
            a.nextItem();
            continue;
        }
        if (read.kind == Kind::rekordbox && read.error.isNotEmpty())
        {
            a.messages.add (read.item.getFileName() + ": " + read.error);
            a.nextItem();
            continue;
        }

        if (read.kind == Kind::rekordbox && !a.entriesIn)
        {
            // The playlists come in a turn of their own once the tracks are in.
            a.entriesIn = applyRekordboxEntries (a, sliceEnd);
            goOnNextTurn();
            return;
        }

        const auto prefix = read.kind == Kind::rekordbox ? juce::String ("rekordbox: ")
                                                         : (read.kind == Kind::serato ? juce::String ("Serato: ") : juce::String());
        if (!makeMixesFromPlaylists (a, read.playlists, prefix, sliceEnd))
        {
            goOnNextTurn();
            return;
        }
        summarise (a, read);
        a.nextItem();
        if (nowMs() >= sliceEnd && a.item < a.reads->size())
        {
            goOnNextTurn();
            return;
        }
    }

    if (!a.rest.isEmpty())
        library.importFiles (a.rest);
    a.done (a.messages);
    // What was read (tens of thousands of entries) and the index are let go
    // off this thread.
    letGoElsewhere (*importReader, std::exchange (a.reads, {}));
    letGoElsewhere (*importReader, std::exchange (a.byPath, {}));
}

void AppState::summarise (ImportApplying& a, const tunelark::DjLibraryRead& read)
{
    using Kind = tunelark::DjLibraryKind;
    const auto made = a.made;
    if (read.kind == Kind::rekordbox)
    {
        const auto entries = (int) read.entries.size();
        auto message = "rekordbox: " + counted (entries - a.notFound, "track") + " (" + juce::String (a.updated) +
                       " with their beat grid and cues), " + counted (made, "playlist") + " made into " + (made == 1 ? "a mix" : "mixes");
        if (a.notFound > 0)
            message << ", " << counted (a.notFound, "file") << " not found on this computer";
        a.messages.add (message);
        sendImportEvent ("rekordbox", made);
    }
    else if (read.kind == Kind::serato)
    {
        const auto count = (int) read.playlists.size();
        auto message =
            "Serato: " + juce::String (made) + " of " + counted (count, "crate") + " made into " + (made == 1 ? "a mix" : "mixes");
        if (made < count)
            message << " (the rest had no files on this computer)";
        a.messages.add (message);
        sendImportEvent ("serato", made);
    }
    else if (read.kind == Kind::playlist && !read.playlists.empty())
    {
        a.messages.add (made == 1 ? "Playlist " + read.playlists.front().name + " made into a mix"
                                  : "None of the files in " + read.item.getFileName() + " are on this computer");
        sendImportEvent ("m3u", made);
    }
}

bool AppState::applyRekordboxEntries (ImportApplying& a, double sliceEnd)
{
    const auto& read = (*a.reads)[a.item];
    if (!a.byPath.catchUp (library, sliceEnd))
        return false;
    // Room for every entry at once: growing the list as the batches come
    // moves every track a batch finds there, tens of milliseconds a time
    // at tens of thousands.
    if (a.entry == 0)
        library.tracks.reserve (library.tracks.size() + read.entries.size());

    while (a.entry < read.entries.size())
    {
        const auto end = std::min (read.entries.size(), a.entry + (size_t) importFilesAtATime);
        juce::Array<juce::File> files;
        for (auto i = a.entry; i < end; ++i)
            if (read.entryFiles[i].has_value())
                files.add (*read.entryFiles[i]);
        library.importFilesGathered (files);
        a.byPath.catchUp (library, std::numeric_limits<double>::infinity()); // the tracks just added

        for (auto i = a.entry; i < end; ++i)
        {
            const auto& entry = read.entries[i];
            auto* track = a.byPath.find (library, Interop::normalisedAbsolutePath (entry.path));
            if (track == nullptr)
            {
                ++a.notFound;
                continue;
            }
            if (applyRekordboxTrack (entry, *track))
                ++a.updated;
        }
        a.entry = end;
        if (nowMs() >= sliceEnd)
            break;
    }
    return a.entry >= read.entries.size();
}

bool AppState::isDjLibraryItem (const juce::File& item)
{
    return tunelark::djLibraryKindOf (item) != tunelark::DjLibraryKind::none;
}

bool AppState::makeMixesFromPlaylists (ImportApplying& a, const std::vector<tunelark::ReadPlaylist>& playlists,
                                       const juce::String& namePrefix, double sliceEnd)
{
    if (!a.byPath.catchUp (library, sliceEnd))
        return false;

    while (a.list < playlists.size())
    {
        const auto& files = playlists[a.list].files;
        if (files.isEmpty())
        {
            ++a.list;
            continue;
        }
        if (!a.mix.has_value())
        {
            a.mix.emplace();
            a.mix->id = tunelark::newRecordId();
            a.mix->name = namePrefix + playlists[a.list].name;
            a.mix->masterBPM = 124;
            a.mix->createdAt = juce::Time::getCurrentTime();
            a.mix->entries.reserve ((size_t) files.size());
        }

        while (a.file < (size_t) files.size())
        {
            const auto end = std::min ((size_t) files.size(), a.file + (size_t) importFilesAtATime);
            juce::Array<juce::File> some;
            for (auto i = a.file; i < end; ++i)
                some.add (files.getReference ((int) i));
            library.importFilesGathered (some);
            a.byPath.catchUp (library, std::numeric_limits<double>::infinity()); // the tracks just added

            // The stem model is looked for once for the whole list, not once
            // an entry: a crate of thousands would hold the window for seconds.
            auto heard = std::exchange (library.onTrackAddedToMix, nullptr);
            // Files the library didn't take (no music extension) are passed over.
            for (const auto& file : some)
                if (const auto* track = a.byPath.find (library, file.getFullPathName()))
                {
                    library.appendEntry (*a.mix, track->id);
                    a.trackIds.add (track->id);
                }
            library.onTrackAddedToMix = std::move (heard);
            a.file = end;
            if (a.file < (size_t) files.size() && nowMs() >= sliceEnd)
                return false;
        }

        // The list counts as made even when none of its files became a track.
        library.addMix (std::move (*a.mix));
        a.mix.reset();
        // As each added track would be: split in the background once the
        // model is there; without it, nothing is said.
        if (library.onTrackAddedToMix != nullptr && !a.trackIds.isEmpty())
            if (const auto count = stems.stemCount(); stems.checkModel (count).isEmpty())
                stems.split (a.trackIds, count, false);
        a.trackIds.clear();
        ++a.made;
        ++a.list;
        a.file = 0;
        if (a.list < playlists.size() && nowMs() >= sliceEnd)
            return false;
    }

    // On the saving thread: a collection of tens of thousands takes a while
    // to write.
    library.saveAndNotify();
    return true;
}
