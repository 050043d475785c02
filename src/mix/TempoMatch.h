#pragma once

namespace tunelark
{
// The result of matching one tempo to another.
struct TempoMatch
{
    double rate = 1;           // playback rate for the source, limited to the allowed range
    double bpm = 0;            // the resulting tempo, rate x source tempo
    bool halfOrDouble = false; // the target was taken at double or half its tempo
    bool withinRange = false;  // the needed rate fitted the allowed range
};

// Brings a source tempo to a target tempo, or to twice or half of it when
// that is nearer (by the size of the log ratio, the target itself on a tie),
// with the rate limited to 1 +- maxPercent / 100. A tempo that isn't a
// positive number can't be matched: rate 1, not within range.
TempoMatch tempoMatch (double sourceBpm, double targetBpm, double maxPercent);
} // namespace tunelark
