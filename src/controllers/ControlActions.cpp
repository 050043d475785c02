/*
 * Translates action types to fixed names and back, words their labels for display, and sorts them
 * into absolute controls, relative controls and buttons. The numeric value of the type ties this
 * together: it indexes the table in actionNames, which actionName reads forwards and
 * actionTypeFromName searches backwards. The three tests depend on each other, as isButton is
 * whatever the other two leave over. A new type therefore needs a name at the right position, a
 * label, and a place in isAbsolute or isRelative unless it is a button.
 */
#include "controllers/ControlActions.h"

namespace tunelark::midi
{
namespace
{
    bool isKind (Action::Type type)
    {
        // Guards values cast from plain integers: a negative one or one from kindCount up would
        // index outside the name table.
        return (int) type >= 0 && (int) type < Action::kindCount;
    }

    // A word from a table, the index held within the table first.
    template <size_t N>
    juce::String pick (const char* const (&words)[N], int index)
    {
        // N comes from the array itself, so the bounds follow when words are added. With the six
        // stems, index 9 gives "Piano" and -1 gives "Vocals".
        return words[juce::jlimit (0, (int) N - 1, index)];
    }
} // namespace

const std::array<const char*, Action::kindCount>& actionNames()
{
    // The position is the enum value: value 7 is named "loop", value 25 "gain". Entries must keep
    // the enum's order, as a swap compiles but renames two actions. Too many strings fail to
    // compile, while too few leave null pointers at the end.
    static const std::array<const char*, Action::kindCount> names{
        "play",     "cue",          "sync",         "keyLock",         "pitch",           "jog",        "hotCue",       "loop",
        "stem",     "eqHigh",       "eqMid",        "eqLow",           "filter",          "volume",     "headphoneCue", "load",
        "effect",   "effectAmount", "crossfader",   "cueMix",          "headphoneVolume", "browse",     "browseUp",     "browseDown",
        "soundPad", "gain",         "hotCueDelete", "syncLock",        "echoShorter",     "echoLonger", "shift",        "setCue",
        "fxSelect", "beatFxDeck",   "beatJumpBack", "beatJumpForward", "loopIn",          "loopOut",    "reloop",       "slip",
        "brake",    "quantize",     "record",       "faderFX",         "tempoBlend",      "broadcast",  "micOn",        "micLevel",
        "talkover", "looperRecord", "looperSource", "looperUndo",      "samplerPad",      "padsPlay",   "groovePlay",   "padsFill",
        "padsScene"
    };
    return names;
}

juce::String actionName (Action::Type type)
{
    // An out-of-range type gives an empty string, which actionTypeFromName turns into nullopt, as
    // no name in the table is empty.
    return isKind (type) ? juce::String (actionNames()[(size_t) type]) : juce::String();
}

std::optional<Action::Type> actionTypeFromName (const juce::String& name)
{
    const auto& names = actionNames();
    // The comparison is exact, so "keyLock" is found and "keylock" is not. An unknown name must
    // yield nullopt and not a default, because value 0 is a real action.
    for (size_t i = 0; i < names.size(); ++i)
        if (name == names[i])
            return (Action::Type) i;
    return std::nullopt;
}

juce::String actionLabel (Action::Type type, int param)
{
    static const char* const stems[]{ "Vocals", "Drums", "Bass", "Other", "Guitar", "Piano" };
    static const char* const effects[]{ "Echo", "Reverb", "Crush", "Selected (FX select)" };
    static const char* const channels[]{ "Deck A", "Deck B", "Both decks" };
    // Indexes count from 0 but are shown from 1: hotCue with param 0 reads "Hot cue 1". Loop below
    // uses param itself, since that is a length: 4 reads "Loop 4 beats" and 1 reads "Loop 1 beat".
    const auto number = juce::String (param + 1);

    // There is no default case, so compilers that check enum switches can warn when a new type
    // lacks a label. A value outside the enum falls through to the empty string at the end.
    switch (type)
    {
        case Action::play: return "Play / Pause";
        case Action::cue: return "Cue";
        case Action::sync: return "Sync";
        case Action::keyLock: return "Key lock";
        case Action::pitch: return "Pitch fader";
        case Action::jog: return "Jog wheel";
        case Action::hotCue: return "Hot cue " + number;
        case Action::loop: return "Loop " + juce::String (param) + (param == 1 ? " beat" : " beats");
        case Action::stem: return "Stem: " + pick (stems, param);
        case Action::eqHigh: return "EQ high";
        case Action::eqMid: return "EQ mid";
        case Action::eqLow: return "EQ low";
        case Action::filter: return "Filter";
        case Action::volume: return "Channel fader";
        case Action::headphoneCue: return "Headphone cue";
        case Action::load: return "Load selected track";
        case Action::effect: return "Effect: " + pick (effects, param);
        case Action::effectAmount: return "Effect amount";
        case Action::crossfader: return "Crossfader";
        case Action::cueMix: return "Cue mix";
        case Action::headphoneVolume: return "Headphone level";
        case Action::browse: return "Browse (encoder)";
        case Action::browseUp: return "Browse up";
        case Action::browseDown: return "Browse down";
        case Action::soundPad: return "Sound pad " + number;
        case Action::gain: return "Gain (trim)";
        case Action::hotCueDelete: return "Delete hot cue " + number;
        case Action::syncLock: return "Sync lock (stays on)";
        case Action::echoShorter: return "Echo length shorter";
        case Action::echoLonger: return "Echo length longer";
        case Action::shift: return "Shift";
        case Action::setCue: return "Set cue";
        case Action::fxSelect: return "FX select (next effect)";
        case Action::beatFxDeck: return "FX channel: " + pick (channels, param);
        case Action::beatJumpBack: return "Beat jump back";
        case Action::beatJumpForward: return "Beat jump forward";
        case Action::loopIn: return "Loop in";
        case Action::loopOut: return "Loop out";
        case Action::reloop: return "Reloop / exit";
        case Action::slip: return "Slip";
        case Action::brake: return "Brake (vinyl stop)";
        case Action::quantize: return "Quantise";
        case Action::record: return "Record the set";
        case Action::faderFX: return "Crossfader stem effect (next)";
        case Action::tempoBlend: return "Tempo blend";
        case Action::broadcast: return "Go live / end broadcast";
        case Action::micOn: return "Mic " + number + " on / off";
        case Action::micLevel: return "Mic " + number + " level";
        case Action::talkover: return "Talk (lower the music while held)";
        case Action::looperRecord: return "Looper: record / overdub";
        case Action::looperSource: return "Looper: source (master / mic / both)";
        case Action::looperUndo: return "Looper: undo last layer";
        case Action::samplerPad: return "Pads: pad " + number;
        case Action::padsPlay: return "Pads: play / stop the pattern";
        case Action::groovePlay: return "Groove: play / stop";
        case Action::padsFill: return "Pads: Fill (hold)";
        case Action::padsScene: return "Pads: scene " + number;
    }
    return {};
}

// True for actions set by a position, such as a fader or knob. The default branch also catches
// types added later, so a new fader missing from this list would count as a button.
bool isAbsolute (Action::Type type)
{
    switch (type)
    {
        case Action::pitch:
        case Action::eqHigh:
        case Action::eqMid:
        case Action::eqLow:
        case Action::filter:
        case Action::volume:
        case Action::effectAmount:
        case Action::crossfader:
        case Action::cueMix:
        case Action::headphoneVolume:
        case Action::gain:
        case Action::micLevel: return true;
        default: return false;
    }
}

bool isRelative (Action::Type type)
{
    // These two take steps instead of a position. browseUp and browseDown are not among them and
    // so count as buttons.
    return type == Action::jog || type == Action::browse;
}

bool isButton (Action::Type type)
{
    // The range check comes first because the other two tests return false for an invalid value,
    // which would otherwise pass as a button. A valid type satisfies exactly one of the three
    // tests: gain is absolute, browse relative, play a button.
    return isKind (type) && !isAbsolute (type) && !isRelative (type);
}
} // namespace tunelark::midi
