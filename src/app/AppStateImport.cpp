// The import flow: the file chooser and what it hands over, with the
// libraries and playlists of other DJ programs turned into tracks and mixes.

#include "app/AppState.h"

#include "app/Analytics.h"
#include "app/ImportReading.h"
#include "interop/ImportedFiles.h"
#include "interop/RekordboxXml.h"
#include "ui/ErrorBox.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace Interop = tunelark::Interop;

namespace
{
// The first library track with each path.
std::unordered_map<std::string, tunelark::Track*> tracksByPath (tunelark::Library& library)
{
    std::unordered_map<std::string, tunelark::Track*> byPath;
    byPath.reserve (library.tracks.size());
    for (auto& track : library.tracks)
        byPath.emplace (track.path.toStdString(), &track);
    return byPath;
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

    // A rekordbox collection under way: its next entry, the library tracks'
    // ids by path (by id, since the list may move between slices), and the
    // counts for its summary line.
    size_t entry = 0;
    std::unordered_map<std::string, juce::String> idByPath;
    int notFound = 0, updated = 0;
    bool entriesIn = false; // all its entries are in: its playlists and line are next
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
            juce::MessageManager::callAsync (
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
// many track entries go to the library at a time within it (each new file
// costs about a tenth of a millisecond, and a slice ends only between them).
constexpr double importSliceMs = 25.0;
constexpr size_t importEntriesAtATime = 100;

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
    auto& a = *applying;
    const auto sliceEnd = juce::Time::getMillisecondCounterHiRes() + importSliceMs;
    while (a.item < a.reads->size())
    {
        const auto& read = (*a.reads)[a.item];
        if (read.kind == tunelark::DjLibraryKind::none)
            a.rest.add (read.item);
        else if (read.kind == tunelark::DjLibraryKind::rekordbox && read.error.isEmpty())
        {
            if (!a.entriesIn)
            {
                // The playlists, the save and the summary come in a turn of
                // their own: at tens of thousands of tracks the save's copy
                // of the records alone takes a while.
                a.entriesIn = applyRekordboxEntries (a, sliceEnd);
                juce::MessageManager::callAsync (
                    [this, alive = importAlive, applying]
                    {
                        if (*alive)
                            applyImport (applying);
                    });
                return;
            }
            const auto made = makeMixesFromPlaylists (read.playlists, "rekordbox: ");
            const auto entries = (int) read.entries.size();
            auto message = "rekordbox: " + counted (entries - a.notFound, "track") + " (" + juce::String (a.updated) +
                           " with their beat grid and cues), " + counted (made, "playlist") + " made into " +
                           (made == 1 ? "a mix" : "mixes");
            if (a.notFound > 0)
                message << ", " << counted (a.notFound, "file") << " not found on this computer";
            a.messages.add (message);
            sendImportEvent ("rekordbox", made);
            a.entry = 0;
            letGoElsewhere (*importReader, std::exchange (a.idByPath, {}));
            a.notFound = a.updated = 0;
            a.entriesIn = false;
        }
        else
            applyDjLibrary (read, a.messages);
        ++a.item;
    }

    if (!a.rest.isEmpty())
        library.importFiles (a.rest);
    a.done (a.messages);
    // What was read (tens of thousands of entries) is let go off this thread.
    letGoElsewhere (*importReader, std::exchange (a.reads, {}));
}

bool AppState::applyRekordboxEntries (ImportApplying& a, double sliceEnd)
{
    const auto& read = (*a.reads)[a.item];
    if (a.entry == 0)
        for (const auto& track : library.tracks)
            a.idByPath.emplace (track.path.toStdString(), track.id); // the first track of a path stays

    while (a.entry < read.entries.size())
    {
        const auto end = std::min (read.entries.size(), a.entry + importEntriesAtATime);
        juce::Array<juce::File> files;
        for (auto i = a.entry; i < end; ++i)
            if (read.entryFiles[i].has_value())
                files.add (*read.entryFiles[i]);
        const auto before = library.tracks.size();
        library.importFilesGathered (files);
        for (auto i = before; i < library.tracks.size(); ++i)
            a.idByPath.emplace (library.tracks[i].path.toStdString(), library.tracks[i].id);

        for (auto i = a.entry; i < end; ++i)
        {
            const auto& entry = read.entries[i];
            const auto path = Interop::normalisedAbsolutePath (entry.path);
            const auto found = path.isEmpty() ? a.idByPath.end() : a.idByPath.find (path.toStdString());
            auto* track = found == a.idByPath.end() ? nullptr : library.findTrack (found->second);
            if (track == nullptr)
            {
                ++a.notFound;
                continue;
            }
            if (applyRekordboxTrack (entry, *track))
                ++a.updated;
        }
        a.entry = end;
        if (juce::Time::getMillisecondCounterHiRes() >= sliceEnd)
            break;
    }
    return a.entry >= read.entries.size();
}

bool AppState::isDjLibraryItem (const juce::File& item)
{
    return tunelark::djLibraryKindOf (item) != tunelark::DjLibraryKind::none;
}

void AppState::applyDjLibrary (const tunelark::DjLibraryRead& read, juce::StringArray& messages)
{
    using Kind = tunelark::DjLibraryKind;
    const auto& item = read.item;

    if (read.kind == Kind::serato)
    {
        const auto made = makeMixesFromPlaylists (read.playlists, "Serato: ");
        const auto count = (int) read.playlists.size();
        auto message =
            "Serato: " + juce::String (made) + " of " + counted (count, "crate") + " made into " + (made == 1 ? "a mix" : "mixes");
        if (made < count)
            message << " (the rest had no files on this computer)";
        messages.add (message);
        sendImportEvent ("serato", made);
        return;
    }

    if (read.kind == Kind::rekordbox)
    {
        // A collection that could be read comes in through applyImport, a
        // slice at a time.
        if (read.error.isNotEmpty())
            messages.add (item.getFileName() + ": " + read.error);
        return;
    }

    if (read.kind == Kind::playlist && !read.playlists.empty())
    {
        const auto& playlist = read.playlists.front();
        const auto made = makeMixesFromPlaylists (read.playlists, {});
        messages.add (made == 1 ? "Playlist " + playlist.name + " made into a mix"
                                : "None of the files in " + item.getFileName() + " are on this computer");
        sendImportEvent ("m3u", made);
    }
}

int AppState::makeMixesFromPlaylists (const std::vector<tunelark::ReadPlaylist>& playlists, const juce::String& namePrefix)
{
    auto made = 0;
    for (const auto& playlist : playlists)
    {
        const auto& files = playlist.files;
        if (files.isEmpty())
            continue;

        library.importFiles (files);
        const auto mixId = library.createMix (namePrefix + playlist.name, {}).id;
        juce::StringArray trackIds;
        {
            const auto byPath = tracksByPath (library);
            for (const auto& file : files)
                if (const auto found = byPath.find (file.getFullPathName().toStdString()); found != byPath.end())
                    trackIds.add (found->second->id);
        }
        // The stem model is looked for once for the whole list, not once an
        // entry: a crate of thousands would hold the window for seconds.
        auto heard = std::exchange (library.onTrackAddedToMix, nullptr);
        if (auto* mix = library.findMix (mixId))
            for (const auto& id : trackIds)
                library.appendEntry (*mix, id);
        const bool told = heard != nullptr;
        library.onTrackAddedToMix = std::move (heard);
        // As each added track would be: split in the background once the
        // model is there; without it, nothing is said.
        if (told)
            if (const auto count = stems.stemCount(); stems.checkModel (count).isEmpty())
                stems.split (trackIds, count, false);
        ++made;
    }

    // On the saving thread: a collection of tens of thousands takes a while
    // to write.
    library.saveAndNotify();
    return made;
}
