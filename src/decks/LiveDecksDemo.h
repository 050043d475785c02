#pragma once

// The live decks screen's scripted runs: the pieces of its hooks that are
// plain values in and text out, kept apart so that they can be checked
// without a screen.

#include "engine/Deck.h"
#include "library/BeatGrid.h"
#include "library/StemKind.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class LiveDecks;
class LiveDecksScreen;

namespace tunelark::decksdemo
{
// The master-bus probe, written by the tap on the audio thread and read by
// its report on the message thread. Never reset: they describe the whole
// time the tap was in.
inline std::atomic<juce::int64> tapFirstSample{ -1 };
inline std::atomic<juce::int64> tapSampleCount{ 0 };
inline std::atomic<float> tapPeak{ 0.0f };

// The auto-mix entry the skip last acted on; -1 before the first skip.
inline int lastSkippedTransition = -1;

// Any of these set switches the hooks on.
extern const std::array<const char*, 13> triggerVariables;
bool anyTriggerSet();

// Numbers as the scripted runs read them: whole numbers by C atoi, decimals
// by the framework's conversion, seconds into whole milliseconds (truncated).
int readInt (const juce::String& text);
double readDecimal (const juce::String& text);
int delayMs (const juce::String& seconds);

// The deck-side library tab a name selects; anything unknown is the mix tab.
int tabIndex (const juce::String& name);

// The broadcast scene a name selects; anything unknown is the card.
int sceneIndex (const juce::String& name);

// The tap: counts samples and keeps the peak; no allocation, no lock.
void tapBlock (const juce::AudioBuffer<float>& block, juce::int64 position);

// Where a deck stands in its bar, 0 <= phase < 1; -1 without a grid or
// while the deck isn't published as playing.
double barPhase (const std::optional<BeatGrid>& grid, const std::optional<Deck::Transport>& transport);

// How far deck A is ahead of deck B in its beat, in milliseconds, both taken
// at the later of the two publish times; none unless both have both.
std::optional<double> phaseOffsetMs (const std::optional<BeatGrid>& gridA, const std::optional<Deck::Transport>& a,
                                     const std::optional<BeatGrid>& gridB, const std::optional<Deck::Transport>& b, double sampleRate);

// The key presses a key text types: "^" shifts the next key, "<" and ">" are
// the arrow keys, any other character the key of its upper case.
std::vector<juce::KeyPress> keyPresses (const juce::String& text);

// The stem slot a mute by name acts on: the kind's place in the deck's stems,
// the kind itself (0..3) on a deck without stems, -1 otherwise.
int muteSlot (const std::vector<StemKind>& kinds, StemKind kind);

// "vocals" ... "piano"; "other" for a kind outside them.
juce::String stemTraceName (int kind);

// What one deck shows in a trace line.
struct DeckTrace
{
    double position = 0;
    bool playing = false;
    double rate = 1;
    double pitch = 0;
    std::optional<double> bpm;
    double level = 0;
    juce::uint32 wraps = 0;
    std::vector<StemKind> stems;
    std::array<bool, 6> muted{};
    std::optional<std::array<double, 6>> levels;
    bool keyLock = false;
};

// " A pos ... key 0 |" for one deck.
juce::String deckSegment (char name, const DeckTrace& deck);

// The values of a deck of the controller.
DeckTrace readDeck (LiveDecks& decks, int deck);

// One whole "[decks] t" line, seconds after the set-up.
juce::String traceLine (LiveDecks& decks, double seconds);

// A delayed call on the message thread (or the controller clock's own
// scheduler when a test set one); the screen's form does nothing once the
// screen is gone.
void schedule (LiveDecks& decks, int milliseconds, std::function<void()> fn);
void later (LiveDecksScreen& screen, int milliseconds, std::function<void (LiveDecksScreen&)> fn);

// The performance stage: its start actions once, its running work (skip
// and trace) every tick from then on.
void startPerformance (LiveDecksScreen& screen);
void runPerformance (LiveDecksScreen& screen, double now);
} // namespace tunelark::decksdemo
