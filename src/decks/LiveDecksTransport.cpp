// Play, cue, set cue and the eight hot cues of a deck.

#include "decks/LiveDecks.h"

#include "app/AppState.h"
#include "engine/DeckEngine.h"

#include <cmath>

// The deck's pads are the working copy. They overwrite the track's pads as a whole before the
// library is saved.
void LiveDecks::savePads (int deck, tunelark::Track& track)
{
    track.hotCues = decks[(size_t) deck].hotCues;
    track.hotCueLoops = decks[(size_t) deck].hotCueLoops;
    appState.library.saveAndNotify();
}

double LiveDecks::phaseKeptJump (int deck, const tunelark::BeatGrid& grid, double target)
{
    // The beat nearest the target, at the same fraction of a beat as now, so
    // the deck stays in time with itself and with a synced partner.
    const double beat = grid.beatAt (engine.decks[(size_t) deck]->shownPosition());
    // Rounding down keeps the fraction from 0 up to 1 even before beat 0: beat -0.25 gives 0.75.
    const double phase = beat - std::floor (beat);
    // From beat 10.25, a target at beat 32.1 lands on 32.25.
    return grid.timeAt (std::round (grid.beatAt (target)) + phase);
}

// Start position, start time and rate together tell where the deck would be without the loop: 2 s
// later at ratio 1.02 it would be 2.04 s further on.
void LiveDecks::startSlip (int deck, double position)
{
    auto& s = decks[(size_t) deck];
    s.slipPosition = position;
    s.slipStartMs = clock.hiResMilliseconds();
    s.slipRate = engine.decks[(size_t) deck]->uiTempoRatio;
    s.slipActive = true;
}

void LiveDecks::togglePlay (int deck)
{
    if (trackOn (deck) == nullptr)
        return;
    auto& s = decks[(size_t) deck];
    Deck& d = *engine.decks[(size_t) deck];

    // A press while a start on the next beat is armed only cancels it.
    if (s.startPending)
    {
        d.stop();
        s.startPending = false;
        s.playing = d.shownPlaying();
        return;
    }

    if (d.shownPlaying())
        d.stop();
    else if (d.media != nullptr)
        d.play();
    // Read back from the deck, since without media play was never called.
    s.playing = d.shownPlaying();

    if (s.playing && s.syncLock)
    {
        // Gives the started deck 80 ms before the tick aligns its phase. The values 0 and 1 have
        // their own meaning there, so a wrapped sum is moved to 2.
        auto due = clock.milliseconds() + 80;
        phaseSyncDueMs[(size_t) deck] = due < 2 ? 2 : due;
    }
}

// A stopped deck goes exactly to the cue point and stays stopped. A playing deck jumps there and
// plays on, in phase if quantise is on.
void LiveDecks::cue (int deck)
{
    auto& s = decks[(size_t) deck];
    Deck& d = *engine.decks[(size_t) deck];

    // An armed start would otherwise still start the deck from where it was armed.
    if (s.startPending)
    {
        d.stop();
        s.startPending = false;
    }
    const double c = cuePoint (deck);

    if (!d.shownPlaying())
    {
        d.seek (c);
        s.playing = false;
        s.position = d.shownPosition();
        return;
    }

    // The loop is cleared before the jump, so it can't hold the deck back from the cue point.
    if (s.loopActive)
    {
        Deck::Command clear;
        clear.type = Deck::CommandType::clearLoop;
        d.post (clear);
        s.loopBeats.reset();
        s.loopActive = false;
        s.loopEndSet = false;
        s.slipActive = false; // leaving by cue never returns to the slip position
    }

    double target = c;
    if (auto* track = trackOn (deck); track != nullptr && quantize)
        if (const auto grid = track->beatGrid())
            target = phaseKeptJump (deck, *grid, c);
    // Keeping the phase can land before the start. With 120 BPM and beat 0 at 0.4 s, a cue at 0 s
    // rounds to beat -1, at -0.1 s, and is raised to 0.
    d.seek (std::max (target, 0.0));
    s.position = d.shownPosition();
}

void LiveDecks::setCue (int deck)
{
    auto* track = trackOn (deck);
    if (track == nullptr)
        return;
    const double p = std::max (engine.decks[(size_t) deck]->shownPosition(), 0.0);
    track->cuePoint = p;
    appState.library.saveAndNotify();
    sendEvent ("set_cue");

    // The time is cut, not rounded: 83.47 s shows as 1:23.4.
    const auto whole = (juce::int64) p;
    const auto tenth = (int) ((p - (double) whole) * 10);
    setStatus (deck, "Cue set at " + juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2) + "." +
                         juce::String (tenth));
}

// A cue point that was set wins, then the first beat of an analysed track, then the start of the
// track.
double LiveDecks::cuePoint (int deck)
{
    const auto* track = trackOn (deck);
    if (track == nullptr)
        return 0;
    if (track->cuePoint.has_value())
        return *track->cuePoint;
    return track->bpm.has_value() ? track->firstBeat : 0.0;
}

// A filled pad jumps to its cue and restarts its stored loop, if it has one. An empty pad stores
// the running loop, or else the current position.
void LiveDecks::hotCue (int deck, int pad)
{
    auto* track = trackOn (deck);
    if (track == nullptr || pad < 0 || pad > 7)
        return;
    auto& s = decks[(size_t) deck];
    Deck& d = *engine.decks[(size_t) deck];
    const auto grid = track->beatGrid();
    const auto slot = (size_t) pad;

    if (const auto h = s.hotCues[slot])
    {
        double target = *h;
        // The phase only matters while the deck plays. A stopped deck goes to the exact stored
        // time.
        if (grid.has_value() && quantize && d.shownPlaying())
            target = phaseKeptJump (deck, *grid, *h);
        d.seek (std::max (target, 0.0));

        if (const auto w = s.hotCueLoops[slot])
        {
            // The pad's loop starts at its stored time, even after a quantised jump.
            const double end = grid.has_value() ? grid->timeAt (grid->beatAt (*h) + *w) : *h + 0.5 * *w;
            // Runs after the seek, so slip counts from where the pad landed. A slip already
            // running keeps its earlier start.
            if (s.slip && !s.slipActive)
                startSlip (deck, d.shownPosition());
            s.loopStart = *h;
            s.loopActive = true;
            s.loopEnd = end;
            s.loopEndSet = true;
            s.loopBeats = (int) std::lround (*w);
            s.lastLoop = std::make_pair (*h, end);
            Deck::Command loop;
            loop.type = Deck::CommandType::setLoop;
            loop.value = *h;
            loop.value2 = end;
            d.post (loop);
        }
        return;
    }

    const double p = d.shownPosition();
    std::optional<std::pair<double, double>> loop;
    if (s.loopActive)
    {
        // An end that was set explicitly is used as it is. Otherwise it's worked out from the
        // loop's state and the grid.
        if (s.loopEndSet)
            loop = std::make_pair (s.loopStart, s.loopEnd);
        else if (const auto end = activeLoopEnd (s, grid))
            loop = std::make_pair (s.loopStart, *end);
    }

    if (loop.has_value())
    {
        const auto [in, out] = *loop;
        s.hotCues[slot] = in;
        // Rounded to quarter beats, so 3.9 beats become 4. Without a grid, seconds times two is
        // the exact reverse of the half-second beat used on recall.
        s.hotCueLoops[slot] = grid.has_value() ? std::round ((grid->beatAt (out) - grid->beatAt (in)) * 4) * 0.25 : (out - in) * 2;
        setStatus (deck, "Loop saved on pad " + juce::String (pad + 1));
    }
    else
    {
        s.hotCues[slot] = grid.has_value() && quantize ? tunelark::snapToBeat (*grid, p) : p;
        // A pad without a stored length is a plain cue, so pressing it later starts no loop.
        s.hotCueLoops[slot].reset();
    }
    savePads (deck, *track);
}

// The deck's pad is emptied even with no track on the deck, but only a track gives something to
// save.
void LiveDecks::clearHotCue (int deck, int pad)
{
    if (pad < 0 || pad > 7)
        return;
    auto& s = decks[(size_t) deck];
    s.hotCues[(size_t) pad].reset();
    s.hotCueLoops[(size_t) pad].reset();
    if (auto* track = trackOn (deck))
        savePads (deck, *track);
}
