// The import flow: the file chooser and what it hands over, with the
// libraries and playlists of other DJ programs turned into tracks and mixes.

#include "app/AppState.h"

#include "app/Analytics.h"
#include "interop/ImportedFiles.h"
#include "interop/M3uPlaylist.h"
#include "interop/RekordboxXml.h"
#include "interop/SeratoCrate.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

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

bool isSeratoFolder (const juce::File& item)
{
    return item.isDirectory() && (item.getFileName() == "_Serato_" || item.getChildFile ("Subcrates").isDirectory());
}

// The extension from the last "." of the name, lower-cased, for files and folders alike.
juce::String extensionOf (const juce::File& item)
{
    const auto name = item.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    return dot >= 0 ? name.substring (dot).toLowerCase() : juce::String();
}

// A crate's track path on this computer. Serato stores it relative to the
// top of the drive that holds its folder; on a drive of its own that is
// where the drive is mounted, and on the system drive it is "/".
juce::String seratoTrackPath (const juce::String& stored, const juce::File& driveTop)
{
    if (stored.length() >= 2 && juce::CharacterFunctions::isLetter (stored[0]) && stored[1] == ':')
        return stored; // another computer's drive letter: no file here has that path

    auto relative = stored;
    while (relative.startsWithChar ('/'))
        relative = relative.substring (1);

    const auto onDrive = driveTop.getFullPathName().trimCharactersAtEnd ("/") + "/" + relative;
    if (driveTop.getFullPathName() == "/" || Interop::existingAudioFile (onDrive).has_value())
        return onDrive;
    return "/" + relative;
}

// The crates in the folder's "Subcrates", sorted by name with the paths
// made local. Crate files that can't be read are left out.
std::vector<Interop::RekordboxPlaylist> readSeratoCrates (const juce::File& folder)
{
    const auto driveTop = Interop::fileSystemRootOf (folder);
    std::vector<std::pair<juce::String, Interop::RekordboxPlaylist>> crates; // file name, crate
    for (const auto& file : folder.getChildFile ("Subcrates").findChildFiles (juce::File::findFiles, false, "*.crate"))
    {
        juce::MemoryBlock bytes;
        if (!Interop::isRegularFile (file) || !file.loadFileAsData (bytes))
            continue;
        Interop::RekordboxPlaylist crate;
        crate.name = file.getFileNameWithoutExtension().replace ("%%", " / ");
        for (const auto& stored : Interop::parseSeratoCrate (bytes))
            crate.paths.add (seratoTrackPath (stored, driveTop));
        crates.emplace_back (file.getFileName(), std::move (crate));
    }

    // Natural order (Set 2 before Set 10); names that tie keep the order of their file names.
    std::sort (crates.begin(), crates.end(),
               [] (const auto& a, const auto& b)
               {
                   const auto byName = a.second.name.compareNatural (b.second.name);
                   return byName != 0 ? byName < 0 : a.first < b.first;
               });

    std::vector<Interop::RekordboxPlaylist> sorted;
    sorted.reserve (crates.size());
    for (auto& crate : crates)
        sorted.push_back (std::move (crate.second));
    return sorted;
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
    juce::StringArray messages;
    juce::Array<juce::File> rest;
    for (const auto& item : filesAndFolders)
        if (!importDjLibrary (item, messages))
            rest.add (item);

    if (!rest.isEmpty())
        library.importFiles (rest);

    if (!messages.isEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Imported", messages.joinIntoString ("\n"), "OK");
}

bool AppState::isDjLibraryItem (const juce::File& item)
{
    if (isSeratoFolder (item))
        return true;
    const auto extension = extensionOf (item);
    return extension == ".m3u" || extension == ".m3u8" || extension == ".xml";
}

bool AppState::importDjLibrary (const juce::File& item, juce::StringArray& messages)
{
    if (isSeratoFolder (item))
    {
        const auto crates = readSeratoCrates (item);
        const auto made = makeMixesFromPlaylists (crates, "Serato: ");
        const auto count = (int) crates.size();
        auto message =
            "Serato: " + juce::String (made) + " of " + counted (count, "crate") + " made into " + (made == 1 ? "a mix" : "mixes");
        if (made < count)
            message << " (the rest had no files on this computer)";
        messages.add (message);
        sendImportEvent ("serato", made);
        return true;
    }

    const auto extension = extensionOf (item);
    if (extension == ".xml")
    {
        Interop::RekordboxCollection collection;
        if (Interop::isRegularFile (item))
            collection = Interop::readRekordboxXml (item);
        else
            collection.error = "File not found: " + item.getFullPathName();

        if (collection.error.isNotEmpty())
        {
            messages.add (item.getFileName() + ": " + collection.error);
            return true;
        }

        juce::Array<juce::File> files;
        for (const auto& entry : collection.tracks)
            if (const auto file = Interop::existingAudioFile (entry.path))
                files.add (*file);
        library.importFiles (files);

        auto notFound = 0, updated = 0;
        const auto byPath = tracksByPath (library);
        for (const auto& entry : collection.tracks)
        {
            const auto path = Interop::normalisedAbsolutePath (entry.path);
            const auto found = path.isEmpty() ? byPath.end() : byPath.find (path.toStdString());
            if (found == byPath.end())
            {
                ++notFound;
                continue;
            }
            if (applyRekordboxTrack (entry, *found->second))
                ++updated;
        }

        const auto made = makeMixesFromPlaylists (collection.playlists, "rekordbox: ");
        const auto entries = (int) collection.tracks.size();
        auto message = "rekordbox: " + counted (entries - notFound, "track") + " (" + juce::String (updated) +
                       " with their beat grid and cues), " + counted (made, "playlist") + " made into " + (made == 1 ? "a mix" : "mixes");
        if (notFound > 0)
            message << ", " << counted (notFound, "file") << " not found on this computer";
        messages.add (message);
        sendImportEvent ("rekordbox", made);
        return true;
    }

    if (extension == ".m3u" || extension == ".m3u8")
    {
        juce::MemoryBlock bytes;
        if (Interop::isRegularFile (item) && !item.loadFileAsData (bytes))
            bytes.reset();
        const auto playlist = Interop::readM3uPlaylist (bytes, item);
        const auto made = makeMixesFromPlaylists ({ playlist }, {});
        messages.add (made == 1 ? "Playlist " + playlist.name + " made into a mix"
                                : "None of the files in " + item.getFileName() + " are on this computer");
        sendImportEvent ("m3u", made);
        return true;
    }

    return false;
}

int AppState::makeMixesFromPlaylists (const std::vector<Interop::RekordboxPlaylist>& playlists, const juce::String& namePrefix)
{
    auto made = 0;
    for (const auto& playlist : playlists)
    {
        // A path from the list only ever becomes the music file it names.
        juce::Array<juce::File> files;
        for (const auto& path : playlist.paths)
            if (const auto file = Interop::existingAudioFile (path))
                files.add (*file);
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
        // Looked up again for each entry: what hears of an added track may change the library.
        for (const auto& id : trackIds)
            if (auto* mix = library.findMix (mixId))
                library.appendEntry (*mix, id);
        ++made;
    }

    library.save();
    library.sendChangeMessage();
    return made;
}
