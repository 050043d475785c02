/*
 * Picks the nearest of the target tempo, its double and its half, and limits the rate that reaches
 * it.
 */
#include "mix/TempoMatch.h"

#include <algorithm>
#include <cmath>

namespace tunelark
{
TempoMatch tempoMatch (double sourceBpm, double targetBpm, double maxPercent)
{
    if (!(sourceBpm > 0 && targetBpm > 0 && std::isfinite (sourceBpm) && std::isfinite (targetBpm)))
        return { 1.0, sourceBpm, false, false };

    const double candidates[]{ targetBpm, 2 * targetBpm, targetBpm / 2 };
    int chosen = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs (std::log (candidates[i] / sourceBpm)) < std::abs (std::log (candidates[chosen] / sourceBpm)))
            chosen = i;

    const auto r = candidates[chosen] / sourceBpm;
    const auto m = std::max (maxPercent, 0.0) / 100;
    TempoMatch result;
    result.rate = std::clamp (r, 1 - m, 1 + m);
    result.bpm = result.rate * sourceBpm;
    result.halfOrDouble = chosen != 0;
    // Judged on the rate before limiting: 100 to 120 BPM within 10 percent gives rate 1.1, 110 BPM
    // and false. The tiny allowance absorbs rounding at the limit.
    result.withinRange = std::abs (r - 1) <= m + 1e-9;
    return result;
}
} // namespace tunelark
