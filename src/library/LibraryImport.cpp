#include "library/Library.h"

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
    juce::StringArray candidates;
    for (const auto& item : filesAndFolders)
    {
        if (item.getFullPathName().isEmpty())
            continue;
        if (item.isDirectory())
        {
            // Hidden files count; links that would lead round in a circle are not followed.
            for (const auto& entry :
                 juce::RangedDirectoryIterator (item, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
                if (isAudioFile (entry.getFile()))
                    candidates.add (entry.getFile().getFullPathName());
        }
        else if (item.existsAsFile() && isAudioFile (item))
        {
            candidates.add (item.getFullPathName());
        }
    }

    std::unordered_set<std::string> known;
    known.reserve (tracks.size() + (size_t) candidates.size());
    for (const auto& track : tracks)
        known.insert (track.path.toStdString());

    auto added = 0;
    for (const auto& path : candidates)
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

    if (added > 0)
        saveAndNotify();
}
} // namespace tunelark
