#pragma once

// The MIDI tab of the settings window: controllers, the deck and mixer
// bindings, and the mapping file.
namespace MidiSettings
{
// "Controllers" (0), "Deck A" (10), "Deck B" (20), "Mixer and library" (30)
// and "Mapping" (40) on the "MIDI" tab; registering again replaces them.
void registerSections();
} // namespace MidiSettings
