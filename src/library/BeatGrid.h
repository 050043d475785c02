#pragma once

#include <utility>
#include <vector>

namespace tunelark
{
// A track's beat grid: the one place that turns beats into seconds and back.
//
// Beat b lies on a piecewise straight line: before the first anchor on the
// line through (0, firstBeat) and that anchor, between anchors on the line
// through the two that enclose it, beyond the last anchor on the line through
// the last two, and without anchors 60 / bpm apart from firstBeat.
//
// Every beat has exactly one time and every time one beat. Where the stored
// anchors would give a stretch along which the time or the beat stands still
// or runs backwards, beats continue at the slope of the nearest real segment
// (60 / bpm where there is none): with the first anchor at beat 0 the beats
// before it follow the segment after it, and of two anchors at one beat (or
// one time), or an anchor out of order, the later one is passed over. The
// stored anchors themselves are left as they are.
//
// No member allocates, so the grid can be read anywhere, the audio thread included.
struct BeatGrid
{
    using Anchor = std::pair<double, double>; // (beat number, seconds)

    double bpm = 0;
    double firstBeat = 0;
    std::vector<Anchor> anchors; // in increasing beat order

    // The track time of a (fractional) beat.
    double timeAt (double beat) const;

    // The (fractional) beat at a track time.
    double beatAt (double seconds) const;

    // The length of one beat, in seconds, around this track time.
    double secondsPerBeatAt (double seconds) const;
};

// The track time of the whole beat nearest to this time (halves round away from zero).
double snapToBeat (const BeatGrid& grid, double seconds);
} // namespace tunelark
