#include "library/Library.h"
#include "platform/NextTurn.h"

#include <atomic>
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
            juce::StringArray found;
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
                if (item.isDirectory())
                {
                    // Hidden files count; links that would lead round in a circle are not followed.
                    for (const auto& entry :
                         juce::RangedDirectoryIterator (item, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
                    {
                        if (NamedThreadPool::currentJobShouldExit())
                            break;
                        if (isAudioFile (entry.getFile()))
                            take (entry.getFile());
                    }
                }
                else if (item.existsAsFile() && isAudioFile (item))
                {
                    take (item);
                }
            }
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
