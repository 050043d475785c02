/*
 * Orders items for playing one after another: from the requested or slowest start, it repeatedly
 * takes the remaining item that costs least after the last one placed. The cost looks at two
 * neighbours at a time and adds key distance, tempo change and loss of energy. Choices are greedy
 * and not revisited, so costly steps can pile up at the end.
 */
#include "mix/AutoOrder.h"

#include "mix/TempoMatch.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tunelark
{
namespace
{
    // Equals one and a half key steps or a 6 % tempo change, so missing data ranks between a close
    // match and a poor one.
    constexpr double unknownCost = 3;

    // A tempo that isn't a positive number is no tempo.
    std::optional<double> tempoOf (const AutoOrderItem& item)
    {
        if (item.bpm.has_value() && std::isfinite (*item.bpm) && *item.bpm > 0)
            return item.bpm;
        return std::nullopt;
    }

    // The key's place on the circle of fifths, by its relative major.
    int fifthsPosition (const MusicalKey& key)
    {
        // A minor key of pitch class 9 gives 12 and so 0, the place of major 0. The second
        // remainder handles negative input.
        const auto major = (((key.pitchClass + (key.minor ? 3 : 0)) % 12) + 12) % 12;
        // Seven semitones make one fifth: major 7 gives 49 % 12 = 1, next to 0.
        return (7 * major % 12 + 7) % 12;
    }

    double keyCost (const AutoOrderItem& last, const AutoOrderItem& next)
    {
        if (!last.key.has_value() || !next.key.has_value())
            return unknownCost;
        const auto apart = std::abs (fifthsPosition (*last.key) - fifthsPosition (*next.key));
        // Takes the shorter way round: places 1 and 11 are 2 apart, not 10.
        const auto steps = std::min (apart, 12 - apart) + (last.key->minor != next.key->minor ? 1 : 0);
        return 2.0 * steps;
    }

    double tempoCost (const AutoOrderItem& last, const AutoOrderItem& next)
    {
        const auto from = tempoOf (last), to = tempoOf (next);
        if (!from.has_value() || !to.has_value())
            return unknownCost;
        const auto rate = tempoMatch (*to, *from, 100).rate;
        // A rate of 1.04 costs 2, as much as one key step.
        return std::abs (rate - 1) * 100 * 0.5;
    }

    // The slowest item; a missing tempo counts as infinitely fast, the calmer wins equal tempi.
    size_t slowest (const std::vector<AutoOrderItem>& items)
    {
        const auto tempo = [] (const AutoOrderItem& item) { return tempoOf (item).value_or (std::numeric_limits<double>::infinity()); };
        size_t best = 0;
        for (size_t i = 1; i < items.size(); ++i)
        {
            const auto a = tempo (items[i]), b = tempo (items[best]);
            if (a < b || (a == b && items[i].energy < items[best].energy))
                best = i;
        }
        return best;
    }
} // namespace

double autoOrderCost (const AutoOrderItem& last, const AutoOrderItem& next)
{
    // A rise in energy costs nothing.
    return keyCost (last, next) + tempoCost (last, next) + 4 * std::max (last.energy - next.energy, 0.0);
}

std::vector<AutoOrderItem> autoOrder (std::vector<AutoOrderItem> items, const std::optional<std::string>& firstId)
{
    std::vector<AutoOrderItem> ordered;
    if (items.empty())
        return ordered;
    ordered.reserve (items.size());

    // The size stands for not found, so an unknown firstId falls back to the slowest item.
    auto start = items.size();
    if (firstId.has_value())
        for (size_t i = 0; i < items.size() && start == items.size(); ++i)
            if (items[i].id == *firstId)
                start = i;
    if (start == items.size())
        start = slowest (items);

    // The remaining items keep their input order, so the first of equal costs wins.
    ordered.push_back (std::move (items[start]));
    items.erase (items.begin() + (std::ptrdiff_t) start);
    while (!items.empty())
    {
        const auto& last = ordered.back();
        size_t best = 0;
        auto bestCost = autoOrderCost (last, items[0]);
        for (size_t i = 1; i < items.size(); ++i)
        {
            const auto cost = autoOrderCost (last, items[i]);
            if (cost < bestCost)
            {
                best = i;
                bestCost = cost;
            }
        }
        ordered.push_back (std::move (items[best]));
        items.erase (items.begin() + (std::ptrdiff_t) best);
    }
    return ordered;
}
} // namespace tunelark
