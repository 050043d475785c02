#include "app/TracksByPath.h"

#include <algorithm>

namespace tunelark
{
bool TracksByPath::catchUp (const Library& library, double until)
{
    const auto& tracks = library.tracks;
    // An id keeps its text while it is shared: the same text at the same
    // place means the tracks up to there are the ones taken in.
    const auto holds = indexed <= tracks.size() && (indexed == 0 || tracks[indexed - 1].id.getCharPointer() == lastId.getCharPointer());
    if (!holds)
    {
        ids.clear();
        indexed = 0;
    }
    while (indexed < tracks.size())
    {
        const auto end = std::min (tracks.size(), indexed + 1024);
        for (; indexed < end; ++indexed)
            ids.emplace (tracks[indexed].path.toStdString(), tracks[indexed].id);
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
    const auto found = ids.find (path.toStdString());
    if (found == ids.end())
        return nullptr;
    if (auto* track = library.findTrack (found->second); track != nullptr && track->path == path)
        return track;
    // That track has gone or moved to another file since: looked for the
    // slow way (another track may be at that file), and indexed again at the
    // next look.
    indexed = 0;
    for (auto& track : library.tracks)
        if (track.path == path)
            return &track;
    return nullptr;
}
} // namespace tunelark
