/*
 * Rates a track's loudness from a running sum of squares and turns detected sections into a short
 * list of named points. EnergyMeter gathers blocks until finish() converts them, and
 * measureEnergy() is the same path with a single block.
 */
#include "library/EnergySections.h"

#include "library/SectionDetection.h"

#include <algorithm>
#include <cmath>

namespace tunelark
{
double measureEnergy (const std::vector<float>& samples)
{
    EnergyMeter meter;
    meter.add (samples.data(), samples.size());
    return meter.finish();
}

double EnergyMeter::finish() const
{
    if (total == 0)
        return 0;
    const auto rms = std::sqrt (squares / (double) total);
    // An RMS of 0.1 is -20 dB and gives 10 / 24, about 0.42. The floor keeps log10 away from 0:
    // silence counts as -120 dB and clamps to 0.
    return std::clamp ((20.0 * std::log10 (std::max (rms, 0.000001)) + 30.0) / 24.0, 0.0, 1.0);
}

std::vector<SectionLabel> labelSections (const Waveform& waveform, const BeatGrid& grid, int maxLabels)
{
    // Written this way round so that a NaN tempo is turned away too.
    if (!(grid.bpm > 0))
        return {};

    std::vector<SectionLabel> labels{ { grid.firstBeat, "Start" } };
    int drops = 0;
    bool outro = false;
    for (const auto& section : detectSections (waveform, grid))
    {
        // "Start" already stands for the opening, so a drop there isn't counted in the numbering
        // either.
        if (section.bar == 0)
            continue;
        if (section.kind == SectionKind::breakdown)
            labels.push_back ({ section.seconds, "Break" });
        else if (section.kind == SectionKind::drop)
        {
            ++drops;
            labels.push_back ({ section.seconds, drops == 1 ? juce::String ("Drop") : "Drop " + juce::String (drops) });
        }
        else if (section.kind == SectionKind::outro && !outro)
        {
            outro = true;
            labels.push_back ({ section.seconds, "Outro" });
        }
    }

    // Start, Break, Drop, Outro cut to 3 loses Drop; cut to 1 it ends as Start alone.
    while ((int) labels.size() > std::max (0, maxLabels))
    {
        if (outro && labels.back().label == "Outro" && labels.size() >= 3)
            labels.erase (labels.end() - 2);
        else
            labels.pop_back();
    }
    return labels;
}
} // namespace tunelark
