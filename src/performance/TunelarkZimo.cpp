#include "performance/TunelarkZimo.h"

#include "decks/DeckPanel.h"
#include "decks/LiveDecksScreen.h"
#include "decks/MixerPanel.h"

TunelarkZimo::TunelarkZimo (AppState&, LiveDecks&, LiveDecksScreen& s) : screen (s) {}

TunelarkZimo::~TunelarkZimo()
{
    screen.setPadStrip (nullptr);
    for (int d = 0; d < 2; ++d)
        if (auto* panel = screen.deckPanel (d))
            panel->setPluginStrip (nullptr);
    screen.mixerPanel().setLooperStrip (nullptr);
}
