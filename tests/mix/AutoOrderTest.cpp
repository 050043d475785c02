/*
 * Checks the cost of playing one track after another and the running order built from it by always
 * taking the cheapest next track. The first test pins the cost of single pairs, and the second
 * feeds whole lists to the ordering and compares only the ids. The two belong together: the
 * expected orders follow from the costs in the first table, so a changed weight can move results
 * in both. Nothing is shared between rows, since each one holds its complete input.
 */
#include "mix/AutoOrder.h"

#include <gtest/gtest.h>

using namespace tunelark;

namespace
{
// By default the key is unknown and the energy 0.5, so energy costs nothing unless a row sets it.
AutoOrderItem item (const char* id, std::optional<double> bpm, std::optional<MusicalKey> key = std::nullopt, double energy = 0.5)
{
    return { id, bpm, key, energy };
}

std::vector<std::string> ids (const std::vector<AutoOrderItem>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back (i.id);
    return out;
}

// The number is the semitone above C (C is 0, A is 9) and the flag is true for minor.
const MusicalKey aMinor{ 9, true }, eMinor{ 4, true }, cMajor{ 0, false }, bFlatMinor{ 10, true }, gMajor{ 7, false },
    fSharpMajor{ 6, false };
} // namespace

TEST (AutoOrder, CostsKeyTempoAndEnergy)
{
    struct Row
    {
        const char* what;
        AutoOrderItem last, next;
        // The sum of three parts. Key costs 2 per step on the circle of fifths plus 2 for a change
        // between major and minor, or 3 if either key is unknown. Tempo is compared after folding
        // to half or double time: 125 after 120 gives 5/125 = 0.04, times 50 is 2; unknown costs
        // 3. An energy drop costs 4 per unit, so 0.8 to 0.5 gives 1.2, and a rise is free.
        double cost;
    };
    // Each row varies one part; the other two cost nothing (same tempo and
    // key, no energy drop) or are both unknown where the row says so.
    const Row table[]{
        { "a fifth away, both minor", item ("l", 120, aMinor), item ("n", 120, eMinor), 2 },
        { "relative major", item ("l", 120, aMinor), item ("n", 120, cMajor), 2 },
        { "five fifths away", item ("l", 120, aMinor), item ("n", 120, bFlatMinor), 10 },
        { "the far side of the circle", item ("l", 120, cMajor), item ("n", 120, fSharpMajor), 12 },
        { "a fifth up, major", item ("l", 120, cMajor), item ("n", 120, gMajor), 2 },
        { "same key", item ("l", 120, gMajor), item ("n", 120, gMajor), 0 },
        { "a key unknown", item ("l", 120, aMinor), item ("n", 120), 3 },
        { "double time", item ("l", 120, cMajor), item ("n", 60, cMajor), 0 },
        { "4 % faster", item ("l", 120, cMajor), item ("n", 125, cMajor), 2 },
        { "half time and a bit", item ("l", 120, cMajor), item ("n", 62.5, cMajor), 2 },
        { "a tempo unknown", item ("l", 120, cMajor), item ("n", std::nullopt, cMajor), 3 },
        { "a tempo of 0 is unknown", item ("l", 120, cMajor), item ("n", 0.0, cMajor), 3 },
        { "energy drops", item ("l", 120, cMajor, 0.8), item ("n", 120, cMajor, 0.5), 1.2 },
        { "energy rises", item ("l", 120, cMajor, 0.8), item ("n", 120, cMajor, 0.9), 0 },
        { "all at once", item ("l", 120, aMinor, 0.8), item ("n", 125, bFlatMinor, 0.5), 10 + 2 + 1.2 },
        { "nothing known", item ("l", std::nullopt), item ("n", std::nullopt), 6 },
    };
    // A small tolerance is needed because differences such as 0.8 - 0.5 are not exact in binary.
    for (const auto& row : table)
        EXPECT_NEAR (autoOrderCost (row.last, row.next), row.cost, 1e-9) << row.what;
}

// The order is greedy: it never looks ahead or goes back on a choice, so the total need not be the
// lowest possible.
TEST (AutoOrder, StartsSlowOrWhereToldAndTakesTheCheapestNext)
{
    struct Row
    {
        const char* what;
        std::vector<AutoOrderItem> items;
        // Empty when no start is asked for. An id that matches no item is treated the same way,
        // not as an error.
        std::optional<std::string> first;
        std::vector<std::string> order;
    };
    // Ties for the start go from lowest tempo to lowest energy to earliest item. In the third row
    // every key pair has an unknown side, which adds 3 to both candidates and cancels out. In the
    // last row 108 after 100 costs 8/108 * 50 = 3.7, just below E minor's 4.
    const Row table[]{
        { "empty", {}, std::nullopt, {} },
        { "one", { item ("a", std::nullopt) }, "zzz", { "a" } },
        { "the slowest starts; no tempo is never slowest",
          { item ("fast", 120, cMajor), item ("slow", 90), item ("none", std::nullopt) },
          std::nullopt,
          { "slow", "none", "fast" } }, // from 90 BPM, 120 costs 12.5 for tempo; an unknown tempo only 3
        { "without any tempo the calmest starts",
          { item ("x", std::nullopt, std::nullopt, 0.6), item ("y", std::nullopt, std::nullopt, 0.2),
            item ("z", std::nullopt, std::nullopt, 0.2) },
          std::nullopt,
          { "y", "x", "z" } }, // then x and z cost the same, and x came first
        { "equal tempi: the calmer starts",
          { item ("loud", 124, cMajor, 0.9), item ("calm", 124, cMajor, 0.3) },
          std::nullopt,
          { "calm", "loud" } },
        { "the given first starts, though another is slower",
          { item ("slow", 90), item ("chosen", 128), item ("near", 127) },
          "chosen",
          { "chosen", "near", "slow" } },
        { "an unknown first id: the slowest starts", { item ("b", 128), item ("a", 100) }, "missing", { "a", "b" } },
        // After C major, G major and A minor both cost 2 by key; the earlier wins.
        { "equal costs go to the earlier item",
          { item ("start", 100, cMajor), item ("g", 100, gMajor), item ("am", 100, aMinor) },
          std::nullopt,
          { "start", "g", "am" } },
        { "equal costs, the other way round",
          { item ("start", 100, cMajor), item ("am", 100, aMinor), item ("g", 100, gMajor) },
          std::nullopt,
          { "start", "am", "g" } },
        // From C major at 100: F# major costs 12, E minor 4 (by key), C major at
        // 108 BPM 3.7 (by tempo). From there E minor costs 4 + 4, F# major 12 + 4.
        { "each step takes the cheapest",
          { item ("c", 100, cMajor), item ("fsharp", 100, fSharpMajor), item ("em", 100, eMinor), item ("c-fast", 108, cMajor) },
          std::nullopt,
          { "c", "c-fast", "em", "fsharp" } },
    };
    for (const auto& row : table)
    {
        EXPECT_EQ (ids (autoOrder (row.items, row.first)), row.order) << row.what;
    }
}
