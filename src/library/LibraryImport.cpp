#include "library/Library.h"

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <set>
#include <unordered_set>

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

    // A name as the file system holds it, shown with U+FFFD for each byte
    // that isn't part of valid UTF-8.
    juce::String shownName (const char* bytes)
    {
        juce::String shown;
        const auto* at = reinterpret_cast<const unsigned char*> (bytes);
        while (*at != 0)
        {
            const auto lead = *at;
            const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
            auto valid = length > 0;
            for (int k = 1; valid && k < length; ++k)
                valid = (at[k] & 0xc0) == 0x80;
            if (valid && length > 1)
                valid = juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (at), length);
            if (!valid)
            {
                shown += juce::String::charToString ((juce::juce_wchar) 0xfffd);
                ++at;
                continue;
            }
            shown += juce::String::fromUTF8 (reinterpret_cast<const char*> (at), length);
            at += length;
        }
        return shown;
    }

    // The entries of a folder whose names aren't valid UTF-8, shown as
    // shownName does. The program keeps paths as text, so such a file could
    // be listed but never opened again: it is named to the user instead.
    juce::StringArray namesThatArentText (const juce::File& folder)
    {
        juce::StringArray names;
        if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (const auto* entry = ::readdir (dir))
                if (!juce::CharPointer_UTF8::isValidString (entry->d_name, (int) std::strlen (entry->d_name)))
                    names.add (folder.getChildFile (shownName (entry->d_name)).getFullPathName());
            ::closedir (dir);
        }
        names.sort (true);
        return names;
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
    int firstFolder = -1;
    for (int i = 0; i < filesAndFolders.size(); ++i)
    {
        const auto& item = filesAndFolders.getReference (i);
        if (item.getFullPathName().isEmpty())
            continue;
        if (item.isDirectory())
        {
            firstFolder = i;
            break;
        }
        if (item.existsAsFile() && isAudioFile (item))
            files.add (item.getFullPathName());
    }

    if (addImportedFiles (files) > 0)
        saveAndNotify();

    if (firstFolder >= 0)
    {
        juce::Array<juce::File> rest;
        for (int i = firstFolder; i < filesAndFolders.size(); ++i)
            rest.add (filesAndFolders.getReference (i));
        walkFolders (std::move (rest));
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

std::unordered_set<std::string>& Library::knownPathsNow()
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
    std::unordered_set<std::string> known;
    return addImportedFiles (paths, known);
}

int Library::addImportedFiles (const juce::StringArray& paths, std::unordered_set<std::string>& known)
{
    if (known.empty())
    {
        known.reserve (tracks.size() + (size_t) paths.size());
        for (const auto& track : tracks)
            known.insert (track.path.toStdString());
    }

    auto added = 0;
    for (const auto& path : paths)
    {
        if (!known.insert (path.toStdString()).second)
            continue;

        Track track;
        track.id = newRecordId();
        track.path = path;
        nameFromFile (track, juce::File (path));
        track.addedAt = juce::Time::getCurrentTime();
        tracks.push_back (std::move (track));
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
            std::set<std::string> leftOutFolders;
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
                juce::MessageManager::callAsync (
                    [library, token, batch, last, onItsWay, addedAny]
                    {
                        onItsWay->store (false);
                        if (!token->load())
                            return;
                        const auto before = library->tracks.size();
                        library->addWalkedFiles (*batch, last);
                        if (library->tracks.size() > before)
                            *addedAny = true;
                        else if (last && *addedAny && !library->importing())
                            library->changeGathered();
                    });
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
                if (item.isDirectory())
                {
                    // Hidden files count; links that would lead round in a circle are not followed.
                    for (const auto& entry :
                         juce::RangedDirectoryIterator (item, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
                    {
                        if (NamedThreadPool::currentJobShouldExit())
                            break;
                        // A name that isn't valid UTF-8 comes back as a path
                        // that leads nowhere (for a folder, as a file): its
                        // folder is read as bytes to name what is left out.
                        if (!entry.getFile().exists())
                        {
                            const auto parent = entry.getFile().getParentDirectory();
                            if (leftOutFolders.insert (parent.getFullPathName().toStdString()).second)
                                leftOut.addArray (namesThatArentText (parent));
                            continue;
                        }
                        if (isAudioFile (entry.getFile()))
                            take (entry.getFile());
                    }
                }
                else if (item.existsAsFile() && isAudioFile (item))
                {
                    take (item);
                }
            }
            if (!leftOut.isEmpty())
                juce::MessageManager::callAsync (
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
