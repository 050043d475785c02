#pragma once

#include "controllers/ControlActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class MidiController;

// The MIDI tab of the settings window: controllers, the deck and mixer
// bindings, and the mapping file. Every page reaches the controller service
// through the live decks and allows for it being absent.
namespace MidiSettings
{
// "Controllers" (0), "Deck A" (10), "Deck B" (20), "Mixer and library" (30)
// and "Mapping" (40) on the "MIDI" tab; registering again replaces them.
void registerSections();

// The 47 rows of a deck's page, every action on that deck.
std::vector<tunelark::midi::Action> deckActions (int deck);

// The 53 rows of the "Mixer and library" page.
std::vector<tunelark::midi::Action> mixerActions();

// The live decks' controller service, or null.
MidiController* service();

// What the controllers page shows in its value rows.
juce::String connectedText();
juce::String mappingText();
juce::String lastMessageText();

// The built-in menu: one item per built-in mapping (ids from 1), the one in
// use ticked.
juce::PopupMenu builtInMenu();

// What the menu's result does: an entry's id applies it, anything else nothing.
void chooseBuiltIn (int result);

// The export's default file: the first connected device's name (or
// "Tunelark") + " mapping.json", made one legal file name, in Documents.
juce::String exportFileName (const juce::StringArray& connected);
juce::File defaultExportFile (const juce::StringArray& connected);

// A file picked in the import dialog: empty when nothing is to be shown (no
// service, nothing picked, a folder or a missing file, or it loaded), else the
// reason it couldn't be read.
juce::String importChosen (const juce::File& file);

// A file picked in the export dialog: the mapping is written whole to a
// temporary file beside it and then moved into place, so a failed write keeps
// what was there. False when it failed (and so the user is told).
bool exportTo (const juce::File& file);
} // namespace MidiSettings
