#pragma once

#include "library/AnalysisSignal.h"
#include "library/BeatGrid.h"

#include <optional>
#include <string>
#include <vector>

namespace tunelark
{
// Tempo, first beat and grid anchors from onset envelopes (onsetEnvelope and
// its bands: one value per 256 samples). Every search keeps the earliest
// candidate on ties: a later one wins only when it scores strictly higher.

// The tempo (to 0.01 BPM, searched over 78..180 weighted towards 128) and the
// first beat of a steady grid, from the envelope's autocorrelation (and the
// low band's, when the bands are given). Nothing for an envelope of 64 frames
// or fewer. With the bands the first beat is the best-scoring phase (as
// detectGrid scores them); without, the phase where the envelope adds up highest.
std::optional<BeatGrid> estimateTempo (const std::vector<float>& envelope, double sampleRate, const StopCheck& shouldStop = {},
                                       const OnsetBands* bands = nullptr);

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

// Why detectGrid chose its grid, for the grid evaluation tool and for tests.
struct GridReport
{
    struct Candidate
    {
        double bpm = 0;
        double firstBeat = 0;      // seconds: the candidate's best phase
        double score = 0;          // how well its straight grid explains the onsets; the highest wins
        double bandWeights[3];     // how clear each band's fold is at this tempo (low, mid, high)
        double onBeat[3];          // each band's fold at the beat, over its mean
        double offBeat[3];         // and at the half beat between
        double backbeat = 0;       // how much more the backbeat bands carry on 2 and 4 than on 1 and 3
        bool kickLed = false;      // the low band's clear pulse placed the beat
        double halfBeatMargin = 0; // how much better the beat fits than the half beat opposite, as a share of its fit
        double backbeats[4]{};     // mid band's backbeat at the beat and at the half beat, then the high band's
    };
    std::vector<Candidate> candidates; // in the order they were scored
    int chosen = -1;                   // index into candidates

    struct Section
    {
        double start = 0; // seconds
        double bpm = 0;
        double firstBeat = 0; // seconds of a beat of its straight grid
        int barOffset = 0;    // beats from its first beat to its first downbeat
        std::string why;
    };
    std::vector<Section> sections;
    std::string why; // the grid's overall shape: straight, sections or followed
};

// The grid the analysis keeps, from the envelope and its bands. Straight
// grids at the tempo search's best tempi and their relatives, each at every
// phase, are scored on the whole track by how clearly each band's onsets fold
// onto the beat and by what a beat implies (strong onsets on beats, weaker ones
// on eighths and sixteenths, few between); the best one wins unless the tempo
// changes: only where it misses the onsets over at least 8 bars and a grid
// fitted from there fits them clearly better does the grid bend, at the first
// bar of the change. Beat 0 is the first beat of a bar (the kick on the one, a
// backbeat on 2 and 4). Anchors, when there are any, count from the returned
// first beat. Nothing for an envelope of 64 frames or fewer, or when stopped.
std::optional<BeatGrid> detectGrid (const std::vector<float>& envelope, const OnsetBands& bands, double sampleRate,
                                    const StopCheck& shouldStop = {}, GridReport* report = nullptr);
} // namespace tunelark
