// The sync button and sync lock, tempo matching, the tempo fader, the shown
// tempo and starting on the other deck's next beat or bar.

#include "decks/LiveDecks.h"

#include "app/AppState.h"
#include "engine/DeckEngine.h"

#include <cmath>
#include <sstream>

namespace
{
// How a stream writes a double by default: at most six significant digits.
juce::String shortNumber (double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

juce::uint32 stamp (juce::uint32 now)
{
    return now == 0 ? 1 : now; // 0 means "no press"
}
} // namespace

void LiveDecks::syncPressed (int deck)
{
    const auto d = (size_t) deck;
    syncPressMs[d] = stamp (clock.milliseconds());
    syncHoldLocked[d] = false;
    syncHeld[d] = true;
    if (!decks[d].syncLock)
        matchTempo (deck);
}

void LiveDecks::syncReleased (int deck)
{
    const auto d = (size_t) deck;
    syncHeld[d] = false;
    if (syncHoldLocked[d])
    {
        syncHoldLocked[d] = false; // the hold has just locked; the release keeps it
        return;
    }
    // A tap on a locked deck unlocks it; a long press changes nothing.
    if (decks[d].syncLock && clock.milliseconds() - syncPressMs[d] <= 599)
    {
        decks[d].syncLock = false;
        setStatus (deck, "Sync off");
    }
}

void LiveDecks::setSyncLock (int deck, bool on)
{
    auto& s = decks[(size_t) deck];
    if (s.syncLock == on)
        return;
    if (on)
    {
        // Only a match that worked now locks; an earlier match's flag doesn't count.
        if (!matchTempo (deck))
            return;
        s.syncLock = true;
        sendEvent ("deck_sync_lock");
        setStatus (deck, "Sync on: follows the other deck's tempo");
    }
    else
    {
        s.syncLock = false;
        setStatus (deck, "Sync off");
    }
}

bool LiveDecks::matchTempo (int deck)
{
    const int o = 1 - deck;
    auto& s = decks[(size_t) deck];
    const auto* own = trackOn (deck);
    const auto* partner = trackOn (o);
    if (own == nullptr || !own->bpm.has_value() || partner == nullptr || !partner->bpm.has_value())
    {
        setStatus (deck, "Load an analysed track on both decks");
        return false;
    }
    sendEvent ("deck_sync");

    Deck& d = *engine.decks[(size_t) deck];
    Deck& other = *engine.decks[(size_t) o];
    if (!other.beatGrid.has_value())
        return false;

    const double target = *other.tempoAtPosition() * other.uiTempoRatio;
    const double source = d.tempoAtPosition().value_or (*own->bpm);
    const auto m = tunelark::tempoMatch (source, target, 1000);
    const double need = (m.rate - 1) * 100;
    const double h = std::abs (need) - 1e-9;

    const double before = s.pitchRange;
    double range = before;
    if (range < h)
    {
        if (h > 50)
        {
            setStatus (deck, "Too far apart to match (" + shortNumber (need) + "% even at half or double time)");
            return false;
        }
        range = h <= 8 ? 8.0 : h <= 16 ? 16.0 : 50.0;
    }
    s.pitchRange = range;

    const auto r = engine.computeSync (deck, o, range);
    if (!r.has_value())
        return false;

    jogRestore[(size_t) deck].pending = false; // a running nudge must not put the old rate back
    s.pitch = (r->rate - 1) * 100;
    s.tempoMatched = r->withinRange;

    juce::String suffix;
    if (r->halfOrDouble)
        suffix = m.bpm < target ? " at half time" : " at double time";

    if (range != before)
    {
        saveSettings();
        setStatus (deck, juce::String::fromUTF8 ("Pitch range widened to \xc2\xb1") + juce::String ((int) range) + "% to match" + suffix);
    }
    else if (r->halfOrDouble)
    {
        setStatus (deck, "Matched" + suffix);
    }
    return r->withinRange;
}

void LiveDecks::setPitch (int deck, double percent)
{
    auto& s = decks[(size_t) deck];
    s.pitch = percent;
    setRate (deck, 1 + percent / 100);
    jogRestore[(size_t) deck].pending = false;
    s.tempoMatched = false;
    if (s.syncLock)
    {
        s.syncLock = false;
        setStatus (deck, "Sync off (pitch moved)");
    }
}

std::optional<double> LiveDecks::currentBpm (int deck)
{
    const auto* track = trackOn (deck);
    if (track == nullptr || !track->bpm.has_value())
        return std::nullopt;
    const double b = engine.decks[(size_t) deck]->tempoAtPosition().value_or (*track->bpm);
    return b * (1 + decks[(size_t) deck].pitch / 100);
}

void LiveDecks::startOnNextBeat (int deck, bool downbeat)
{
    if (trackOn (deck) == nullptr)
        return;
    const int o = 1 - deck;
    auto& s = decks[(size_t) deck];
    Deck& d = *engine.decks[(size_t) deck];
    Deck& other = *engine.decks[(size_t) o];

    if (s.startPending)
    {
        d.stop(); // also drops the armed start on the audio side
        s.startPending = false;
        s.playing = d.shownPlaying();
        setStatus (deck, "Cancelled");
        return;
    }
    if (d.shownPlaying())
    {
        setStatus (deck, "Already playing");
        return;
    }
    if (!other.shownPlaying() || !other.beatGrid.has_value() || other.beatGrid->bpm <= 0)
    {
        if (d.media != nullptr)
            d.play();
        s.playing = d.shownPlaying();
        setStatus (deck, "The other deck isn't playing: started now");
        return;
    }

    const double every = downbeat ? 4.0 : 1.0;
    // The next beat (or bar, counted from the grid's beat 0) at or after
    // where the other deck will be 60 ms from now.
    const auto& partnerGrid = *other.beatGrid;
    const double ahead = other.shownPosition() + other.uiTempoRatio * 0.06;
    const double partnerBeat = std::ceil (partnerGrid.beatAt (ahead) / every) * every;
    const double partnerTime = partnerGrid.timeAt (partnerBeat);

    // This deck starts from its own nearest beat (or bar).
    double from = d.shownPosition();
    if (d.beatGrid.has_value() && d.beatGrid->bpm > 0)
        from = std::max (0.0, d.beatGrid->timeAt (std::round (d.beatGrid->beatAt (from) / every) * every));

    Deck::Command start;
    start.type = Deck::CommandType::syncedStart;
    start.partner = o;
    start.value = partnerTime;
    start.value2 = from;
    if (!d.post (start))
        return;

    juce::NamedValueSet params;
    params.set ("on", downbeat ? "bar" : "beat");
    sendEvent ("play_on_next", params);
    s.startPending = true;
    s.startOnDownbeat = downbeat;
    setStatus (deck, downbeat ? "Starts on the next downbeat" : "Starts on the next beat");
}
