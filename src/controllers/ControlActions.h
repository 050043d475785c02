#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

namespace tunelark::midi
{
// Something a controller can be bound to: one of the fixed kinds, the deck it
// acts on and the kind's parameter. A small value, copied freely.
struct Action
{
    // The kinds by their mapping-file names. The numbers are stored in
    // mapping files, so they never change.
    enum Type : std::int32_t
    {
        play,
        cue,
        sync,
        keyLock,
        pitch,
        jog,
        hotCue,
        loop,
        stem,
        eqHigh,
        eqMid,
        eqLow,
        filter,
        volume,
        headphoneCue,
        load,
        effect,
        effectAmount,
        crossfader,
        cueMix,
        headphoneVolume,
        browse,
        browseUp,
        browseDown,
        soundPad,
        gain,
        hotCueDelete,
        syncLock,
        echoShorter,
        echoLonger,
        shift,
        setCue,
        fxSelect,
        beatFxDeck,
        beatJumpBack,
        beatJumpForward,
        loopIn,
        loopOut,
        reloop,
        slip,
        brake,
        quantize,
        record,
        faderFX,
        tempoBlend,
        broadcast,
        micOn,
        micLevel,
        talkover,
        looperRecord,
        looperSource,
        looperUndo,
        samplerPad,
        padsPlay,
        groovePlay,
        padsFill,
        padsScene
    };

    static constexpr int kindCount = 57;

    Type type = play;
    int deck = 0;  // 0 deck A, 1 deck B; 2 (the FX channel's decks) for the four effect kinds
    int param = 0; // the kind's parameter, 0 where it has none

    bool operator== (const Action& other) const { return type == other.type && deck == other.deck && param == other.param; }
    bool operator!= (const Action& other) const { return !(*this == other); }
};

// What a controller asks of the decks when a bound control moves.
struct Command
{
    enum Type : std::int32_t
    {
        press = 0,
        release = 1,
        absolute = 2,
        relative = 3
    };

    Action action;
    Type type = press;
    double value = 0; // absolute: 0..1; relative: a signed step; 0 for press and release
};

// The kinds' names in the mapping file, indexed by kind.
const std::array<const char*, Action::kindCount>& actionNames();

// The mapping-file name of a kind; empty outside 0..56.
juce::String actionName (Action::Type type);

// The kind a mapping-file name stands for, matched exactly.
std::optional<Action::Type> actionTypeFromName (const juce::String& name);

// The text the controller settings show for an action; it names no deck.
// Empty for a kind outside 0..56.
juce::String actionLabel (Action::Type type, int param);

// Exactly one of these holds for each kind 0..56: faders and knobs send
// absolute values, encoders relative steps, everything else is a button.
bool isAbsolute (Action::Type type);
bool isRelative (Action::Type type);
bool isButton (Action::Type type);
} // namespace tunelark::midi
