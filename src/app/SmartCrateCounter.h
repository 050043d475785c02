#pragma once

#include "app/SmartCrate.h"

#include <thread>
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
    SmartCrateCounter() = default;
    ~SmartCrateCounter();

    // The counts, in the order of the crates.
    std::vector<int> count (const std::vector<SmartCrate>& crates, const std::vector<tunelark::Track>& tracks);

    // Matches a copy of every track against copies of these crates on a
    // thread of its own, so that a first count made later finds the verdicts
    // waiting (it waits for them if need be) instead of matching the whole
    // library then. Whatever changed in between is matched again by that
    // count as always. Does nothing once a count was made.
    void prepare (const std::vector<SmartCrate>& crates, const std::vector<tunelark::Track>& tracks);

private:
    // A track as the rules last saw it, with each crate's verdict on it.
    struct Seen : SmartCrate::Fields
    {
        juce::String id;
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
    // Each track's entry by its place in the list at the last count.
    std::vector<Seen*> places;

    // The thread that prepare started, and what it makes: touched by the
    // count only once that thread has been joined.
    std::thread preparing;
    std::unordered_map<const void*, Seen> preparedSeen;
    std::vector<SmartCrate> preparedCrates;
    std::vector<Seen*> preparedPlaces;

    void takePrepared();

    JUCE_DECLARE_NON_COPYABLE (SmartCrateCounter)
};
