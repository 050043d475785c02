// The live broadcast's controller, made when something first needs it.

#include "decks/LiveDecks.h"

#include "broadcast/Controller.h"

::broadcast::Controller& LiveDecks::broadcastController()
{
    if (broadcast == nullptr)
        broadcast = std::make_unique<::broadcast::Controller> (this);
    return *broadcast;
}
