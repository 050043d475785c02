#include "library/BeatGrid.h"

#include <cmath>

namespace tunelark
{
// Walks the anchors that make a rising line and gives the segment a query
// falls on, as an origin point and a slope. `isAtOrBefore (anchor)` tells
// whether the query lies at or before an anchor; it is the only thing that
// differs between a lookup by beat and one by time.
template <typename AtOrBefore>
static std::pair<BeatGrid::Anchor, double> findSegment (const BeatGrid& grid, AtOrBefore isAtOrBefore)
{
    const BeatGrid::Anchor* first = nullptr;
    const BeatGrid::Anchor* previous = nullptr;
    double firstRealSlope = 0, lastSlope = 0;
    int kept = 0;
    bool beforeFirst = false;

    for (const auto& anchor : grid.anchors)
    {
        if (!std::isfinite (anchor.first) || !std::isfinite (anchor.second))
            continue;
        if (previous == nullptr)
        {
            first = previous = &anchor;
            kept = 1;
            beforeFirst = isAtOrBefore (anchor);
            continue;
        }
        // An anchor that doesn't move both beat and time forward would make a
        // flat or backward stretch: it is passed over.
        if (!(anchor.first > previous->first && anchor.second > previous->second))
            continue;

        const auto slope = (anchor.second - previous->second) / (anchor.first - previous->first);
        if (kept == 1)
            firstRealSlope = slope;
        if (beforeFirst)
        {
            kept = 2;
            break;
        }
        if (isAtOrBefore (anchor))
            return { *previous, slope };
        lastSlope = slope;
        previous = &anchor;
        ++kept;
    }

    const auto straight = 60.0 / grid.bpm;
    if (kept == 0)
        return { { 0.0, grid.firstBeat }, straight };

    if (beforeFirst || kept == 1)
    {
        // The line through (0, firstBeat) and the first anchor, unless that has
        // no slope (the anchor at beat 0) or runs backwards.
        auto slope = first->first != 0 ? (first->second - grid.firstBeat) / first->first : 0.0;
        if (!(slope > 0 && std::isfinite (slope)))
            slope = kept >= 2 ? firstRealSlope : straight;
        return { *first, slope };
    }

    // Beyond the last anchor: the last segment, extended.
    return { *previous, lastSlope };
}

double BeatGrid::timeAt (double beat) const
{
    const auto [origin, slope] = findSegment (*this, [beat] (const Anchor& a) { return beat <= a.first; });
    return origin.second + (beat - origin.first) * slope;
}

double BeatGrid::beatAt (double seconds) const
{
    const auto [origin, slope] = findSegment (*this, [seconds] (const Anchor& a) { return seconds <= a.second; });
    return origin.first + (seconds - origin.second) / slope;
}

double BeatGrid::secondsPerBeatAt (double seconds) const
{
    return findSegment (*this, [seconds] (const Anchor& a) { return seconds <= a.second; }).second;
}

double snapToBeat (const BeatGrid& grid, double seconds)
{
    return grid.timeAt (std::round (grid.beatAt (seconds)));
}
} // namespace tunelark
