// Controller set-up and messages of the scripted run: nothing yet.

#include "decks/LiveDecksScreen.h"

void LiveDecksScreen::runDemoMidiSetup() {}

void LiveDecksScreen::injectMidi (const juce::StringArray&, int) {}
