/*
 * Makes labelled sections in four passes: the mean energy of each 4-beat bar, a level for each
 * 8-bar phrase, a kind for each phrase, then one section for each run of equal kinds. Levels are
 * relative to the track's own loud bars, so overall gain hardly matters. The first and last loud
 * phrase must be known before kinds are given, because they bound the intro and the outro.
 */
#include "library/SectionDetection.h"

#include <algorithm>
#include <cmath>

namespace tunelark
{
std::vector<DetectedSection> detectSections (const Waveform& waveform, const BeatGrid& grid)
{
    const auto n = waveform.low.size();
    const auto rate = waveform.pointsPerSecond;
    // The negated comparisons also turn away NaN, which fails every ordered comparison.
    if (n == 0 || !(grid.bpm > 0) || !(rate > 0) || !std::isfinite (rate) || !std::isfinite (grid.firstBeat))
        return {};

    std::vector<double> bars;
    for (int i = 0;; ++i)
    {
        // A first beat before zero clamps here, so bar 0 may average fewer points.
        const auto from = std::max (0.0, std::round (grid.timeAt (4.0 * i) * rate));
        const auto to = std::round (grid.timeAt (4.0 * i + 4.0) * rate);
        // Checked as doubles first, so a wild grid can't overflow the indices.
        if (!std::isfinite (from) || !std::isfinite (to) || from >= to || from >= (double) n)
            break;
        const auto p0 = (size_t) from;
        const auto p1 = (size_t) std::min (to, 2.0 * (double) n + 2); // still past the end when the middle is
        // A bar counts when its middle lies inside the waveform: with 100 points, a bar from 90 to
        // 108 is averaged over its 10 real points, while one from 90 to 110 ends the loop.
        if (p0 + (p1 - p0) / 2 >= n)
            break;
        double sum = 0;
        const auto end = std::min (p1, n);
        for (auto p = p0; p < end; ++p)
            sum += 0.75 * waveform.low[p] + 0.25 * (p < waveform.mid.size() ? waveform.mid[p] : 0.0f);
        bars.push_back (sum / (double) (end - p0));
    }
    if (bars.empty())
        return {};

    auto sorted = bars;
    std::sort (sorted.begin(), sorted.end());
    // With 10 bars this takes index 7 (7.5 rounded down), the eighth smallest.
    const auto reference = sorted[std::min (sorted.size() - 1, (size_t) std::floor (0.75 * (double) sorted.size()))];
    const std::vector<DetectedSection> flat{ { grid.firstBeat, 0, SectionKind::other } };
    if (reference <= 0.000001)
        return flat;

    enum class Level
    {
        quiet,
        middle,
        loud
    };
    std::vector<Level> phrases;
    for (size_t start = 0; start < bars.size(); start += 8)
    {
        const auto end = std::min (start + 8, bars.size());
        double sum = 0;
        for (auto i = start; i < end; ++i)
            sum += bars[i];
        const auto level = sum / (double) (end - start) / reference;
        phrases.push_back (level >= 0.75 ? Level::loud : level < 0.55 ? Level::quiet : Level::middle);
    }

    const auto first = std::find (phrases.begin(), phrases.end(), Level::loud);
    if (first == phrases.end())
        return flat;
    const auto firstLoud = (size_t) (first - phrases.begin());
    const auto lastLoud = phrases.size() - 1 - (size_t) (std::find (phrases.rbegin(), phrases.rend(), Level::loud) - phrases.rbegin());

    std::vector<SectionKind> kinds;
    // A track that opens loud has no intro, so its first run is no drop.
    auto dropAllowed = firstLoud > 0;
    for (size_t i = 0; i < phrases.size(); ++i)
    {
        auto kind = SectionKind::other;
        if (i < firstLoud)
            kind = SectionKind::intro;
        else if (i > lastLoud)
            kind = SectionKind::outro;
        else if (phrases[i] == Level::quiet)
        {
            kind = SectionKind::breakdown;
            dropAllowed = true;
        }
        else if (phrases[i] == Level::loud)
        {
            // The first phrase of a loud run decides for the whole run. Quiet, loud, loud, middle,
            // loud, quiet, loud becomes intro, drop, drop, other, other, breakdown, drop.
            if (i == firstLoud || phrases[i - 1] != Level::loud)
            {
                if (dropAllowed)
                {
                    kind = SectionKind::drop;
                    dropAllowed = false;
                }
            }
            else if (kinds.back() == SectionKind::drop)
                kind = SectionKind::drop;
        }
        kinds.push_back (kind);
    }

    std::vector<DetectedSection> sections;
    for (size_t i = 0; i < kinds.size(); ++i)
        if (i == 0 || kinds[i] != kinds[i - 1])
        {
            const auto bar = (int) (8 * i);
            sections.push_back ({ grid.timeAt (4.0 * bar), bar, kinds[i] });
        }
    return sections;
}
} // namespace tunelark
