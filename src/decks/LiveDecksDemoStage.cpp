// The scripted run's performance stage: controls pressed once, timed probes
// that press a control and print what followed, the auto-mix skip and the
// trace line every half second.

#include "decks/LiveDecksDemo.h"

#include "app/Env.h"
#include "decks/LiveDecksScreen.h"
#include "engine/DeckEngine.h"

#include <cstdio>

namespace tunelark::decksdemo
{
namespace
{
juce::StringArray items (const juce::String& text)
{
    juce::StringArray out;
    out.addTokens (text, ",", {});
    return out;
}

void sync (LiveDecksScreen& screen)
{
    auto& decks = screen.decks;
    decks.matchTempo (1);
    const auto& b = decks.decks[1];
    std::printf ("[decks] sync B -> A: pitch %+.2f%% synced %d\n", b.pitch, b.tempoMatched ? 1 : 0);
    std::fflush (stdout);
}

void hotCue (LiveDecksScreen& screen)
{
    auto& decks = screen.decks;
    decks.hotCue (0, 0);
    std::printf ("[decks] hot cue 1 set at %.3f s\n", decks.decks[0].hotCues[0].value_or (-1.0));
    std::fflush (stdout);
    later (screen, 2000,
           [] (LiveDecksScreen& s)
           {
               s.decks.hotCue (0, 0);
               std::printf ("[decks] jump to hot cue 1 from %.3f s\n", s.decks.engine.decks[0]->shownPosition());
               std::fflush (stdout);
           });
}

void loop (LiveDecksScreen& screen, int beats)
{
    auto& decks = screen.decks;
    decks.toggleLoop (0, beats);
    const auto& a = decks.decks[0];
    std::printf ("[decks] loop %d beats from %.3f s\n", beats, a.loopActive ? a.loopStart : -1.0);
    std::fflush (stdout);
}

void typeKeys (LiveDecksScreen& screen, const juce::String& text)
{
    for (const auto& key : keyPresses (text))
        screen.keyPressed (key);
    auto& decks = screen.decks;
    const auto& a = decks.decks[0];
    const auto& b = decks.decks[1];
    std::printf ("[keys] '%s': A playing %d muted %d%d%d%d cue %d | B playing %d synced %d pitch %+.2f%% cue %d | xfade %.1f | overlay %d\n",
                 text.toRawUTF8(), decks.engine.decks[0]->shownPlaying() ? 1 : 0, a.stemMuted[0] ? 1 : 0, a.stemMuted[1] ? 1 : 0,
                 a.stemMuted[2] ? 1 : 0, a.stemMuted[3] ? 1 : 0, decks.headphoneCue[0] ? 1 : 0,
                 decks.engine.decks[1]->shownPlaying() ? 1 : 0, b.tempoMatched ? 1 : 0, b.pitch, decks.headphoneCue[1] ? 1 : 0,
                 decks.crossfader, screen.showShortcuts ? 1 : 0);
    std::fflush (stdout);
}

void probeNextBeat (LiveDecksScreen& screen, const char* when)
{
    auto& decks = screen.decks;
    const Deck& a = *decks.engine.decks[0];
    const Deck& b = *decks.engine.decks[1];
    std::printf ("[nextbeat] %s: B playing %d armed %d | bar phase A %.3f B %.3f\n", when, b.shownPlaying() ? 1 : 0,
                 decks.decks[1].startPending ? 1 : 0, barPhase (a.beatGrid, a.readTransport()), barPhase (b.beatGrid, b.readTransport()));
    std::fflush (stdout);
}

// Reports once deck A has played past the bar B was armed for. Counted in A's
// own seconds, not the clock's: on a busy machine both the message thread and
// the audio run late, and a fixed time can come before that bar.
void probeWhenAReaches (LiveDecksScreen& screen, double position, int pollsLeft)
{
    if (screen.decks.engine.decks[0]->shownPosition() < position && pollsLeft > 0)
    {
        later (screen, 50, [position, pollsLeft] (LiveDecksScreen& s) { probeWhenAReaches (s, position, pollsLeft - 1); });
        return;
    }
    probeNextBeat (screen, "a bar after arming");
}

void armNextBeat (LiveDecksScreen& screen)
{
    auto& decks = screen.decks;
    const Deck& deckA = *decks.engine.decks[0];
    const double a = deckA.shownPosition();
    const bool onTheBar = getEnv ("TUNELARK_DEMO_NEXTBEAT") == "bar";
    decks.startOnNextBeat (1, onTheBar);
    std::printf ("[nextbeat] armed at A %.3f s: B armed %d playing %d\n", a, decks.decks[1].startPending ? 1 : 0,
                 decks.engine.decks[1]->shownPlaying() ? 1 : 0);
    std::fflush (stdout);
    const double beat = deckA.beatGrid.has_value() && deckA.beatGrid->bpm > 0 ? 60.0 / deckA.beatGrid->bpm : 0.0;
    // The start waits for a point up to a beat (or bar) and 60 ms ahead.
    probeWhenAReaches (screen, a + beat * (onTheBar ? 4.0 : 1.0) + 0.2, 400);
}

void setEffects (LiveDecks& decks, const juce::String& fx)
{
    auto& a = decks.decks[0];
    if (const auto amount = getEnv ("TUNELARK_DEMO_FX_AMOUNT"); amount.isNotEmpty())
        a.echoAmount = a.reverbAmount = a.crushAmount = readDecimal (amount);
    if (const auto beats = getEnv ("TUNELARK_DEMO_FX_BEATS"); beats.isNotEmpty())
        a.echoBeats = readDecimal (beats);
    for (const auto& item : items (fx))
    {
        const int kind = item == "echo" ? 1 : item == "reverb" ? 2 : item == "crush" ? 3 : 0;
        if (kind != 0)
            decks.toggleEffect (0, kind);
    }
}

void muteStems (LiveDecks& decks, const juce::String& names)
{
    for (const auto& name : items (names))
        if (const auto kind = stemKindFromName (name.toStdString()))
            decks.toggleStem (0, muteSlot (decks.engine.decks[0]->stemKinds, *kind));
}
} // namespace

void startPerformance (LiveDecksScreen& screen)
{
    auto& decks = screen.decks;
    const auto play = getEnv ("TUNELARK_DEMO_PLAY");

    if (const auto pitch = getEnv ("TUNELARK_DEMO_PITCH"); pitch.isNotEmpty())
        decks.setPitch (1, readDecimal (pitch));
    if (const auto keyLock = getEnv ("TUNELARK_DEMO_KEYLOCK"); keyLock.isNotEmpty())
        for (int d = 0; d < 2; ++d)
        {
            decks.decks[(size_t) d].keyLock = keyLock == "1";
            decks.pushChannel (d);
            decks.saveSettings();
        }
    if (const auto fx = getEnv ("TUNELARK_DEMO_FX"); fx.isNotEmpty())
        setEffects (decks, fx);
    if (const auto eq = items (getEnv ("TUNELARK_DEMO_EQ")); eq.size() == 4)
    {
        auto& a = decks.decks[0];
        a.eqLow = readDecimal (eq[0]);
        a.eqMid = readDecimal (eq[1]);
        a.eqHigh = readDecimal (eq[2]);
        a.filter = readDecimal (eq[3]);
        decks.pushChannel (0);
    }
    if (const auto xfade = getEnv ("TUNELARK_DEMO_XFADE"); xfade.isNotEmpty())
    {
        decks.crossfader = readDecimal (xfade);
        decks.applyCrossfader();
    }
    if (const auto channel = getEnv ("TUNELARK_DEMO_CUE_CHANNEL"); channel.isNotEmpty())
        decks.setCueChannel (readInt (channel));
    if (const auto cue = getEnv ("TUNELARK_DEMO_CUE"); cue.isNotEmpty())
        decks.toggleHeadphoneCue (cue == "B" ? 1 : 0);
    muteStems (decks, getEnv ("TUNELARK_DEMO_MUTE"));
    if (play.contains ("A"))
        decks.togglePlay (0);
    if (play.contains ("B"))
        decks.togglePlay (1);

    if (const auto keys = getEnv ("TUNELARK_DEMO_KEYS"); keys.isNotEmpty())
        later (screen, 1000, [keys] (LiveDecksScreen& s) { typeKeys (s, keys); });
    if (const auto next = getEnv ("TUNELARK_DEMO_NEXTBEAT"); next == "1" || next == "bar")
    {
        later (screen, 1500, armNextBeat);
        later (screen, 2300, [] (LiveDecksScreen& s) { probeNextBeat (s, "t 2.3 s"); });
    }
    if (getEnv ("TUNELARK_DEMO_SYNC") == "1")
        later (screen, 500, sync);
    if (const int beats = readInt (getEnv ("TUNELARK_DEMO_LOOP")); beats > 0)
        later (screen, 700, [beats] (LiveDecksScreen& s) { loop (s, beats); });
    if (getEnv ("TUNELARK_DEMO_HOTCUE") == "1")
        later (screen, 600, hotCue);
    if (const auto events = getEnv ("TUNELARK_DEMO_MIDI_EVENTS"); events.isNotEmpty())
        later (screen, 800, [list = items (events)] (LiveDecksScreen& s) { s.injectMidi (list, 0); });
    std::fflush (stdout);
}

void runPerformance (LiveDecksScreen& screen, double now)
{
    auto& decks = screen.decks;
    if (const auto skip = getEnv ("TUNELARK_DEMO_SKIP"); skip.isNotEmpty() && decks.autoMix.has_value())
    {
        const auto& mix = *decks.autoMix;
        const auto& media = decks.engine.decks[(size_t) mix.currentDeck]->media;
        if (mix.currentEntry != lastSkippedTransition && !mix.transitionStarted && media != nullptr && media->isPlayable()
            && now - screen.demoStartTime > 1.5)
        {
            lastSkippedTransition = mix.currentEntry;
            const double seconds = readDecimal (skip);
            decks.alignAutoMix (seconds);
            std::printf ("[decks] skip to %.1f s before transition %d\n", seconds, lastSkippedTransition);
            std::fflush (stdout);
        }
    }

    if (now < screen.demoTraceEnd && now >= screen.demoNextTrace)
    {
        screen.demoNextTrace = now + 0.5;
        std::printf ("%s\n", traceLine (decks, now - screen.demoStartTime).toRawUTF8());
        std::fflush (stdout);
    }
}
} // namespace tunelark::decksdemo
