// Making one deck follow the other: tempo from the grids, phase from the
// published transports brought to one engine sample time.

#include "engine/DeckEngine.h"

#include <algorithm>
#include <cmath>

namespace tunelark
{
// The result is in seconds of the follower's track, to be added to its position. With the leader
// at beat 10.9 and the follower at 4.1, d starts at 0.8, wraps to -0.2 and, at 0.5 s per beat,
// gives -0.1 s: the short way back instead of the long way forward.
double beatPhaseOffset (const BeatGrid& leaderGrid, double leaderTime, const BeatGrid& followerGrid, double followerTime)
{
    const double pL = leaderGrid.beatAt (leaderTime);
    const double pF = followerGrid.beatAt (followerTime);
    const double s = followerGrid.secondsPerBeatAt (followerTime);
    double d = (pL - std::floor (pL)) - (pF - std::floor (pF));
    if (d > 0.5)
        d -= 1;
    if (d < -0.5)
        d += 1;
    return d * s;
}
} // namespace tunelark

std::optional<tunelark::TempoMatch> DeckEngine::computeSync (int follower, int leader, double maxPercent)
{
    if (follower < 0 || follower > 1 || leader < 0 || leader > 1 || follower == leader)
        return std::nullopt;
    Deck& f = *decks[(size_t) follower];
    Deck& l = *decks[(size_t) leader];
    if (!f.beatGrid.has_value() || !l.beatGrid.has_value())
        return std::nullopt;

    const double source = 60.0 / f.beatGrid->secondsPerBeatAt (f.shownPosition());
    // The leader's grid tempo is scaled by its ratio but the follower's is not, so the rate found
    // replaces the follower's ratio instead of stacking on it.
    const double target = 60.0 / l.beatGrid->secondsPerBeatAt (l.shownPosition()) * l.uiTempoRatio;
    const auto match = tunelark::tempoMatch (source, target, maxPercent);

    const double rate = juce::jlimit (0.25, 4.0, match.rate);
    f.uiTempoRatio = rate;
    f.tempoRatio = rate;

    const auto followerNow = f.readTransport();
    const auto leaderNow = l.readTransport();
    if (followerNow.has_value() && leaderNow.has_value())
    {
        const double deviceRate = running.load() ? sampleRate.load() : 44100.0;
        const auto t = std::max (followerNow->sampleTime, leaderNow->sampleTime);
        // Runs the older transport forward to the later sample time: 480 samples behind at 48 kHz
        // and ratio 1.1 adds 0.011 s.
        const auto at = [&] (const Deck::Transport& s) { return s.position + (double) (t - s.sampleTime) / deviceRate * s.tempoRatio; };
        f.shiftBy (tunelark::beatPhaseOffset (*l.beatGrid, at (*leaderNow), *f.beatGrid, at (*followerNow)));
    }
    return match;
}
