// The deck's built-in EQ, filter and effects chain. Each stage is called in
// its place by the renderer; for now every stage passes the signal through
// unchanged and keeps no state.

#include "engine/Deck.h"

void Deck::prepareEffects (double) {}

void Deck::clearTempoDelay() {}

void Deck::processEq (float*, float*, int) {}

void Deck::processEffects (float*, float*, int) {}

void Deck::processTempoDelay (float*, float*, int) {}
