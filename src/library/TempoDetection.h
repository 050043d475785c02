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
// for an envelope of 64 frames or fewer. With the low band's envelope the
// first beat goes to the kick where the low band has a clear pulse.
std::optional<BeatGrid> estimateTempo (const std::vector<float>& envelope, double sampleRate, const StopCheck& shouldStop = {},
                                       const std::vector<float>* lowBand = nullptr);

// One beat found by the tracker.
struct TrackedBeat
{
    double position = 0;   // in envelope frames
    bool matched = false;  // from an onset peak rather than the prediction
    bool relocked = false; // where the tracker took up a new, confirmed tempo
};

// Follows the beats of a grid through the envelope, from its first beat on:
// each beat is looked for near where the recent beats predict it, and after
// six misses in a row the tracker tries to lock on to a changed tempo (after
// a break, from where the music comes back).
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

// The envelope the beats are looked for in: with a clear kick in the low band
// (onsetEnvelope's second output) at the grid's tempo, the whole band and the
// low band each at a mean of one added together, so that the kick stands out
// of hats and noise; otherwise the envelope itself.
std::vector<float> beatEnvelope (const std::vector<float>& envelope, const std::vector<float>& lowBand, double sampleRate,
                                 const BeatGrid& grid);

// The straight grid of a steady track: when one tempo holds every 16-beat
// stretch that has clear onsets within 15 ms of one line, that line as a grid
// (its tempo to 0.01 BPM, within 1 % of the given one); nothing when the
// tempo moves, or for fewer than 64 beats.
std::optional<BeatGrid> fitSteadyGrid (const std::vector<float>& envelope, const std::vector<float>& lowBand, double sampleRate,
                                       const BeatGrid& grid);

// The grid the analysis keeps, from the envelope, its low band and the
// estimated grid: a steady track's fitted straight grid, or the estimate bent
// by the anchors of the beats tracked from its phase or from the half beat
// opposite (whichever path holds the kick), counted from where beat 0 was
// heard when there are anchors.
BeatGrid detectGrid (const std::vector<float>& envelope, const std::vector<float>& lowBand, double sampleRate, const BeatGrid& estimated,
                     const StopCheck& shouldStop = {});
} // namespace tunelark
