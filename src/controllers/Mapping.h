#pragma once

#include "controllers/ControlActions.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <tuple>
#include <vector>

namespace tunelark::midi
{
// The three kinds of control a mapping knows; the numbers are stored.
enum class ControlKind : std::int32_t
{
    note = 0,
    cc = 1,
    pitchBend = 2
};

// How a relative control (a jog wheel, an encoder) reports movement.
enum class Encoding : std::int32_t
{
    absolute = 0,
    relativeTwosComplement = 1,
    relativeOffset64 = 2
};

// One movement of a control. Channels are 0-based (0 is MIDI channel 1).
struct ControlEvent
{
    ControlKind kind = ControlKind::note;
    int channel = 0;
    int number = 0; // note or controller number; 0 for pitch bend
    int value = 0;  // velocity (0 for a note off), 0..127, or 0..16383 for pitch bend
};

// A physical control: kind, channel and number, ordered in that sequence.
struct Control
{
    ControlKind kind = ControlKind::note;
    int channel = 0;
    int number = 0;

    bool operator< (const Control& o) const { return std::tie (kind, channel, number) < std::tie (o.kind, o.channel, o.number); }
    bool operator== (const Control& o) const { return kind == o.kind && channel == o.channel && number == o.number; }
};

// One control bound to one action.
struct Binding
{
    ControlKind kind = ControlKind::note;
    int channel = 0;
    int number = 0;
    Action action;
    Encoding encoding = Encoding::absolute;
    bool invert = false;

    Control control() const { return { kind, channel, number }; }
    bool operator== (const Binding& o) const
    {
        return control() == o.control() && action == o.action && encoding == o.encoding && invert == o.invert;
    }
};

// A controller mapping. Without multi it keeps one binding per control and
// one per action; with multi it keeps every binding. The first binding on a
// control is the one that acts.
struct Mapping
{
    juce::String name = "My controller";
    bool multi = false;
    std::vector<Binding> bindings;

    bool operator== (const Mapping& o) const { return name == o.name && multi == o.multi && bindings == o.bindings; }
};

// Texts longer than this are not mappings: the largest built-in is about 40 KiB.
constexpr int maxMappingBytes = 4 * 1024 * 1024;

// The mapping in a JSON text, or nothing when the text isn't one. Oversized or
// too deeply nested text is refused before it is parsed; numbers of any size
// are held within their fields' ranges; malformed bindings are skipped.
std::optional<Mapping> parseMapping (const juce::String& json);

// The same for a file's bytes: also refuses a file that isn't UTF-8.
std::optional<Mapping> parseMappingFile (const juce::File& file);

// The mapping as the multi-line JSON text of the mapping file (CR LF lines,
// keys in alphabetical order at every level).
juce::String mappingToJson (const Mapping& mapping);

// Writes mappingToJson whole to a hidden file beside `file`, then moves it
// over; false, with the old file kept, when that couldn't be done.
bool writeMappingFile (const juce::File& file, const Mapping& mapping);

// A binding's action object, or nothing when it isn't a valid one.
std::optional<Action> parseAction (const juce::var& value);

// Moves every binding that shares the given binding's control or its action
// to the end of the range, keeping the others in order; returns the new end.
std::vector<Binding>::iterator removeSameControlOrAction (std::vector<Binding>::iterator begin, std::vector<Binding>::iterator end,
                                                         const Binding& binding);

// Adds a binding the way a multi mapping does: any binding on the same
// control goes first, and the new one is appended.
void addReplacingControl (std::vector<Binding>& bindings, const Binding& binding);

// The command an event becomes through the first binding on its control.
std::optional<Command> translate (const std::vector<Binding>& bindings, const ControlEvent& event);

// "Note 36 · ch 1", "CC 7 · ch 2", "Pitch bend · ch 1".
juce::String describeControl (ControlKind kind, int channel, int number);

// describeControl followed by " = value" or " on" / " off".
juce::String describeEvent (const ControlEvent& event);
} // namespace tunelark::midi
