// Set recording and microphones are not built yet: the controller's record
// and microphone actions land here and do nothing.

#include "decks/LiveDecks.h"

void LiveDecks::toggleRecording() {}
void LiveDecks::setMicOn (int, bool) {}
void LiveDecks::setMicLevel (int, double) {}
