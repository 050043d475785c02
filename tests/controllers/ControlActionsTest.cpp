// The controller's action kinds: their file names, classes and labels.

#include "controllers/ControlActions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using tunelark::midi::Action;

namespace
{
// One expected row, written out by hand so that a change in the action code shows up as a
// difference here. Only the label check uses param; the name, number and class checks depend on
// the type alone.
struct Kind
{
    Action::Type type;
    const char* name;
    char kindClass; // 'A' absolute, 'R' relative, 'B' button
    // Its meaning depends on the type: a slot counted from 0 for hotCue (0 reads "Hot cue 1"), the
    // number of beats itself for loop (1 reads "Loop 1 beat"), and a place in a list of names for
    // stem and effect.
    int param;
    const char* label; // UTF-8
};

// Every kind once, in number order, with a parameter that shows its label's rule.
const Kind kinds[] = {
    { Action::play, "play", 'B', 0, "Play / Pause" },
    { Action::cue, "cue", 'B', 0, "Cue" },
    { Action::sync, "sync", 'B', 0, "Sync" },
    { Action::keyLock, "keyLock", 'B', 0, "Key lock" },
    { Action::pitch, "pitch", 'A', 0, "Pitch fader" },
    { Action::jog, "jog", 'R', 0, "Jog wheel" },
    { Action::hotCue, "hotCue", 'B', 0, "Hot cue 1" },
    { Action::loop, "loop", 'B', 1, "Loop 1 beat" },
    { Action::stem, "stem", 'B', 9, "Stem: Piano" },
    { Action::eqHigh, "eqHigh", 'A', 0, "EQ high" },
    { Action::eqMid, "eqMid", 'A', 0, "EQ mid" },
    { Action::eqLow, "eqLow", 'A', 0, "EQ low" },
    { Action::filter, "filter", 'A', 0, "Filter" },
    { Action::volume, "volume", 'A', 0, "Channel fader" },
    { Action::headphoneCue, "headphoneCue", 'B', 0, "Headphone cue" },
    { Action::load, "load", 'B', 0, "Load selected track" },
    { Action::effect, "effect", 'B', -1, "Effect: Echo" },
    { Action::effectAmount, "effectAmount", 'A', 0, "Effect amount" },
    { Action::crossfader, "crossfader", 'A', 0, "Crossfader" },
    { Action::cueMix, "cueMix", 'A', 0, "Cue mix" },
    { Action::headphoneVolume, "headphoneVolume", 'A', 0, "Headphone level" },
    { Action::browse, "browse", 'R', 0, "Browse (encoder)" },
    { Action::browseUp, "browseUp", 'B', 0, "Browse up" },
    { Action::browseDown, "browseDown", 'B', 0, "Browse down" },
    { Action::soundPad, "soundPad", 'B', 5, "Sound pad 6" },
    { Action::gain, "gain", 'A', 0, "Gain (trim)" },
    { Action::hotCueDelete, "hotCueDelete", 'B', 7, "Delete hot cue 8" },
    { Action::syncLock, "syncLock", 'B', 0, "Sync lock (stays on)" },
    { Action::echoShorter, "echoShorter", 'B', 0, "Echo length shorter" },
    { Action::echoLonger, "echoLonger", 'B', 0, "Echo length longer" },
    { Action::shift, "shift", 'B', 0, "Shift" },
    { Action::setCue, "setCue", 'B', 0, "Set cue" },
    { Action::fxSelect, "fxSelect", 'B', 0, "FX select (next effect)" },
    { Action::beatFxDeck, "beatFxDeck", 'B', 2, "FX channel: Both decks" },
    { Action::beatJumpBack, "beatJumpBack", 'B', 0, "Beat jump back" },
    { Action::beatJumpForward, "beatJumpForward", 'B', 0, "Beat jump forward" },
    { Action::loopIn, "loopIn", 'B', 0, "Loop in" },
    { Action::loopOut, "loopOut", 'B', 0, "Loop out" },
    { Action::reloop, "reloop", 'B', 0, "Reloop / exit" },
    { Action::slip, "slip", 'B', 0, "Slip" },
    { Action::brake, "brake", 'B', 0, "Brake (vinyl stop)" },
    { Action::quantize, "quantize", 'B', 0, "Quantise" },
    { Action::record, "record", 'B', 0, "Record the set" },
    { Action::faderFX, "faderFX", 'B', 0, "Crossfader stem effect (next)" },
    { Action::tempoBlend, "tempoBlend", 'B', 0, "Tempo blend" },
    { Action::broadcast, "broadcast", 'B', 0, "Go live / end broadcast" },
    { Action::micOn, "micOn", 'B', 1, "Mic 2 on / off" },
    { Action::micLevel, "micLevel", 'A', 0, "Mic 1 level" },
    { Action::talkover, "talkover", 'B', 0, "Talk (lower the music while held)" },
    { Action::looperRecord, "looperRecord", 'B', 0, "Looper: record / overdub" },
    { Action::looperSource, "looperSource", 'B', 0, "Looper: source (master / mic / both)" },
    { Action::looperUndo, "looperUndo", 'B', 0, "Looper: undo last layer" },
    { Action::samplerPad, "samplerPad", 'B', 15, "Pads: pad 16" },
    { Action::padsPlay, "padsPlay", 'B', 0, "Pads: play / stop the pattern" },
    { Action::groovePlay, "groovePlay", 'B', 0, "Groove: play / stop" },
    { Action::padsFill, "padsFill", 'B', 0, "Pads: Fill (hold)" },
    { Action::padsScene, "padsScene", 'B', 0, "Pads: scene 1" },
};
} // namespace

TEST (ControlActions, EveryKindHasItsNumberNameClassAndLabel)
{
    // Adding a kind to the enum without a row here stops the build, so the loop below can't
    // silently leave one out.
    static_assert (std::size (kinds) == (size_t) Action::kindCount);
    std::set<std::string> names;
    int absolute = 0, relative = 0, buttons = 0;
    for (size_t i = 0; i < std::size (kinds); ++i)
    {
        const auto& k = kinds[i];
        SCOPED_TRACE (k.name);
        // A row's position is its number: play is 0, cue is 1 and padsScene is 56. A kind put into
        // the middle of the enum shifts all those after it and fails here from that row on, so new
        // kinds belong at the end, just before kindCount.
        EXPECT_EQ ((int) k.type, (int) i) << "kind numbers are stored in mapping files";
        EXPECT_EQ (tunelark::midi::actionName (k.type), k.name);
        // The lookup by name must lead back to the same kind, which needs each name to be unique
        // as well as known.
        EXPECT_EQ (tunelark::midi::actionTypeFromName (k.name), std::optional<Action::Type> (k.type));
        EXPECT_EQ (tunelark::midi::actionLabel (k.type, k.param), juce::String::fromUTF8 (k.label));
        names.insert (k.name);

        const bool a = tunelark::midi::isAbsolute (k.type), r = tunelark::midi::isRelative (k.type), b = tunelark::midi::isButton (k.type);
        // The three flags are added as 0 or 1, so a sum of 1 means exactly one class. The next
        // check alone would miss a kind with two classes, because its conditional stops at the
        // first flag that is true.
        EXPECT_EQ ((int) a + (int) r + (int) b, 1);
        EXPECT_EQ (a ? 'A' : r ? 'R' : 'B', k.kindClass);
        absolute += a;
        relative += r;
        buttons += b;
    }
    // The set drops duplicates, so it reaches kindCount only when no two kinds share a name.
    EXPECT_EQ (names.size(), (size_t) Action::kindCount);
    // The three totals add up to the 57 rows: 12 + 2 + 43. A new kind needs one of them raised by
    // hand.
    EXPECT_EQ (absolute, 12);
    EXPECT_EQ (relative, 2);
    EXPECT_EQ (buttons, 43);
}

TEST (ControlActions, NumberedAndTableLabelsFollowTheirParameter)
{
    using tunelark::midi::actionLabel;
    // Only a single beat takes the singular, as the table's loop row shows with param 1.
    EXPECT_EQ (actionLabel (Action::loop, 2), "Loop 2 beats");
    EXPECT_EQ (actionLabel (Action::loop, 16), "Loop 16 beats");
    // A stem number outside the list is held at the nearer end: -3 gives the first name, and 9 in
    // the table above gives Piano, the last.
    EXPECT_EQ (actionLabel (Action::stem, -3), "Stem: Vocals");
    EXPECT_EQ (actionLabel (Action::stem, 4), "Stem: Guitar");
    // Effects follow the same rule. 3 is the last entry and 8 is held to it, while -1 in the table
    // gives Echo, the first.
    EXPECT_EQ (actionLabel (Action::effect, 3), "Effect: Selected (FX select)");
    EXPECT_EQ (actionLabel (Action::effect, 8), "Effect: Selected (FX select)");
    EXPECT_EQ (actionLabel (Action::beatFxDeck, 0), "FX channel: Deck A");
    // Microphones and scenes are counted from 0 in the parameter and from 1 in the text, so 1
    // reads "Mic 2" and 7 reads "scene 8".
    EXPECT_EQ (actionLabel (Action::micLevel, 1), "Mic 2 level");
    EXPECT_EQ (actionLabel (Action::padsScene, 7), "Pads: scene 8");
}

TEST (ControlActions, KindsOutsideTheTableHaveNoNameLabelOrClass)
{
    // One number below the first kind, the first number past the last, and one far beyond. A check
    // of the upper bound alone would let -1 through to a table lookup.
    for (const int kind : { -1, Action::kindCount, 1000 })
    {
        const auto type = (Action::Type) kind;
        EXPECT_TRUE (tunelark::midi::actionName (type).isEmpty());
        EXPECT_TRUE (tunelark::midi::actionLabel (type, 0).isEmpty());
        EXPECT_FALSE (tunelark::midi::isAbsolute (type) || tunelark::midi::isRelative (type) || tunelark::midi::isButton (type));
    }
    EXPECT_FALSE (tunelark::midi::actionTypeFromName ("Play").has_value()) << "names match exactly";
    EXPECT_FALSE (tunelark::midi::actionTypeFromName ("").has_value());
}

TEST (ControlActions, ActionsAreEqualOnlyWhenKindDeckAndParameterAre)
{
    // The three unequal cases below each change one field of this action: deck, then parameter,
    // then kind. A comparison that forgot a field would fail on exactly one of them.
    const Action a{ Action::hotCue, 1, 3 };
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between macro arguments.
    EXPECT_EQ (a, (Action{ Action::hotCue, 1, 3 }));
    EXPECT_NE (a, (Action{ Action::hotCue, 0, 3 }));
    EXPECT_NE (a, (Action{ Action::hotCue, 1, 4 }));
    EXPECT_NE (a, (Action{ Action::hotCueDelete, 1, 3 }));

    // A command made with empty braces must come out as a press with value 0, not with
    // indeterminate fields.
    const tunelark::midi::Command c{};
    EXPECT_EQ (c.type, tunelark::midi::Command::press);
    EXPECT_EQ (c.value, 0.0);
    // Pins both enums to four bytes, so a change of their underlying type stops the build.
    static_assert (sizeof (Action::Type) == 4 && sizeof (tunelark::midi::Command::Type) == 4);
}
