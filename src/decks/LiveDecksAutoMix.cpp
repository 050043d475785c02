// Auto-mix: the decks play a stored mix by themselves, following the same
// timeline the mix editor renders. Entries go alternately to deck A and deck
// B; the incoming deck is armed a second ahead so the audio thread starts it
// on the exact sample of the transition's start bar.

#include "decks/LiveDecks.h"

#include "app/AppState.h"
#include "engine/DeckEngine.h"
#include "library/DataFolder.h"
#include "library/Library.h"

#include <cmath>

namespace
{
// The timeline bar of a deck playing a clip at track time t, and back.
double barAt (const tunelark::MixTimeline::Clip& clip, double t)
{
    // A bar is four beats, so it lasts 240 / bpm seconds. At 120 bpm with firstBeat 0.5 and
    // firstBeatBar 8, track time 4.5 is 4 seconds past the first beat, or 2 bars, which gives bar
    // 10.
    return (t - clip.firstBeat) * clip.bpm / 240.0 + clip.firstBeatBar;
}

// The exact inverse of barAt. For a bar that lies before the track begins the result is negative,
// so callers that use it as a seek or start position clamp it at 0.
double trackTimeAt (const tunelark::MixTimeline::Clip& clip, double bar)
{
    return (bar - clip.firstBeatBar) * 240.0 / clip.bpm + clip.firstBeat;
}

// A deck without ready media counts as being at its end.
double trackEnd (const Deck& deck)
{
    const auto media = deck.media;
    // The acquire load of ready comes before length and sampleRate are read, and a sample rate of
    // zero never reaches the division. The end is placed 0.05 seconds early, so the test for it
    // fires just before the media runs out.
    if (media != nullptr && media->ready.load (std::memory_order_acquire) && media->sampleRate.load() > 0)
        return (double) media->length.load() / media->sampleRate.load() - 0.05;
    // Below any position from 0 upward, so a "position < trackEnd" test fails and stepAutoMix
    // moves on instead of waiting for a deck with nothing to play.
    return -0.05;
}

} // namespace

// The state is gathered in a local first. An unknown mix, a track no longer in the library or an
// index out of range returns before any deck is touched, so whatever is playing carries on.
void LiveDecks::startAutoMix (const juce::String& mixId, int startIndex)
{
    const auto* mix = appState.library.findMix (mixId);
    if (mix == nullptr)
        return;

    juce::NamedValueSet params;
    params.set ("tracks", (int) mix->entries.size());
    sendEvent ("auto_mix_start", params);

    AutoMixState state;
    for (const auto& entry : mix->entries)
    {
        if (appState.library.findTrack (entry.track) == nullptr)
            return;
        state.trackIds.add (entry.track);
        state.offsetBars.push_back (entry.offsetBars);
        state.stemGains.push_back (entry.stemGains);
        state.stemAutomation.push_back (entry.stemAutomation);
        state.cues.push_back ({ entry.cueIn, entry.cueOut, entry.joined });
    }
    const int count = (int) mix->entries.size();
    if (startIndex < 0 || startIndex >= count)
        return;
    // Transition i joins entry i to entry i + 1, so four entries give three transitions and the
    // last entry has none.
    for (int i = 0; i + 1 < count; ++i)
        state.transitions.push_back (mix->entries[(size_t) i].transition);

    state.mixId = mix->id;
    state.masterBpm = mix->masterBPM;
    state.followTempo = mix->followTempo;
    state.currentEntry = startIndex;
    state.currentDeck = 0;
    buildAutoMixTimeline (state.timeline, state);

    // Nothing else plays over the mix.
    if (appState.stopMixPlayback)
        appState.stopMixPlayback();
    appState.preview.stop();

    for (int d = 0; d < 2; ++d)
    {
        Deck& deck = *engine.decks[(size_t) d];
        deck.stop();
        deck.setStemGains ({});
        deck.tempoDelayAmount = 0.0f;
        deck.tempoDelayBeats = 0.75f;
        decks[(size_t) d].autoMixStemGains.reset();
    }

    crossfader = 0;
    for (auto& deck : engine.decks)
        deck->crossfadeGain = 1.0f;
    // Both calls return at once while autoMix holds a value, so they come before the new state is
    // moved in. After that, stepAutoMix owns stem gains and tempo.
    applyFaderFX();
    applyTempoBlend();

    // From here on state is moved from. The lambda below reads through the reference to the stored
    // copy, so autoMix must stay set while the entries load.
    autoMix = std::move (state);
    auto& running = *autoMix;

    // Each deck plays its clip at the mix's tempo from the start.
    const auto loadEntry = [this, &running] (int index, int d)
    {
        loadNow (running.trackIds[index], d, false);
        const auto& clip = running.timeline.clips[(size_t) index];
        const auto tm = tunelark::tempoMatch (clip.bpm, running.timeline.tempoAt (clip.firstBeatBar), 100);
        setRate (d, tm.rate);
        // The pitch shown is the rate as a percentage away from normal speed: a rate of 1.05 shows
        // as 5.
        decks[(size_t) d].pitch = (tm.rate - 1) * 100;
        decks[(size_t) d].tempoMatched = true;
        pushChannel (d);
    };
    // Deck A gets the starting entry and deck B the one after it. When the start is the last
    // entry, nothing is loaded on deck B.
    loadEntry (startIndex, 0);
    if (startIndex + 1 < count)
        loadEntry (startIndex + 1, 1);

    // A start in the middle of the mix begins where that entry comes in.
    const auto& clip = running.timeline.clips[(size_t) startIndex];
    const double from = startIndex > 0 ? running.timeline.transitions[(size_t) startIndex - 1].startBar : clip.startBar;
    Deck& deckA = *engine.decks[0];
    deckA.seek (std::max (0.0, trackTimeAt (clip, from)));
    if (deckA.media != nullptr)
        deckA.play();
    decks[0].playing = true;

    appState.setScreen (2);
}

// Harmless when auto-mix is not running. It removes the stem gains and the tempo echo but does not
// stop the decks, so a track that is playing goes on under manual control.
void LiveDecks::stopAutoMix()
{
    if (!autoMix.has_value())
        return;
    autoMix.reset();
    for (int d = 0; d < 2; ++d)
    {
        Deck& deck = *engine.decks[(size_t) d];
        deck.setStemGains ({});
        deck.tempoDelayAmount = 0.0f;
        deck.tempoDelayBeats = 0.75f;
        decks[(size_t) d].autoMixStemGains.reset();
    }
}

void LiveDecks::alignAutoMix (double seconds)
{
    if (!autoMix.has_value())
        return;
    const auto& mix = *autoMix;
    const int c = mix.currentEntry;
    if (c < 0 || c >= (int) mix.timeline.transitions.size() || c >= (int) mix.timeline.clips.size())
        return;
    Deck& deck = *engine.decks[(size_t) mix.currentDeck];
    const double t =
        trackTimeAt (mix.timeline.clips[(size_t) c], mix.timeline.transitions[(size_t) c].startBar) - seconds * deck.uiTempoRatio;
    deck.seek (std::max (0.0, t));
}

void LiveDecks::applyAutoMixStemGains (int d, int clip, double bar, const tunelark::MixTimeline& timeline)
{
    Deck& deck = *engine.decks[(size_t) d];
    auto kinds = deck.stemKinds;
    // A deck that lists no stems yet falls back to the kinds available for the track, and then to
    // the usual four, so the gains are set either way.
    if (kinds.empty() && autoMix.has_value() && clip >= 0 && clip < autoMix->trackIds.size())
        kinds = tunelark::availableStemKinds (autoMix->trackIds[clip]);
    if (kinds.empty())
        kinds = { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass, tunelark::StemKind::other };

    std::map<tunelark::StemKind, double> gains;
    bool allFull = true;
    for (const auto kind : kinds)
    {
        const double g = timeline.stemGainAt (clip, kind, bar);
        gains[kind] = g;
        allFull = allFull && g >= 0.999;
    }
    deck.setStemGains (gains);

    auto& shown = decks[(size_t) d].autoMixStemGains;
    if (allFull)
    {
        // An empty value stands for all stems at full level, so the levels are kept only while the
        // mix really lowers something.
        shown.reset();
        return;
    }
    std::array<double, 6> levels;
    levels.fill (1.0);
    // Levels follow the order of kinds, not the enum's values. Slots beyond the deck's stems stay
    // at 1.0, and kinds past the sixth are not shown.
    for (size_t j = 0; j < std::min<size_t> (6, kinds.size()); ++j)
        levels[j] = gains[kinds[j]];
    shown = levels;
}

void LiveDecks::applyAutoMixTempo (int d, int clip, double bar, const tunelark::MixTimeline& timeline)
{
    if (clip < 0 || clip >= (int) timeline.clips.size())
        return;
    const auto tm = tunelark::tempoMatch (timeline.clips[(size_t) clip].bpm, timeline.tempoAt (bar), 100);
    // Called on every tick while the mix follows tempo, so a change too small to matter, up to
    // 0.001 percent, does not set the rate again.
    if (std::abs (engine.decks[(size_t) d]->uiTempoRatio - tm.rate) <= 1e-5)
        return;
    setRate (d, tm.rate);
    decks[(size_t) d].pitch = (tm.rate - 1) * 100;
}

// One tick of the mix. The current deck's position is the clock, even during a transition; from it
// come tempo, stem gains, a postponed load, arming the other deck and finally the handover. The
// order matters: a postponed load has to be done before the deck it goes to can be armed.
void LiveDecks::stepAutoMix()
{
    if (!autoMix.has_value())
        return;

    // Stem edits of the stored mix reach the decks within a tick.
    {
        auto& mix = *autoMix;
        const auto* stored = appState.library.findMix (mix.mixId);
        if (stored != nullptr && !stored->entries.empty() && !mix.trackIds.isEmpty())
        {
            bool changed = false;
            const int n = std::min ((int) stored->entries.size(), mix.trackIds.size());
            for (int i = 0; i < n; ++i)
            {
                const auto& entry = stored->entries[(size_t) i];
                // An entry that now holds another track is skipped, so its stem settings never
                // land on the track loaded for this run. Changes to order, transitions or cues are
                // not picked up while the mix runs.
                if (entry.track != mix.trackIds[i])
                    continue;
                const auto k = (size_t) i;
                if (k < mix.stemAutomation.size() && entry.stemAutomation != mix.stemAutomation[k])
                {
                    mix.stemAutomation[k] = entry.stemAutomation;
                    changed = true;
                }
                if (k < mix.stemGains.size() && entry.stemGains != mix.stemGains[k])
                {
                    mix.stemGains[k] = entry.stemGains;
                    changed = true;
                }
            }
            if (changed)
                buildAutoMixTimeline (mix.timeline, mix);
        }
    }

    // The rest reads a copy, so ending or rebuilding auto-mix on the way is safe.
    const tunelark::MixTimeline tl = autoMix->timeline;
    const int c = autoMix->currentEntry;
    const int d = autoMix->currentDeck;
    const int o = 1 - d;
    if (c < 0 || c >= (int) tl.clips.size())
    {
        stopAutoMix();
        return;
    }
    Deck& deck = *engine.decks[(size_t) d];
    Deck& other = *engine.decks[(size_t) o];
    const double bar = barAt (tl.clips[(size_t) c], deck.shownPosition());

    if (autoMix->followTempo)
    {
        applyAutoMixTempo (d, c, bar, tl);
        if (autoMix->transitionStarted)
            applyAutoMixTempo (o, c + 1, bar, tl);
    }

    // Once the other deck is armed, the transition block below sets the gains for both decks.
    if (!autoMix->transitionStarted)
        applyAutoMixStemGains (d, c, bar, tl);

    const bool hasTransition = c < (int) tl.transitions.size();

    // The second condition forces the load one bar before the next transition, even if the echo's
    // time is not up, because arming waits for pendingLoad to clear.
    if (autoMix->pendingLoad && (bar >= autoMix->pendingAtBar || (hasTransition && bar >= tl.transitions[(size_t) c].startBar - 1)))
    {
        auto& mix = *autoMix;
        mix.pendingLoad = false;
        const int index = mix.pendingIndex;
        const int target = mix.pendingDeck;
        loadNow (index >= 0 && index < mix.trackIds.size() ? mix.trackIds[index] : juce::String(), target, false);
        if (index >= 0 && index < (int) tl.clips.size())
        {
            const auto& clip = tl.clips[(size_t) index];
            const auto tm = tunelark::tempoMatch (clip.bpm, tl.tempoAt (clip.firstBeatBar), 100);
            setRate (target, tm.rate);
            decks[(size_t) target].pitch = (tm.rate - 1) * 100;
        }
        decks[(size_t) target].tempoMatched = true;
        pushChannel (target);
    }

    if (hasTransition)
    {
        const auto& t = tl.transitions[(size_t) c];
        const double s = t.startBar;

        // The distance in bars becomes seconds at the current tempo: at 120 bpm a bar lasts 2
        // seconds, so this fires half a bar ahead. A deck already past the start gives a negative
        // distance and arms at once.
        if (!autoMix->transitionStarted && deck.shownPlaying() && !autoMix->pendingLoad && (s - bar) * 240.0 / tl.tempoAt (bar) < 1.0)
        {
            // Gains and tempo are set for the start bar before the command is posted, so the
            // incoming deck does not begin with values left from earlier.
            applyAutoMixStemGains (o, c + 1, s, tl);
            applyAutoMixTempo (o, c + 1, s, tl);
            Deck::Command start;
            start.type = Deck::CommandType::syncedStart;
            start.partner = d;
            // Both values are track times of the same timeline bar: value on the outgoing deck,
            // value2 on the incoming one.
            start.value = trackTimeAt (tl.clips[(size_t) c], s);
            start.value2 = std::max (0.0, trackTimeAt (tl.clips[(size_t) c + 1], s));
            other.post (start);
            autoMix->transitionStarted = true;
        }

        if (autoMix->transitionStarted && bar >= s - 0.05)
        {
            applyAutoMixStemGains (d, c, bar, tl);
            applyAutoMixStemGains (o, c + 1, bar, tl);
            if (t.spec.preset == tunelark::TransitionSpec::echoOut && bar >= s)
            {
                // The outgoing track leaves on a tempo echo.
                deck.tempoDelayAmount = 45.0f;
                deck.tempoDelayBeats = 0.75f;
            }
        }

        if (autoMix->transitionStarted)
        {
            // The handover waits for the transition's last bar, unless the outgoing deck has
            // stopped or reached its end, in which case it happens right away.
            if (bar < s + t.bars && deck.shownPlaying() && deck.shownPosition() < trackEnd (deck))
                return;

            deck.stop();
            decks[(size_t) d].playing = false;
            deck.setStemGains ({});
            decks[(size_t) d].autoMixStemGains.reset();
            // The bar is at least the transition's end, so an early handover still leaves the
            // incoming deck with the gains it has after the transition.
            applyAutoMixStemGains (o, c + 1, std::max (s + t.bars, bar), tl);

            auto& mix = *autoMix;
            mix.currentEntry = c + 1;
            mix.currentDeck = o;
            mix.transitionStarted = false;

            // Entry c + 1 is already on the other deck, so the freed deck takes the one after:
            // when entry 0 on deck A ends, entry 2 is loaded there.
            const int next = c + 2;
            if (next < mix.trackIds.size())
            {
                if (t.spec.preset == tunelark::TransitionSpec::echoOut)
                {
                    // The echo tail rings out two more bars before the deck is reloaded.
                    mix.pendingIndex = next;
                    mix.pendingDeck = d;
                    // A transition that starts at bar 64 and lasts 8 bars puts the load at bar 74.
                    mix.pendingAtBar = s + t.bars + 2;
                    mix.pendingLoad = true;
                }
                else
                {
                    loadNow (mix.trackIds[next], d, false);
                    const double r = next < (int) tl.clips.size() ? tl.rateFor (next, tl.clips[(size_t) next].firstBeatBar) : 1.0;
                    setRate (d, r);
                    decks[(size_t) d].pitch = (r - 1) * 100;
                    decks[(size_t) d].tempoMatched = true;
                    pushChannel (d);
                }
            }
        }
        return;
    }

    // The last entry plays out, and auto-mix ends with it.
    if (deck.shownPlaying() && deck.shownPosition() < trackEnd (deck))
        return;
    deck.stop();
    decks[(size_t) d].playing = false;
    stopAutoMix();
}
