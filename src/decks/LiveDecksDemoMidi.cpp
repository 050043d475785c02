// The demonstration's scripted controller: MIDI set-up and injected messages.

#include "decks/LiveDecksScreen.h"

void LiveDecksScreen::runDemoMidiSetup() {}

void LiveDecksScreen::injectMidi (const juce::StringArray&, int) {}
