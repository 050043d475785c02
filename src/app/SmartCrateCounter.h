#pragma once

#include "app/SmartCrate.h"

#include <unordered_map>
#include <vector>

// How many of the library's tracks each smart crate holds, worked out again
// on every call but cheaply: a track is matched against the crates again
// only when a field the rules read has changed since the last count (or it
// is new), and a crate only when it changed. The days since a track was
// added are checked afresh every time, so a count never goes stale with the
// clock. Message thread only.
class SmartCrateCounter
{
public:
    // The counts, in the order of the crates.
    std::vector<int> count (const std::vector<SmartCrate>& crates, const std::vector<tunelark::Track>& tracks);

private:
    // A track as the rules last saw it, with each crate's verdict on it.
    struct Seen
    {
        juce::String id, title, artist, album, label, comment, genre, key;
        std::optional<double> bpm, vocalPresence;
        tunelark::StemStatus stemStatus = tunelark::StemStatus::notSplit;
        std::vector<char> matched; // per crate, the days since it was added aside
        juce::uint64 pass = 0;     // the count that last saw it
    };

    static bool sameRules (const SmartCrate& a, const SmartCrate& b);
    static bool unchanged (const Seen& seen, const tunelark::Track& track);
    static void remember (Seen& seen, const tunelark::Track& track);

    // Keyed by the text of each track's id, which the copy kept here holds
    // on to: a track keeps its key through edits, moves and removals of others.
    std::unordered_map<const void*, Seen> seen;
    std::vector<SmartCrate> counted; // the crates the verdicts are for
    juce::uint64 passes = 0;
};
