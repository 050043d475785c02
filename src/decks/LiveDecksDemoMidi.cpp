// The demonstration's scripted controller: the MIDI set-up (a mapping file, a
// built-in mapping, an action armed for learning) and controller messages
// played in as if a device had sent them, with the mapping written out after
// the last one.

#include "decks/LiveDecksScreen.h"

#include "app/Env.h"
#include "controllers/MidiController.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

using tunelark::midi::ControlEvent;
using tunelark::midi::ControlKind;

namespace
{
// A decimal by C atoi's rules (blanks, a sign, the leading digits; none gives
// 0), held within int so that a long run of digits can't overflow.
int readInt (const juce::String& text)
{
    const auto bytes = text.toStdString();
    return (int) juce::jlimit<long> (INT_MIN, INT_MAX, std::strtol (bytes.c_str(), nullptr, 10));
}

// Paths may be given relative to where the program was started.
juce::File fileAt (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Only what a device could send: channels 1 to 16, numbers and values of
// seven bits, a bend of fourteen.
bool sendable (const ControlEvent& e)
{
    const int top = e.kind == ControlKind::pitchBend ? 16383 : 127;
    return e.channel >= 0 && e.channel <= 15 && e.number >= 0 && e.number <= 127 && e.value >= 0 && e.value <= top;
}
} // namespace

void LiveDecksScreen::runDemoMidiSetup()
{
    auto* midi = decks.midiController();
    if (midi == nullptr)
        return;

    if (const auto path = tunelark::getEnv ("TUNELARK_DEMO_MIDI_MAP"); path.isNotEmpty())
    {
        const auto error = midi->loadMappingFile (fileAt (path));
        std::printf ("[midi] import %s: %s (%d bindings)\n", path.toRawUTF8(), error.isEmpty() ? "ok" : error.toRawUTF8(),
                     (int) midi->mapping().bindings.size());
    }

    if (const auto name = tunelark::getEnv ("TUNELARK_DEMO_MIDI_PRESET"); name.isNotEmpty())
    {
        if (const auto* entry = tunelark::midi::builtInNamed (name))
            midi->applyMapping (*entry);
        std::printf ("[midi] preset %s: %d bindings\n", name.toRawUTF8(), (int) midi->mapping().bindings.size());
    }

    if (const auto learn = tunelark::getEnv ("TUNELARK_DEMO_MIDI_LEARN"); learn.isNotEmpty())
        if (const auto action = tunelark::midi::parseAction (juce::JSON::parse (learn)))
            midi->armLearn (*action);

    std::fflush (stdout);
}

void LiveDecksScreen::injectMidi (const juce::StringArray& events, int index)
{
    auto* midi = decks.midiController();

    for (int i = juce::jmax (0, index); i < events.size(); ++i)
    {
        const auto parts = juce::StringArray::fromTokens (events[i], ":", "");

        if (parts.size() == 2 && parts[0] == "wait")
        {
            later (readInt (parts[1]), [this, events, next = i + 1] { injectMidi (events, next); });
            std::fflush (stdout);
            return;
        }

        if (parts.size() != 4 || midi == nullptr)
            continue;

        ControlEvent event;
        event.kind = parts[0] == "cc" ? ControlKind::cc : parts[0] == "pb" ? ControlKind::pitchBend : ControlKind::note;
        event.channel = readInt (parts[1]);
        event.number = readInt (parts[2]);
        event.value = readInt (parts[3]);
        if (!sendable (event))
            continue;

        midi->process (event, "demo");

        // After processing, so that a control just learned shows its new binding.
        const auto command = tunelark::midi::translate (midi->mapping().bindings, event);
        const auto label = command ? tunelark::midi::actionLabel (command->action.type, command->action.param) : juce::String ("unmapped");
        std::printf ("[midi] %s -> %s\n", tunelark::midi::describeEvent (event).toRawUTF8(), label.toRawUTF8());
    }

    if (const auto path = tunelark::getEnv ("TUNELARK_DEMO_MIDI_EXPORT"); path.isNotEmpty())
    {
        const bool written = midi != nullptr && tunelark::midi::writeMappingFile (fileAt (path), midi->mapping());
        std::printf ("[midi] export %s: %d\n", path.toRawUTF8(), written ? 1 : 0);
    }
    std::fflush (stdout);
}
