#include "app/ImportReading.h"

#include "engine/NamedThreadPool.h"
#include "interop/ImportedFiles.h"
#include "interop/M3uPlaylist.h"
#include "interop/SeratoCrate.h"
#include "library/FolderEntries.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tunelark
{
namespace
{
    bool shouldStop()
    {
        return NamedThreadPool::currentJobShouldExit();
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

    // The list's paths that name music files on this computer. A path from
    // the list only ever becomes the music file it names.
    ReadPlaylist filesOf (const Interop::RekordboxPlaylist& list)
    {
        ReadPlaylist read;
        read.name = list.name;
        for (const auto& path : list.paths)
        {
            if (shouldStop())
                break;
            if (const auto file = Interop::existingAudioFile (path))
                read.files.add (*file);
        }
        return read;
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

    // A file's bytes, by a path of bytes: what another system named in its
    // own encoding opens too.
    bool readWhole (const std::string& path, juce::MemoryBlock& bytes)
    {
        std::unique_ptr<std::FILE, int (*) (std::FILE*)> file (std::fopen (path.c_str(), "rb"), &std::fclose);
        if (file == nullptr)
            return false;
        char buffer[65536];
        while (const auto n = std::fread (buffer, 1, sizeof (buffer), file.get()))
            bytes.append (buffer, n);
        return std::ferror (file.get()) == 0;
    }

    // The crates in the folder's "Subcrates", sorted by name with the paths
    // made local. Crate files that can't be read are left out. A crate's
    // name only names its mix, so one that another system wrote in its own
    // encoding comes in too, shown with U+FFFD for the bytes that aren't text.
    std::vector<Interop::RekordboxPlaylist> readSeratoCrates (const juce::File& folder)
    {
        const auto driveTop = Interop::fileSystemRootOf (folder);
        std::vector<std::pair<juce::String, Interop::RekordboxPlaylist>> crates; // file name, crate
        forEachEntry (folder.getChildFile ("Subcrates"),
                      [&] (const FolderEntry& entry)
                      {
                          if (shouldStop())
                              return false;
                          const auto name = entry.shownName();
                          juce::MemoryBlock bytes;
                          if (!entry.isFile || !name.endsWith (".crate") || !readWhole (entry.path(), bytes))
                              return true;
                          Interop::RekordboxPlaylist crate;
                          crate.name = name.dropLastCharacters (6).replace ("%%", " / ");
                          for (const auto& stored : Interop::parseSeratoCrate (bytes))
                              crate.paths.add (seratoTrackPath (stored, driveTop));
                          crates.emplace_back (name, std::move (crate));
                          return true;
                      });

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
} // namespace

DjLibraryKind djLibraryKindOf (const juce::File& item)
{
    if (isSeratoFolder (item))
        return DjLibraryKind::serato;
    const auto extension = extensionOf (item);
    if (extension == ".xml")
        return DjLibraryKind::rekordbox;
    if (extension == ".m3u" || extension == ".m3u8")
        return DjLibraryKind::playlist;
    return DjLibraryKind::none;
}

DjLibraryRead readDjLibrary (const juce::File& item, DjLibraryKind kind)
{
    DjLibraryRead read;
    read.kind = kind;
    read.item = item;

    if (kind == DjLibraryKind::serato)
    {
        for (const auto& crate : readSeratoCrates (item))
            read.playlists.push_back (filesOf (crate));
    }
    else if (kind == DjLibraryKind::rekordbox)
    {
        Interop::RekordboxCollection collection;
        if (Interop::isRegularFile (item))
            collection = Interop::readRekordboxXml (item);
        else
            collection.error = "File not found: " + item.getFullPathName();
        read.error = collection.error;
        if (read.error.isEmpty())
        {
            read.entryFiles.reserve (collection.tracks.size());
            for (const auto& entry : collection.tracks)
            {
                if (shouldStop())
                    break;
                read.entryFiles.push_back (Interop::existingAudioFile (entry.path));
            }
            read.entries = std::move (collection.tracks);
            read.entries.resize (read.entryFiles.size());
            for (const auto& playlist : collection.playlists)
                read.playlists.push_back (filesOf (playlist));
        }
    }
    else if (kind == DjLibraryKind::playlist)
    {
        juce::MemoryBlock bytes;
        if (Interop::isRegularFile (item) && !item.loadFileAsData (bytes))
            bytes.reset();
        read.playlists.push_back (filesOf (Interop::readM3uPlaylist (bytes, item)));
    }
    return read;
}
} // namespace tunelark
