// The crossfader and what rides on it: fader FX and tempo blend.

#include "decks/LiveDecks.h"

#include "app/AppState.h"
#include "engine/DeckEngine.h"

void LiveDecks::applyCrossfader()
{
    for (auto& deck : engine.decks)
        deck->crossfadeGain = 1.0f;
}
void LiveDecks::applyFaderFX() {}
void LiveDecks::applyTempoBlend() {}
void LiveDecks::cycleFaderFX() {}
void LiveDecks::setTempoBlend (bool) {}
int LiveDecks::audibleDeck() const
{
    return -1;
}
