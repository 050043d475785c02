#include "decks/LiveDecksScreen.h"

LiveDecksScreen::LiveDecksScreen (AppState& state) : decks (state)
{
    setComponentID ("LiveDecksScreen");
}

LiveDecksScreen::~LiveDecksScreen() = default;
