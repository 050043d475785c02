// The scripted runs' value helpers and the "[decks] t" trace line.

#include "decks/LiveDecksDemo.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "decks/LiveDecks.h"
#include "engine/DeckEngine.h"
#include "library/Library.h"
#include "library/Track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tunelark::decksdemo
{
// Turns the text of demo variables into numbers, tab and scene indexes and key presses, and
// formats both decks as one trace line. For that line, traceLine takes a snapshot of each deck
// through readDeck, has deckSegment print it, then adds the beat offset between the decks and,
// while an auto-mix runs, its state. tapBlock stands apart: it adds up audio blocks in shared
// atomics. The other helpers return their result and write no shared state themselves.
const std::array<const char*, 13> triggerVariables{
    "TUNELARK_DEMO_DECKS",       "TUNELARK_DEMO_LOAD_A",       "TUNELARK_DEMO_LOAD_B",       "TUNELARK_DEMO_AUTOMIX",
    "TUNELARK_DEMO_TAB",         "TUNELARK_DEMO_MIDI_MAP",     "TUNELARK_DEMO_MIDI_PRESET",  "TUNELARK_DEMO_MIDI_EVENTS",
    "TUNELARK_DEMO_MIDI_LEARN",  "TUNELARK_DEMO_LOG",          "TUNELARK_DEMO_QUIT",         "TUNELARK_DEMO_TAP",
    "TUNELARK_DEMO_BROADCAST",
};

bool anyTriggerSet()
{
    // A variable that is set but empty doesn't count, and the search stops at the first one with
    // text.
    return std::any_of (triggerVariables.begin(), triggerVariables.end(), [] (const char* name) { return getEnv (name).isNotEmpty(); });
}

int readInt (const juce::String& text)
{
    // Text that doesn't start with a number gives 0, so a caller can't tell it from "0". Text
    // after the digits is ignored: "12ab" gives 12.
    return std::atoi (text.toRawUTF8());
}

double readDecimal (const juce::String& text)
{
    return text.getDoubleValue();
}

int delayMs (const juce::String& seconds)
{
    // The cast drops the fraction: "1.5" gives 1500 and "0.0004" gives 0. Empty text also gives 0.
    return (int) (readDecimal (seconds) * 1000.0);
}

int tabIndex (const juce::String& name)
{
    if (name == "library")
        return 0;
    if (name == "artists")
        return 2;
    if (name == "genres")
        return 3;
    if (name == "favorites")
        return 4;
    if (name == "next")
        return 5;
    // An empty or unknown name lands here, and no name above maps to 1.
    return 1;
}

int sceneIndex (const juce::String& name)
{
    // The position in this list is the index returned, so the order matters, and the loop bound
    // below has to follow its length.
    static const char* const names[]{ "camera", "camera_wave", "camera_deck", "deck_camera", "card", "deck" };
    for (int i = 0; i < 6; ++i)
        if (name == names[i])
            return i;
    // An unknown name gives the same index as "card".
    return 4;
}

void tapBlock (const juce::AudioBuffer<float>& block, juce::int64 position)
{
    // compare_exchange_strong writes the value it found into this variable when it fails, so it
    // can't be a constant. The exchange succeeds only while tapFirstSample still holds -1, which
    // keeps the position of the first block. The relaxed load before it spares later blocks the
    // exchange.
    juce::int64 unset = -1;
    if (tapFirstSample.load (std::memory_order_relaxed) < 0)
        tapFirstSample.compare_exchange_strong (unset, position);
    tapSampleCount.fetch_add (block.getNumSamples());

    float peak = 0.0f;
    // A buffer marked as cleared holds only zeros, so the scan is skipped and the peak stays 0.
    if (!block.hasBeenCleared())
        for (int c = 0; c < block.getNumChannels(); ++c)
            peak = std::max (peak, block.getMagnitude (c, 0, block.getNumSamples()));
    // The comparison and the store are two steps, so the running maximum relies on blocks arriving
    // from one thread at a time.
    if (peak > tapPeak.load (std::memory_order_relaxed))
        tapPeak.exchange (peak);
}

// Returns how far into a four-beat bar the deck is, from 0 up to but not including 1, or -1 when
// there is no grid, no transport or no positive tempo.
double barPhase (const std::optional<BeatGrid>& grid, const std::optional<Deck::Transport>& transport)
{
    if (!grid.has_value() || !transport.has_value() || grid->bpm <= 0)
        return -1.0;
    const double bars = grid->beatAt (transport->position) / 4.0;
    // Beat 6 is 1.5 bars and gives 0.5. floor keeps times before the first beat positive: beat -1
    // is -0.25 bars and gives 0.75.
    const double phase = bars - std::floor (bars);
    // A tiny negative bar count can round to exactly 1.0 in the subtraction, which belongs to the
    // start of the bar.
    return phase >= 1.0 ? 0.0 : phase;
}

// A positive result means deck A is further into its beat than deck B. There is no value unless
// both decks have a transport and a grid with a positive tempo.
std::optional<double> phaseOffsetMs (const std::optional<BeatGrid>& gridA, const std::optional<Deck::Transport>& a,
                                     const std::optional<BeatGrid>& gridB, const std::optional<Deck::Transport>& b, double sampleRate)
{
    if (!gridA.has_value() || !gridB.has_value() || !a.has_value() || !b.has_value() || gridA->bpm <= 0 || gridB->bpm <= 0)
        return std::nullopt;
    const double rate = sampleRate > 0 ? sampleRate : 44100.0;
    // The two transports may have been read at different sample times, so both are carried forward
    // to the later one. At 44100 Hz, a reading 4410 samples older at a tempo ratio of 1.5 moves on
    // by 0.15 s.
    const auto t = std::max (a->sampleTime, b->sampleTime);
    const double xa = a->position + (double) (t - a->sampleTime) / rate * a->tempoRatio;
    const double xb = b->position + (double) (t - b->sampleTime) / rate * b->tempoRatio;
    const double beatA = gridA->beatAt (xa), beatB = gridB->beatAt (xb);
    double d = (beatA - std::floor (beatA)) - (beatB - std::floor (beatB));
    // Takes the shorter way round the beat: fractions of 0.95 and 0.05 differ by 0.9, which
    // becomes -0.1.
    if (d > 0.5)
        d -= 1.0;
    if (d < -0.5)
        d += 1.0;
    const double speed = a->tempoRatio != 0 ? a->tempoRatio : 1.0;
    // The beat length is in track seconds, and dividing by deck A's speed gives heard time. An
    // offset of -0.1 beat at 0.5 s per beat and speed 1.25 is -40 ms.
    return d * gridA->secondsPerBeatAt (xa) / speed * 1000.0;
}

// Each character becomes one key press, except '^', which adds shift to the next one. '<' and '>'
// stand for the arrow keys. A '^' at the end adds nothing.
std::vector<juce::KeyPress> keyPresses (const juce::String& text)
{
    std::vector<juce::KeyPress> out;
    bool shifted = false;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        if (c == '^')
        {
            shifted = true;
            continue;
        }
        const juce::ModifierKeys mods (shifted ? juce::ModifierKeys::shiftModifier : 0);
        // Shift lasts for one character: "^ab" is a shifted A, then a plain B.
        shifted = false;
        if (c == '<')
            out.emplace_back (juce::KeyPress::leftKey, mods, c);
        else if (c == '>')
            out.emplace_back (juce::KeyPress::rightKey, mods, c);
        else
            out.emplace_back ((int) juce::CharacterFunctions::toUpperCase (c), mods, c);
    }
    return out;
}

int muteSlot (const std::vector<StemKind>& kinds, StemKind kind)
{
    // Without a list of stems, the first four kinds use their own number as the slot. Otherwise
    // the slot is the kind's place in the list, and -1 means it has none.
    if (kinds.empty())
        return (int) kind <= 3 ? (int) kind : -1;
    const auto at = std::find (kinds.begin(), kinds.end(), kind);
    return at == kinds.end() ? -1 : (int) (at - kinds.begin());
}

juce::String stemTraceName (int kind)
{
    static const char* const names[]{ "vocals", "drums", "bass", "other", "guitar", "piano" };
    return kind >= 0 && kind < 6 ? names[kind] : "other";
}

juce::String deckSegment (char name, const DeckTrace& d)
{
    // A missing tempo prints as 0.00.
    auto s = juce::String::formatted (" %c pos %.3f play %d rate %.4f pitch %.2f%% bpm %.2f lvl %.2f wraps %u stems %d", name, d.position,
                                      d.playing ? 1 : 0, d.rate, d.pitch, d.bpm.value_or (0.0), d.level, (unsigned) d.wraps,
                                      (int) d.stems.size());
    if (!d.stems.empty())
    {
        juce::StringArray names;
        for (const auto kind : d.stems)
            names.add (stemTraceName ((int) kind));
        s << " (" << names.joinIntoString (",") << ")";
    }
    juce::StringArray muted;
    // The two lists can differ in length, so only slots that exist in both are read.
    for (size_t slot = 0; slot < d.stems.size() && slot < d.muted.size(); ++slot)
        if (d.muted[slot])
            muted.add (stemTraceName ((int) d.stems[slot]));
    if (!muted.isEmpty())
        s << " muted " << muted.joinIntoString (" ");

    juce::String levels = "-";
    if (d.levels.has_value())
    {
        // Fewer than five stems, none included, still print four levels. Five or six print that
        // many, and six is the limit. Without auto-mix gains the field stays "-".
        const size_t k = d.stems.size() < 5 ? 4 : std::min<size_t> (d.stems.size(), 6);
        juce::StringArray parts;
        for (size_t i = 0; i < k; ++i)
            parts.add (juce::String::formatted ("%.2f", (*d.levels)[i]));
        levels = parts.joinIntoString (",");
    }
    s << " lv " << levels << " key " << (d.keyLock ? "1" : "0") << " |";
    return s;
}

// Joins values from the engine's deck with the controller's own state for it. They are read one
// after another, so a playing deck can move on between two fields.
DeckTrace readDeck (LiveDecks& decks, int deck)
{
    const Deck& engineDeck = *decks.engine.decks[(size_t) deck];
    const auto& state = decks.decks[(size_t) deck];
    DeckTrace t;
    t.position = engineDeck.shownPosition();
    t.playing = engineDeck.shownPlaying();
    t.rate = engineDeck.uiTempoRatio;
    t.pitch = state.pitch;
    t.bpm = decks.currentBpm (deck);
    t.level = engineDeck.meterLevel.load();
    t.wraps = engineDeck.loopWrapCount.load();
    t.stems = engineDeck.stemKinds;
    t.muted = state.stemMuted;
    t.levels = state.autoMixStemGains;
    t.keyLock = engineDeck.keyLock.load();
    return t;
}

juce::String traceLine (LiveDecks& decks, double seconds)
{
    auto line = juce::String::formatted ("[decks] t %.1f |", seconds);
    line << deckSegment ('A', readDeck (decks, 0)) << deckSegment ('B', readDeck (decks, 1));

    auto& engine = decks.engine;
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    // With no open device, 44100 Hz serves to convert samples to seconds.
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 44100.0;
    const Deck& a = *engine.decks[0];
    const Deck& b = *engine.decks[1];
    if (const auto offset = phaseOffsetMs (a.beatGrid, a.readTransport(), b.beatGrid, b.readTransport(), rate))
        line << juce::String::formatted (" phase %.1f ms |", *offset);

    if (decks.autoMix.has_value())
    {
        const auto& mix = *decks.autoMix;
        line << juce::String::formatted (" automix index %d deck %d next %d pending ", mix.currentEntry, mix.currentDeck,
                                         mix.transitionStarted ? 1 : 0)
             << (mix.pendingLoad ? juce::String (mix.pendingIndex) : juce::String ("-")) << " | " << decks.traceDecks (0) << " | "
             << decks.traceDecks (1) << " | order: ";
        // A track no longer in the library is left out, so the titles can be fewer than the queue
        // entries and the index printed before them may not match their place.
        juce::StringArray titles;
        for (const auto& id : mix.trackIds)
            if (const auto* track = decks.appState.library.findTrack (id))
                titles.add (track->title);
        line << titles.joinIntoString (" > ");
    }
    return line;
}
} // namespace tunelark::decksdemo
