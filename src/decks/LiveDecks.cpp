#include "decks/LiveDecks.h"

#include "broadcast/Controller.h"

LiveDecks* LiveDecks::instance = nullptr;

LiveDecks::LiveDecks (AppState& s) : state (s)
{
    instance = this;
}

LiveDecks::~LiveDecks()
{
    broadcaster.reset();
    if (instance == this)
        instance = nullptr;
}

broadcast::Controller& LiveDecks::broadcastController()
{
    if (broadcaster == nullptr)
        broadcaster = std::make_unique<broadcast::Controller>();
    return *broadcaster;
}
