#include "app/TracksByPath.h"

#include <algorithm>

namespace tunelark
{
bool TracksByPath::holds (const Library& library) const
{
    // An id keeps its text while it is shared: the same text at the same
    // place means the tracks up to there are the ones taken in.
    const auto& tracks = library.tracks;
    return indexed > 0 && indexed <= tracks.size() && tracks[indexed - 1].id.getCharPointer() == lastId.getCharPointer();
}

bool TracksByPath::catchUp (const Library& library, double until)
{
    const auto& tracks = library.tracks;
    if (!holds (library))
    {
        places.clear();
        indexed = 0;
    }
    while (indexed < tracks.size())
    {
        const auto end = std::min (tracks.size(), indexed + 1024);
        for (; indexed < end; ++indexed)
            places.add (tracks, indexed);
        lastId = tracks[indexed - 1].id;
        if (indexed < tracks.size() && juce::Time::getMillisecondCounterHiRes() >= until)
            return false;
    }
    return true;
}

Track* TracksByPath::find (Library& library, const juce::String& path)
{
    if (path.isEmpty())
        return nullptr;
    if (holds (library))
    {
        // A place found has that path now. A track at it whose file changed
        // since leaves the next track of its old path to be found, as every
        // place of a path is taken in.
        const auto place = places.find (library.tracks, path);
        return place >= 0 ? &library.tracks[(size_t) place] : nullptr;
    }
    // The list changed ahead of what was taken in since the last look:
    // looked for the slow way, and indexed again at the next look.
    indexed = 0;
    for (auto& track : library.tracks)
        if (track.path == path)
            return &track;
    return nullptr;
}
} // namespace tunelark
