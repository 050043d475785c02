#include "library/Library.h"
#include "platform/NextTurn.h"

#include "library/FolderEntries.h"

#include <atomic>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace tunelark
{
namespace
{
    const std::unordered_set<std::string>& audioExtensions()
    {
        static const std::unordered_set<std::string> extensions{ "mp3", "m4a", "aac", "wav", "aif", "aiff", "flac", "caf", "alac", "ogg" };
        return extensions;
    }

    // "Artist - Title" names both; any other name is the title alone.
    void nameFromFile (Track& track, const juce::File& file)
    {
        const auto name = file.getFileNameWithoutExtension();
        const auto separator = name.indexOf (" - ");
        if (separator >= 0)
        {
            track.artist = name.substring (0, separator).trim();
            track.title = name.substring (separator + 3).trim();
        }
        else
        {
            track.title = name;
            track.artist = "Unknown artist";
        }
    }

    // How many found files go to the message thread at a time, and how long
    // the walk holds on to fewer: the first rows show at once, and no batch
    // takes the message thread long.
    constexpr int walkBatchSize = 500;
    constexpr double walkBatchMs = 100.0;

    // The text the framework makes of a name that isn't text (as its
    // directory listing, a drop or a chooser does), worked out a character at
    // a time.
    juce::String frameworkText (const char* bytes)
    {
        std::u32string characters;
        for (juce::CharPointer_UTF8 at (bytes);;)
        {
            const auto c = at.getAndAdvance();
            if (c == 0)
                break;
            characters.push_back ((char32_t) c);
        }
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (characters.c_str())));
    }

    bool isFolderAt (const char* path)
    {
        struct stat info
        {
        };
        return ::stat (path, &info) == 0 && S_ISDIR (info.st_mode);
    }

    // The user hears of a name an import would have taken (a folder, or a
    // file with a music extension).
    void noteLeftOut (const juce::String& shownPath, bool isFolder, juce::StringArray& leftOut)
    {
        if (isFolder || isAudioFile (juce::File (shownPath)))
            leftOut.add (shownPath);
    }

    // What an item handed over by name leaves out: itself when its path
    // isn't text; when it is text that names nothing, the entry of its
    // folder whose name the framework turned into that text.
    void noteLeftOut (const juce::File& item, juce::StringArray& leftOut)
    {
        const auto* raw = item.getFullPathName().toRawUTF8();
        if (!isTextName (raw))
        {
            noteLeftOut (shownName (raw), isFolderAt (raw), leftOut);
            return;
        }
        forEachEntry (item.getParentDirectory(),
                      [&] (const FolderEntry& entry)
                      {
                          if (!entry.isText && frameworkText (entry.name) == item.getFileName())
                              noteLeftOut (entry.shownPath(), entry.isFolder, leftOut);
                          return true;
                      });
    }

    // Every file below a folder, hidden ones too, found with `found`; links
    // are followed, each folder read once however they lead to it. A name
    // that isn't text goes to `leftOut` (as noteLeftOut takes it) before it
    // could become text.
    void walkBelow (const juce::File& top, const std::function<bool()>& stop, const std::function<void (const juce::File&)>& found,
                    juce::StringArray& leftOut)
    {
        std::set<std::pair<dev_t, ino_t>> seen;
        std::vector<std::string> folders{ top.getFullPathName().toStdString() };
        if (struct stat info{}; ::stat (folders.back().c_str(), &info) == 0)
            seen.insert ({ info.st_dev, info.st_ino });
        while (!folders.empty() && !stop())
        {
            const auto folder = std::move (folders.back());
            folders.pop_back();
            std::vector<std::string> below;
            forEachEntry (folder,
                          [&] (const FolderEntry& entry)
                          {
                              if (stop())
                                  return false;
                              if (!entry.isText)
                                  noteLeftOut (entry.shownPath(), entry.isFolder, leftOut);
                              else if (entry.isFolder)
                              {
                                  if (seen.insert ({ entry.device, entry.inode }).second)
                                      below.push_back (entry.path());
                              }
                              else if (entry.exists) // not a link that leads nowhere
                                  if (const auto file = entry.file(); isAudioFile (file))
                                      found (file);
                              return true;
                          });
            // Depth first, the sub-folders in the order met.
            for (auto sub = below.rbegin(); sub != below.rend(); ++sub)
                folders.push_back (std::move (*sub));
        }
    }
} // namespace

bool isAudioFile (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    if (extension.length() < 2)
        return false;
    return audioExtensions().count (extension.substring (1).toLowerCase().toStdString()) > 0;
}

void Library::importFiles (const juce::Array<juce::File>& filesAndFolders)
{
    // Files named one by one come in at once, as their callers expect. A
    // folder may hold tens of thousands, so from the first folder on the
    // items are walked on the import thread, in order, and what it finds
    // comes in here in batches.
    juce::StringArray files;
    // Files whose names aren't text, or are text that names nothing (the
    // framework's text for a name that isn't UTF-8): the user hears of them.
    juce::Array<juce::File> notThere;
    int firstFolder = -1;
    for (int i = 0; i < filesAndFolders.size(); ++i)
    {
        const auto& item = filesAndFolders.getReference (i);
        if (item.getFullPathName().isEmpty())
            continue;
        if (!isTextName (item.getFullPathName().toRawUTF8()))
        {
            notThere.add (item);
            continue;
        }
        if (item.isDirectory())
        {
            firstFolder = i;
            break;
        }
        if (item.existsAsFile() && isAudioFile (item))
            files.add (item.getFullPathName());
        else if (!item.exists())
            notThere.add (item);
    }

    if (addImportedFiles (files) > 0)
        saveAndNotify();

    if (firstFolder >= 0)
    {
        // The walk names them with what it leaves out, in one list.
        auto rest = notThere;
        for (int i = firstFolder; i < filesAndFolders.size(); ++i)
            rest.add (filesAndFolders.getReference (i));
        walkFolders (std::move (rest));
    }
    else if (!notThere.isEmpty())
    {
        juce::StringArray leftOut;
        for (const auto& item : notThere)
            noteLeftOut (item, leftOut);
        if (!leftOut.isEmpty() && onImportLeftOut)
            onImportLeftOut (leftOut);
    }
}

void Library::importFilesGathered (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;
    for (const auto& file : files)
        if (file.getFullPathName().isNotEmpty() && file.existsAsFile() && isAudioFile (file))
            paths.add (file.getFullPathName());
    if (addImportedFiles (paths, knownPathsNow()) > 0)
        changeGathered();
    keepKnownPaths();
    batchSinceTold = true;
}

PathIndex& Library::knownPathsNow()
{
    // The paths known as of the last batch serve the next one, unless the
    // list changed meanwhile in some other way: looking through every track
    // again for each batch would make a large import cost more the further
    // it gets.
    const auto unchanged =
        !tracks.empty() && tracks.size() == knownCount && tracks.back().path.getCharPointer() == knownLast.getCharPointer();
    if (!unchanged)
        knownPaths.clear();
    return knownPaths;
}

void Library::keepKnownPaths()
{
    knownCount = tracks.size();
    knownLast = tracks.empty() ? juce::String() : tracks.back().path;
}

void Library::forgetKnownPaths()
{
    knownPaths = {};
    knownLast = {};
    knownCount = 0;
}

int Library::addImportedFiles (const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return 0;
    PathIndex known;
    return addImportedFiles (paths, known);
}

int Library::addImportedFiles (const juce::StringArray& paths, PathIndex& known)
{
    if (known.empty())
    {
        known.reserve (tracks.size() + (size_t) paths.size());
        for (size_t i = 0; i < tracks.size(); ++i)
            known.add (tracks, i);
    }

    auto added = 0;
    for (const auto& path : paths)
    {
        if (known.find (tracks, path) >= 0)
            continue;

        Track track;
        track.id = newRecordId();
        track.path = path;
        nameFromFile (track, juce::File (path));
        track.addedAt = juce::Time::getCurrentTime();
        tracks.push_back (std::move (track));
        known.add (tracks, tracks.size() - 1);
        startAnalysisOf (tracks.back());
        ++added;
    }
    return added;
}

void Library::walkFolders (juce::Array<juce::File> items)
{
    if (folderWalker == nullptr)
        folderWalker = std::make_unique<NamedThreadPool> ("Tunelark folder import", 1);
    ++foldersWalking;

    folderWalker->addJob (
        [library = this, token = alive, items = std::move (items)]
        {
            juce::StringArray found, leftOut;
            auto since = juce::Time::getMillisecondCounterHiRes();
            // One batch at a time on its way: batches queued up behind each
            // other would hold the message thread as long as all of them.
            const auto onItsWay = std::make_shared<std::atomic<bool>> (false);
            // Whether the walk brought anything new: then those who wait for
            // the import to end hear of it, also when its last batch is empty.
            const auto addedAny = std::make_shared<bool> (false);
            // Hands over what was found; the last batch also ends the walk,
            // whether it ran to its end or was stopped by the quit.
            const auto send = [&] (bool last)
            {
                while (!last && onItsWay->load() && !NamedThreadPool::currentJobShouldExit())
                    juce::Thread::sleep (2);
                auto batch = std::make_shared<juce::StringArray> (std::move (found));
                found = {};
                since = juce::Time::getMillisecondCounterHiRes();
                onItsWay->store (true);
                // Each batch in a turn of its own, the window's events between them.
                const auto posted = callNextTurn (
                    [library, token, batch, last, onItsWay, addedAny]
                    {
                        if (token->load())
                        {
                            const auto before = library->tracks.size();
                            library->addWalkedFiles (*batch, last);
                            if (library->tracks.size() > before)
                                *addedAny = true;
                            else if (last && *addedAny && !library->importing())
                                library->changeGathered();
                        }
                        // Only now: a batch sent while this one is applied
                        // would wait in line behind it.
                        onItsWay->store (false);
                    });
                if (!posted)
                    onItsWay->store (false);
            };
            const auto take = [&] (const juce::File& file)
            {
                found.add (file.getFullPathName());
                if (found.size() >= walkBatchSize || juce::Time::getMillisecondCounterHiRes() - since >= walkBatchMs)
                    send (false);
            };

            for (const auto& item : items)
            {
                if (NamedThreadPool::currentJobShouldExit())
                    break;
                if (item.getFullPathName().isEmpty())
                    continue;
                if (!isTextName (item.getFullPathName().toRawUTF8()))
                    noteLeftOut (item, leftOut);
                else if (item.isDirectory())
                    walkBelow (
                        item, [] { return NamedThreadPool::currentJobShouldExit(); }, take, leftOut);
                else if (item.existsAsFile() && isAudioFile (item))
                    take (item);
                else if (!item.exists())
                    noteLeftOut (item, leftOut);
            }
            leftOut.sort (true);
            leftOut.removeDuplicates (false);
            // Through the same line as the batches: told before the walk ends.
            if (!leftOut.isEmpty())
                callNextTurn (
                    [library, token, leftOut]
                    {
                        if (token->load() && library->onImportLeftOut)
                            library->onImportLeftOut (leftOut);
                    });
            send (true);
        });
}

void Library::addWalkedFiles (const juce::StringArray& paths, bool last)
{
    if (addImportedFiles (paths, knownPathsNow()) > 0)
        changeGathered();
    keepKnownPaths();
    if (last && --foldersWalking <= 0)
    {
        foldersWalking = 0;
        forgetKnownPaths();
    }
}
} // namespace tunelark
