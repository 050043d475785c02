// Beat loops, manual loops, reloop, slip and beat jump. A track without a
// tempo counts 0.5 s per beat (120 BPM).

#include "decks/LiveDecks.h"

#include "app/AppState.h"
#include "engine/DeckEngine.h"

#include <cmath>

namespace
{
// Sets, moves and leaves loops on a deck. The controller's deck state holds the loop's start,
// length and end, and postLoop sends the same times to the engine as a command. toggleLoop makes
// loops of whole beats, loopIn and loopOut make manual ones, and both remember their times in
// lastLoop, from which reloop brings them back. exitLoop is the common way out and, with slip
// running, also seeks to where the track would have been.
void postLoop (Deck& deck, double start, double end)
{
    Deck::Command loop;
    loop.type = Deck::CommandType::setLoop;
    loop.value = start;
    loop.value2 = end;
    deck.post (loop);
}

// A time moved by whole beats along the grid, or by 0.5 s a beat without one.
double movedBy (const std::optional<tunelark::BeatGrid>& grid, double seconds, double beats)
{
    // Four beats from 10 s give 12 s without a grid. With one, the fraction of the beat is kept,
    // and negative beats move back.
    return grid.has_value() ? grid->timeAt (grid->beatAt (seconds) + beats) : seconds + 0.5 * beats;
}
} // namespace

// loopEndSet says which field holds the end: set, it is loopEnd; not set, it is worked out from
// loopBeats. No value means there is no loop.
std::optional<double> LiveDecks::activeLoopEnd (const DeckState& s, const std::optional<tunelark::BeatGrid>& grid) const
{
    if (s.loopEndSet)
        return s.loopEnd;
    if (s.loopBeats.has_value())
        return movedBy (grid, s.loopStart, *s.loopBeats);
    return std::nullopt;
}

void LiveDecks::toggleLoop (int deck, int beats)
{
    auto* track = trackOn (deck);
    if (track == nullptr)
        return;
    auto& s = decks[(size_t) deck];
    Deck& d = *engine.decks[(size_t) deck];
    // Zero or a negative length counts as one beat.
    beats = std::max (1, beats);

    // The same length pressed again leaves the loop. A loop with a fixed end doesn't match even
    // when its beat count is equal, so it is replaced by a beat loop.
    if (s.loopBeats == beats && !s.loopEndSet)
    {
        exitLoop (deck);
        return;
    }

    const double p = d.shownPosition();
    const auto grid = track->beatGrid();
    double start = p;
    // The beat at or before the position; a position less than 0.02 beat
    // before the next beat counts as that beat.
    if (grid.has_value() && quantize)
        start = grid->timeAt (std::floor (grid->beatAt (p) + 0.02));
    const double end = movedBy (grid, start, beats);

    // Slip counts from the true position, not from the snapped start. If it is already active its
    // first reference stays, so changing the loop length doesn't lose the way back.
    if (s.slip && !s.slipActive && d.shownPlaying())
        startSlip (deck, p);

    s.loopStart = start;
    s.loopActive = true;
    s.loopEndSet = false;
    s.loopBeats = beats;
    s.lastLoop = std::make_pair (start, end);
    postLoop (d, start, end);
}

void LiveDecks::loopIn (int deck)
{
    auto* track = trackOn (deck);
    if (track == nullptr)
        return;
    double x = engine.decks[(size_t) deck]->shownPosition();
    if (const auto grid = track->beatGrid(); grid.has_value() && quantize)
        x = tunelark::snapToBeat (*grid, x);
    decks[(size_t) deck].loopIn = x;
    setStatus (deck, "Loop in: press Loop out to close the loop");
}

void LiveDecks::loopOut (int deck)
{
    auto& s = decks[(size_t) deck];
    auto* track = trackOn (deck);
    // Without a loop-in point, Loop out serves to leave the loop that is running.
    if (track == nullptr || !s.loopIn.has_value())
    {
        if (s.loopActive)
            exitLoop (deck);
        return;
    }
    Deck& d = *engine.decks[(size_t) deck];

    const double p = d.shownPosition();
    const double in = *s.loopIn;
    const auto grid = track->beatGrid();
    double out = p;
    if (grid.has_value() && quantize)
    {
        out = tunelark::snapToBeat (*grid, p);
        if (out <= in + 0.001)
            out = grid->timeAt (grid->beatAt (in) + 1); // pressed on the loop-in beat: a one-beat loop
    }
    // A loop has to be longer than 10 ms. The loop-in point stays after a refusal, so Loop out can
    // be pressed again later.
    if (out <= in + 0.01)
    {
        setStatus (deck, "Loop out has to come after Loop in");
        return;
    }

    if (s.slip && !s.slipActive && d.shownPlaying())
        startSlip (deck, p);

    s.loopStart = in;
    s.loopEnd = out;
    s.loopActive = true;
    s.loopEndSet = true;
    if (grid.has_value())
        s.loopBeats = (int) std::lround (grid->beatAt (out) - grid->beatAt (in));
    else
        s.loopBeats.reset();
    s.lastLoop = std::make_pair (in, out);
    // The loop-in point is used up, so the next Loop out leaves this loop.
    s.loopIn.reset();
    postLoop (d, in, out);
    sendEvent ("manual_loop");
}

void LiveDecks::reloop (int deck)
{
    auto& s = decks[(size_t) deck];
    if (s.loopActive)
    {
        exitLoop (deck);
        return;
    }
    auto* track = trackOn (deck);
    if (!s.lastLoop.has_value() || track == nullptr)
        return;

    const auto [start, end] = *s.lastLoop;
    s.loopStart = start;
    s.loopEnd = end;
    s.loopActive = true;
    // A beat loop also comes back with a fixed end, taken from lastLoop.
    s.loopEndSet = true;
    if (const auto grid = track->beatGrid())
        s.loopBeats = (int) std::lround (grid->beatAt (end) - grid->beatAt (start));

    Deck& d = *engine.decks[(size_t) deck];
    postLoop (d, start, end);
    // The loop is posted before the jump to its start.
    d.seek (start);
}

// lastLoop is left alone, which is what lets reloop bring the loop back.
void LiveDecks::exitLoop (int deck)
{
    auto& s = decks[(size_t) deck];
    Deck& d = *engine.decks[(size_t) deck];
    Deck::Command clear;
    clear.type = Deck::CommandType::clearLoop;
    d.post (clear);
    s.loopBeats.reset();
    s.loopActive = false;
    s.loopEndSet = false;

    if (s.slipActive)
    {
        // Back to where the track would be had it never looped.
        const double limit = std::max (d.duration() - 0.05, 0.0);
        // Position 30 s, 2000 ms ago, at a rate of 1.1 gives 32.2 s.
        const double back = s.slipPosition + (clock.hiResMilliseconds() - s.slipStartMs) / 1000.0 * s.slipRate;
        d.seek (std::min (back, limit));
        s.slipActive = false;
    }
}

void LiveDecks::toggleSlip (int deck)
{
    auto& s = decks[(size_t) deck];
    s.slip = !s.slip;
    if (s.slip)
    {
        setStatus (deck, "Slip on: leaving a loop returns to where the track would be");
    }
    else
    {
        // Forgets the reference, so leaving a loop that is still running no longer jumps.
        s.slipActive = false;
        setStatus (deck, "Slip off");
    }
}

void LiveDecks::beatJump (int deck, int beats)
{
    auto* track = trackOn (deck);
    if (track == nullptr)
        return;
    auto& s = decks[(size_t) deck];
    Deck& d = *engine.decks[(size_t) deck];
    const auto grid = track->beatGrid();

    const double target = movedBy (grid, d.shownPosition(), beats);
    if (target < 0 || target > d.duration())
        return; // refused, not clamped

    if (s.loopActive)
    {
        const double start = s.loopStart;
        // The end comes from the old start, so it is worked out before loopStart moves. Both ends
        // then shift by the same number of beats, and the deck keeps its place within the loop.
        const double end = s.loopEndSet ? s.loopEnd : movedBy (grid, start, s.loopBeats.value_or (4));
        s.loopStart = movedBy (grid, start, beats);
        if (s.loopEndSet)
            s.loopEnd = movedBy (grid, end, beats);
        postLoop (d, s.loopStart, movedBy (grid, end, beats));
    }

    d.seek (target);
    s.position = target;
    sendEvent ("beat_jump");
}
