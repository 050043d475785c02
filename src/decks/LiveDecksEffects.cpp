// Effects, stems, key lock, the headphone cue, the jog wheel and the brake.

#include "decks/LiveDecks.h"

#include "app/AppState.h"
#include "engine/DeckEngine.h"

void LiveDecks::toggleEffect (int, int) {}
void LiveDecks::pushEffects (int) {}
void LiveDecks::stepEchoLength (int, int) {}
void LiveDecks::setKeyLock (int, bool) {}
void LiveDecks::toggleStem (int, int) {}
void LiveDecks::stemPadDown (int, int) {}
void LiveDecks::stemPadUp (int, int) {}
juce::String LiveDecks::stemFocusLabel (int) const
{
    return "All";
}
juce::String LiveDecks::stemShortName (int)
{
    return "Other";
}
juce::String LiveDecks::echoLengthLabel (double)
{
    return {};
}
void LiveDecks::toggleHeadphoneCue (int) {}
void LiveDecks::setCueMix (double) {}
void LiveDecks::setCueVolume (double) {}
void LiveDecks::setCueChannel (int) {}
void LiveDecks::jog (int, double) {}
void LiveDecks::brake (int) {}
