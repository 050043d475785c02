#pragma once

#include "library/AnalysisSignal.h"
#include "library/BeatGrid.h"

#include <optional>
#include <vector>

namespace tunelark
{
// Tempo, first beat and grid anchors from an onset envelope (onsetEnvelope:
// one value per 256 samples). Every search keeps the earliest candidate on
// ties: a later one wins only when it scores strictly higher.

// The tempo (to 0.01 BPM, searched over 78..180 weighted towards 128) and the
// first beat of a steady grid, from the envelope's autocorrelation. Nothing
// for an envelope of 64 frames or fewer.
std::optional<BeatGrid> estimateTempo (const std::vector<float>& envelope, double sampleRate, const StopCheck& shouldStop = {});

// One beat found by the tracker.
struct TrackedBeat
{
    double position = 0;  // in envelope frames
    bool matched = false; // from an onset peak rather than the prediction
};

// Follows the beats of a grid through the envelope, from its first beat on:
// each beat is looked for near where the recent beats predict it, and after
// six misses in a row the tracker tries to lock on to a changed tempo.
std::vector<TrackedBeat> trackBeats (const std::vector<float>& envelope, double sampleRate, const BeatGrid& grid,
                                     const StopCheck& shouldStop = {});

// Anchors (beat, seconds) on multiples of 8 beats that bend the grid to the
// tracked beats where the tempo drifts; none for a steady track, too few
// beats, or anchors that would imply a tempo outside half to double the grid's.
// The anchors count from trackedFirstBeat, which a grid that takes them must
// use as its first beat.
std::vector<BeatGrid::Anchor> detectGridAnchors (const std::vector<TrackedBeat>& beats, double sampleRate, const BeatGrid& grid);

// Where beat 0 was heard: the tracked position of the first beat when it met
// an onset, else the grid's first beat.
double trackedFirstBeat (const std::vector<TrackedBeat>& beats, double sampleRate, const BeatGrid& grid);
} // namespace tunelark
